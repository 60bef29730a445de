// Track bar: the TBM_* messages, and which movements reach the owner.
#include "platform/ui/track_bar.h"
#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"
#include "tests/support/qtest_main.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// A shown slider with its callbacks recorded.
struct Fixture {
    // The lambdas keep this, so a Fixture has to stay where it was built. They are set before
    // show(), so a movement caused by showing the slider would be recorded too.
    Fixture()
    {
        slider = std::make_unique<platform::TrackBar>();
        // The drag and click tests work in pixels of this size: one drags 60 pixels to the right,
        // the other clicks 3 pixels from the right edge.
        slider->resize(147, 22);
        slider->onMoved = [this](int position) {
            moves.push_back(position);
            // Asked inside the callback, so positionsAsked[i] always belongs to moves[i], and a
            // slider that reported before storing its new position would show here.
            positionsAsked.push_back(platform::sendMessage(slider->handle(), TBM_GETPOS, 0, 0));
        };
        slider->onReleased = [this] { ++releases; };
        slider->show();
    }
    LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return platform::sendMessage(slider->handle(), message, wParam, lParam);
    }
    // Asks the style for the thumb's rectangle in slider coordinates. The option is filled by hand
    // because QSlider's own initStyleOption() is protected. The result holds for the current
    // position only, so it has to be asked again once the thumb has moved.
    QRect thumb() const
    {
        QStyleOptionSlider option;
        option.initFrom(slider.get());
        option.orientation = Qt::Horizontal;
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.subControls = QStyle::SC_All;
        return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                               slider.get());
    }

    std::unique_ptr<platform::TrackBar> slider;
    std::vector<int> moves;
    std::vector<LRESULT> positionsAsked;
    int releases = 0;
};

} // namespace

// QTest runs each private slot as a test. Every one builds its own Fixture, so neither the slider
// nor the recorded calls carry over.
class TrackBarTest : public QObject {
    Q_OBJECT

private slots:
    void startsLikeThePlatformsTrackBar();
    void rangeAndPositionRoundTrip();
    void messagesNeverReportAMove();
    void keysMoveLikeThePlatformsTrackBar();
    void dragReportsMovesAndOneRelease();
    void clickOnTheChannelPagesAndReleases();
    void handleDiesWithTheSlider();
};

void TrackBarTest::startsLikeThePlatformsTrackBar()
{
    Fixture f;
    QCOMPARE(f.send(TBM_GETRANGEMIN), 0);
    QCOMPARE(f.send(TBM_GETRANGEMAX), 100);
    QCOMPARE(f.send(TBM_GETPOS), 0);
    QCOMPARE(f.slider->orientation(), Qt::Horizontal);
    QCOMPARE(f.slider->tickPosition(), QSlider::NoTicks);
    // A page is a fifth of the range: 100 / 5 = 20.
    QCOMPARE(f.slider->pageStep(), 20);
    QCOMPARE(platform::windowObject(f.slider->handle()), f.slider.get());
}

void TrackBarTest::rangeAndPositionRoundTrip()
{
    Fixture f;
    // Range 1..250, as for a 250-frame video, then positions inside and outside it.
    QCOMPARE(f.send(TBM_SETRANGE, 1, MAKELPARAM(1, 250)), 0);
    QCOMPARE(f.send(TBM_GETRANGEMIN), 1);
    QCOMPARE(f.send(TBM_GETRANGEMAX), 250);
    // The page follows the range and is rounded down: (250 - 1) / 5 = 49.8, so 49.
    QCOMPARE(f.slider->pageStep(), 49);
    // Pairs of the position set and the one read back. Values outside 1..250 stop at the nearer
    // end; -5 gives 1, so the LPARAM is taken as signed and does not wrap to a huge position.
    const std::pair<LPARAM, LRESULT> positions[] = {{0, 1},     {1, 1},     {125, 125},
                                                    {250, 250}, {251, 250}, {-5, 1}};
    for (const auto &[set, expected] : positions) {
        f.send(TBM_SETPOS, 1, set);
        QCOMPARE(f.send(TBM_GETPOS), expected);
    }

    // The words of MAKELPARAM are unsigned: long videos get ranges past 32767.
    f.send(TBM_SETRANGE, 1, MAKELPARAM(1, 40000));
    // Read as a signed 16-bit word, 40000 would come back as -25536.
    QCOMPARE(f.send(TBM_GETRANGEMAX), 40000);
    f.send(TBM_SETPOS, 1, 39999);
    QCOMPARE(f.send(TBM_GETPOS), 39999);

    // Narrowing the range pulls the position in.
    f.send(TBM_SETRANGEMAX, 1, 50);
    QCOMPARE(f.send(TBM_GETRANGEMAX), 50);
    QCOMPARE(f.send(TBM_GETPOS), 50);
    // Raising the minimum to 10 leaves position 50 alone; only the next request, for 3, is lifted
    // to 10.
    f.send(TBM_SETRANGEMIN, 1, 10);
    QCOMPARE(f.send(TBM_GETRANGEMIN), 10);
    f.send(TBM_SETPOS, 1, 3);
    QCOMPARE(f.send(TBM_GETPOS), 10);

    // The frequency is stored, but asking for one does not make ticks appear.
    f.send(TBM_SETTICFREQ, 1, 0);
    QCOMPARE(f.slider->ticFrequency(), 1);
    QCOMPARE(f.slider->tickPosition(), QSlider::NoTicks);
    // Neither the positions set nor the clamping by a new range called onMoved.
    QVERIFY(f.moves.empty());
}

