// The editor at rest: once nothing changes on screen, its windows stop painting and the display
// graph stops filling, stepping and rendering frames, with no video, with a paused video, after
// a video has played to its end and while a dialog is up; and it starts again at once for a
// seek, a frame step and Play.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/audio/audio_renderer.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/video_renderer.h"
#include "platform/ui/track_bar.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <map>
#include <utility>

namespace {

// Counts the paint events of the main window and of every window inside it.
class PaintCounter : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    int count() const { return count_; }

    // The windows that painted, with their paint counts, for a failure's message.
    QString painters() const
    {
        QStringList parts;
        for (const auto &[name, times] : byName_)
            parts << QStringLiteral("%1 x%2").arg(name).arg(times);
        return parts.join(QStringLiteral(", "));
    }

    void clear()
    {
        count_ = 0;
        byName_.clear();
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *widget = qobject_cast<QWidget *>(object);
        QWidget *main = shellWindows().mainWindow;
        if (widget == nullptr || main == nullptr || (widget != main && !main->isAncestorOf(widget)))
            return false;
        ++count_;
        const QString name = widget == shellWindows().videoWindow ? QStringLiteral("VideoWindow")
                             : widget == main                     ? QStringLiteral("MainWindow")
                                              : QString::fromLatin1(widget->metaObject()->className());
        ++byName_[name];
        return false;
    }

private:
    int count_ = 0;
    std::map<QString, int> byName_;
};

// A renderer of the display graph, found by the name the graph gives it; the graph keeps it alive.
template <class Renderer>
Renderer *displayRenderer(const char16_t *name, const CLSID &clsid)
{
    IGraphBuilder *graph = editorEngine().displayGraph.get();
    ComPtr<IBaseFilter> filter;
    if (graph == nullptr || graph->FindFilterByName(name, filter.put()) != S_OK || !filter)
        return nullptr;
    CLSID found{};
    if (filter->GetClassID(&found) != S_OK || found != clsid)
        return nullptr;
    return static_cast<Renderer *>(filter.get());
}

// What the display graph has done so far: the samples the frame pump filled (each one also asks
// the playback thread for a step, which composes the frame), the pictures the video renderer
// took and the sound samples the audio renderer took.
struct DisplayWork {
    std::uint32_t pumped = 0;
    std::uint64_t shown = 0;
    std::uint64_t heard = 0;

    static DisplayWork now()
    {
        DisplayWork work;
        // In plain preview the pump counts every sample it fills.
        work.pumped = editorEngine().sequenceFrameIndex.load();
        if (auto *video = displayRenderer<platform::VideoRenderer>(u"Video Renderer", CLSID_VideoRenderer))
            work.shown = video->presentationCount();
        if (auto *audio = displayRenderer<platform::AudioRenderer>(u"Audio Renderer", CLSID_DSoundRender))
            work.heard = audio->consumedCount();
        return work;
    }

    friend bool operator==(const DisplayWork &, const DisplayWork &) = default;

    QString since(const DisplayWork &before) const
    {
        return QStringLiteral("the frame pump filled %1 samples (a playback step and a composed frame "
                              "each), the video renderer took %2 pictures, the audio renderer %3 sound "
                              "samples")
            .arg(static_cast<qint64>(pumped) - before.pumped)
            .arg(static_cast<qint64>(shown) - static_cast<qint64>(before.shown))
            .arg(static_cast<qint64>(heard) - static_cast<qint64>(before.heard));
    }
};

// Processes events until, for kQuietMs, the main window's windows have not painted and the
// display graph has done no work, for at most kBoundMs (which only guards against a hang: an
// fps test still running must end first). Fails naming what went on working.
constexpr int kQuietMs = 600;
constexpr int kBoundMs = 20000;

bool settles(PaintCounter &paints, QString *why)
{
    QElapsedTimer bound;
    bound.start();
    while (bound.elapsed() < kBoundMs) {
        paints.clear();
        const DisplayWork before = DisplayWork::now();
        QTest::qWait(kQuietMs);
        const DisplayWork after = DisplayWork::now();
        if (paints.count() == 0 && after == before)
            return true;
        if (bound.elapsed() >= kBoundMs)
            *why = QStringLiteral("still at work after %1 ms; in the last %2 ms %3; %4 paints (%5)")
                       .arg(kBoundMs)
                       .arg(kQuietMs)
                       .arg(after.since(before))
                       .arg(paints.count())
                       .arg(paints.painters());
    }
    return false;
}

// The picture the video window shows now.
QImage shownPicture()
{
    QWidget *host = shellWindows().videoWindow;
    return host != nullptr ? host->grab().toImage() : QImage();
}

} // namespace

class EditorAtRestTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        video_ = folder_.filePath("rest.avi");
        longVideo_ = folder_.filePath("rest-long.avi");
        for (const auto &[path, frames] : {std::pair{video_, "15"}, std::pair{longVideo_, "150"}}) {
            const int status = QProcess::execute("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                            "testsrc2=size=160x120:rate=15", "-frames:v",
                                                            frames, "-c:v", "mpeg4", path});
            QCOMPARE(status, 0);
        }
    }

    void init() { QVERIFY(startActiveTestEditor()); }
    void cleanup() { tearDownTestEditor(); }

    void nothingOpenPaintsNothing()
    {
        PaintCounter paints;
        QString why;
        QVERIFY2(settles(paints, &why), qPrintable(why));
    }

    void aPausedAndAnEndedVideoPaintNothing()
    {
        QVERIFY(openVideoAtOutputFps(video_, 15));
        PaintCounter paints;
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY, 0);
        QTest::qWait(300);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PAUSE, 0);
        QString why;
        QVERIFY2(settles(paints, &why), qPrintable("paused: " + why));

        // The second of video plays to its end at the playing rate (half the output rate).
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(editorEngine().currentFrame.load() + 1 >= 15,
                                  "the video playing to its last frame", 20000);
        QVERIFY2(settles(paints, &why), qPrintable("ended: " + why));
    }

    // While a modal dialog is up, the main window behind it is at rest too.
    void aDialogUpLeavesTheMainWindowAtRest_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("withVideo");
        QTest::addColumn<QString>("closeWith");
        QTest::newRow("Open") << int(ID_OPEN) << false << "Cancel";
        QTest::newRow("Video fps config") << int(ID_FPS_CONFIG) << true << "OK";
        QTest::newRow("New sequence") << int(ID_NEW_SEQUENCE) << true << "Cancel";
    }

    void aDialogUpLeavesTheMainWindowAtRest()
    {
        QFETCH(int, command);
        QFETCH(bool, withVideo);
        QFETCH(QString, closeWith);
        if (withVideo)
            QVERIFY(openVideoAtOutputFps(video_, 15));
        PaintCounter paints;
        auto seen = std::make_shared<bool>(false);
        auto quiet = std::make_shared<bool>(false);
        auto why = std::make_shared<QString>();
        auto closed = std::make_shared<bool>(false);
        tvr_test::onNextModal([&paints, seen, quiet, why, closed, closeWith](QWidget *dialog) {
            *seen = true;
            *quiet = settles(paints, why.get());
            *closed = tvr_test::clickButton(dialog, closeWith);
        });
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, static_cast<WPARAM>(command), 0);
        QVERIFY2(*seen, "the dialog did not come up");
        QVERIFY2(*closed, qPrintable("the dialog had no button " + closeWith));
        QVERIFY2(*quiet, qPrintable(*why));
    }

    // A resting display starts again at once when the user acts: a page of the position slider
    // and a frame step each bring their frame on screen and the display rests again; Play after
    // a long rest plays on from the paused frame instead of catching up the time it rested.
    void aRestingDisplayWakesForEveryChange()
    {
        QVERIFY(openVideoAtOutputFps(longVideo_, 15));
        EditorEngine &engine = editorEngine();
        // One video frame per output frame: a catch-up would move the video as far as it missed.
        engine.setFrameRate(15);
        PaintCounter paints;
        QString why;
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(engine.currentFrame.load() >= 5, "the video playing its first frames",
                                  20000);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PAUSE, 0);
        QVERIFY2(settles(paints, &why), qPrintable("paused: " + why));

        QImage before = shownPicture();
        platform::TrackBar *slider = shellWindows().positionSlider;
        QVERIFY(slider != nullptr);
        slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(engine.currentFrame.load(), static_cast<std::uint32_t>(slider->sliderPosition()));
        QTRY_VERIFY2_WITH_TIMEOUT(shownPicture() != before, "the frame sought with the slider on screen",
                                  10000);
        QVERIFY2(settles(paints, &why), qPrintable("after a seek: " + why));

        before = shownPicture();
        const std::uint32_t sought = engine.currentFrame.load();
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_FRAME_AHEAD, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(engine.currentFrame.load() == sought + 1 && shownPicture() != before,
                                  "the next frame on screen after a frame step", 10000);
        QVERIFY2(settles(paints, &why), qPrintable("after a frame step: " + why));

        QTest::qWait(4000);
        const std::uint32_t pausedAt = engine.currentFrame.load();
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(engine.currentFrame.load() > pausedAt,
                                  "the video playing on after the rest", 10000);
        // Four seconds of rest caught up would move it 60 frames at once; two seconds' worth is
        // already far more than a busy machine's late step.
        const std::uint32_t playedTo = engine.currentFrame.load();
        QVERIFY2(playedTo < pausedAt + 30,
                 qPrintable(QStringLiteral("Play after a rest at frame %1 jumped to frame %2")
                                .arg(pausedAt)
                                .arg(playedTo)));
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PAUSE, 0);
    }

private:
    QTemporaryDir folder_;
    QString video_;
    QString longVideo_;
};

TVR_QTEST_MAIN(EditorAtRestTest)

#include "editor_at_rest_test.moc"