void TrackBarTest::messagesNeverReportAMove()
{
    Fixture f;
    f.send(TBM_SETPOS, 1, 40);
    // A posted message waits in the queue, so the position becomes 60 only when processEvents()
    // delivers it. Both ways of setting a position, sent and posted, have to stay silent.
    QVERIFY(platform::postMessage(f.slider->handle(), TBM_SETPOS, 1, 60));
    QCoreApplication::processEvents();
    QCOMPARE(f.send(TBM_GETPOS), 60);
    f.send(TBM_SETRANGE, 1, MAKELPARAM(0, 30)); // clamps the position: still no move
    QCOMPARE(f.send(TBM_GETPOS), 30);
    QVERIFY(f.moves.empty());
    QCOMPARE(f.releases, 0);
}

void TrackBarTest::keysMoveLikeThePlatformsTrackBar()
{
    struct KeyCase {
        Qt::Key key;
        int expected;
    };
    // From position 50 of 0..100 (page size 20); Up and Page Up go toward the minimum.
    const KeyCase keys[] = {{Qt::Key_Right, 51}, {Qt::Key_Down, 51},     {Qt::Key_Left, 49},
                            {Qt::Key_Up, 49},    {Qt::Key_PageDown, 70}, {Qt::Key_PageUp, 30},
                            {Qt::Key_Home, 0},   {Qt::Key_End, 100}};
    Fixture f;
    // One slider serves all keys. Each round goes back to 50 by message and empties the records,
    // so the expected value never depends on the key before it: 50 + 1 = 51 for Right, 50 - 20 =
    // 30 for Page Up.
    for (const KeyCase &c : keys) {
        f.send(TBM_SETPOS, 1, 50);
        f.moves.clear();
        f.positionsAsked.clear();
        QTest::keyClick(f.slider.get(), c.key);
        // A one-element vector checks the count as well as the value: keyClick sends a press and a
        // release, and the two together must give a single report.
        QCOMPARE(f.moves, std::vector<int>{c.expected});
        // The owner asks for the position inside the callback and gets the new one.
        QCOMPARE(f.positionsAsked, std::vector<LRESULT>{c.expected});
        QCOMPARE(f.send(TBM_GETPOS), c.expected);
    }
    // Keys never release a mouse capture.
    QCOMPARE(f.releases, 0);
}

void TrackBarTest::dragReportsMovesAndOneRelease()
{
    Fixture f;
    const QPoint start = f.thumb().center();
    QTest::mousePress(f.slider.get(), Qt::LeftButton, {}, start);
    QVERIFY(f.moves.empty()); // grabbing the thumb is not a move
    // Six moves, 10 to 60 pixels from where the thumb was grabbed. Each event names no changed
    // button but the left one as held, which is what a move during a drag looks like.
    for (int dx = 10; dx <= 60; dx += 10) {
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)),
                         f.slider->mapToGlobal(QPointF(start + QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(f.slider.get(), &move);
    }
    // How many reports come depends on how the style maps pixels to positions, so the count is
    // left open. The loop below asks for strictly rising values, so a position reported twice in a
    // row fails.
    QVERIFY(!f.moves.empty());
    QCOMPARE(f.releases, 0);
    // Every report is the thumb position at that moment, rising with the drag.
    for (std::size_t i = 0; i < f.moves.size(); ++i) {
        QCOMPARE(f.positionsAsked[i], static_cast<LRESULT>(f.moves[i]));
        if (i > 0)
            QVERIFY(f.moves[i] > f.moves[i - 1]);
    }
    // Released where the last move ended, so the release changes no position and the last report
    // is still the final one.
    QTest::mouseRelease(f.slider.get(), Qt::LeftButton, {}, start + QPoint(60, 0));
    QCOMPARE(f.releases, 1);
    QCOMPARE(f.send(TBM_GETPOS), static_cast<LRESULT>(f.moves.back()));
}

void TrackBarTest::clickOnTheChannelPagesAndReleases()
{
    Fixture f;
    const QPoint right(f.slider->width() - 3, f.slider->height() / 2);
    // The click must miss the thumb, which stands at position 0 on the left; on the thumb it would
    // be a grab and not a page step.
    QVERIFY(!f.thumb().contains(right));
    QTest::mouseClick(f.slider.get(), Qt::LeftButton, {}, right);
    // One page from the start: 0 + 20, reported once.
    QCOMPARE(f.moves, std::vector<int>{20});
    QCOMPARE(f.releases, 1);
    // A right click is no capture of the thumb.
    QTest::mouseClick(f.slider.get(), Qt::RightButton, {}, right);
    QCOMPARE(f.releases, 1);
}

void TrackBarTest::handleDiesWithTheSlider()
{
    HWND handle;
    {
        Fixture f;
        // Copied out because the slider dies with the Fixture at the closing brace, while the
        // handle value is still needed to test what a dead handle does.
        handle = f.slider->handle();
        QVERIFY(platform::isWindow(handle));
    }
    QVERIFY(!platform::isWindow(handle));
    QVERIFY(!platform::postMessage(handle, TBM_SETPOS, 1, 5));
    // A new track bar at position 0 would answer 0 as well, so it is the two checks above that
    // show the window is gone.
    QCOMPARE(platform::sendMessage(handle, TBM_GETPOS, 0, 0), 0);
}

// The moc output is included below because the Q_OBJECT class is defined in this source file;
// without it the class's meta-object would be missing at link time.
TVR_QTEST_MAIN(TrackBarTest)
#include "track_bar_test.moc"
