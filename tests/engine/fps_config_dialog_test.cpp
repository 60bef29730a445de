// The "Video fps config" dialog driven through its controls and the fps test's messages, on a
// slider panel of its own and an injected display depth, and once with the real playback step
// on a video made by ffmpeg.
#include "engine/fps_config_dialog.h"

#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/kernel/event.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"
#include "platform/ui/track_bar.h"
#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"
#include "stream_fixtures.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QTest>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The float the playback thread multiplies the tested rate by.
constexpr float kTwoThirds = 0.6666667f;

// What a test saw of the dialog at one moment.
struct DialogView {
    QStringList entries;
    int selectedRow = -2;
    QString testButton;
    bool boxEnabled = false;
    bool boxChecked = false;
};

QListWidget *rateList(QWidget *dialog)
{
    return qobject_cast<QListWidget *>(platform::findControl(dialog, IDC_FPS_LIST));
}

QCheckBox *recommendedBox(QWidget *dialog)
{
    return qobject_cast<QCheckBox *>(platform::findControl(dialog, IDC_RECOMMENDED_FPS));
}

DialogView viewOf(QWidget *dialog)
{
    DialogView view;
    QListWidget *list = rateList(dialog);
    for (int row = 0; row < list->count(); ++row)
        view.entries << list->item(row)->text();
    view.selectedRow = list->currentRow();
    view.testButton = QString::fromStdString(platform::controlText(dialog, IDC_FPS_TEST_BUTTON));
    view.boxEnabled = recommendedBox(dialog)->isEnabled();
    view.boxChecked = recommendedBox(dialog)->isChecked();
    return view;
}

void click(QWidget *dialog, int id)
{
    qobject_cast<QAbstractButton *>(platform::findControl(dialog, id))->click();
}

// Picks the entry with the mouse, as the user does.
void pickRate(QWidget *dialog, int rate)
{
    QListWidget *list = rateList(dialog);
    QListWidgetItem *item = list->item(rate - 1);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

void deliverPostedMessages()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QStringList oneToFifteen()
{
    QStringList texts;
    for (int rate = 1; rate <= 15; ++rate)
        texts << QString::number(rate);
    return texts;
}

} // namespace

class FpsConfigDialogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<EditorEngine> engine;
    std::unique_ptr<QWidget> mainWindow;
    QWidget *sliderPanel = nullptr;
    int depth = 32;
    int menuEnabled = 0;

    FpsConfigShell shell()
    {
        FpsConfigShell s;
        s.mainWindow = mainWindow.get();
        s.sliderPanel = sliderPanel;
        s.enableFpsConfigItem = [this] { ++menuEnabled; };
        s.displayDepth = [this] { return depth; };
        return s;
    }

    LRESULT askSlider(UINT message)
    {
        return platform::sendMessage(frameRateSlider()->handle(), message, 0, 0);
    }
    platform::TrackBar *frameRateSlider() const
    {
        return qobject_cast<platform::TrackBar *>(platform::findControl(sliderPanel, 1004));
    }
    QString rateLabel() const { return QString::fromStdString(platform::controlText(sliderPanel, 1018)); }

    // The playback thread lowers the tested rate by one and says so.
    void rateLowered(FpsConfigDialog &dialog, int rate)
    {
        engine->outputFps = static_cast<float>(rate);
        platform::postMessage(dialog.handle(), WM_FPS_TEST, static_cast<WPARAM>(rate), 0);
        deliverPostedMessages();
    }

    // The playback thread found the tested rate sustainable: two thirds of it are recommended.
    void testFinished(FpsConfigDialog &dialog, int testedRate)
    {
        const float recommended = static_cast<float>(testedRate) * kTwoThirds;
        engine->outputFps = recommended;
        engine->recommendedFps = recommended;
        engine->playerState = PS_STOP;
        platform::postMessage(dialog.handle(), WM_FPS_TEST, static_cast<WPARAM>(recommended), 1);
        deliverPostedMessages();
    }

private slots:
    void init()
    {
        engine = std::make_unique<EditorEngine>();
        // As every open of a video leaves them.
        engine->outputFps = 15.0f;
        engine->chosenFps = 15;
        engine->recommendedFps = 0.0f;
        engine->playerState = PS_PAUSE;
        mainWindow = std::make_unique<QWidget>();
        sliderPanel = new QWidget(mainWindow.get());
        platform::buildDialogContents(sliderPanel,
                                      {161,
                                       "",
                                       245,
                                       42,
                                       {{1004, platform::ControlKind::TrackBar, "", 14, 15, 98, 14},
                                        {1018, platform::ControlKind::StaticText, "0", 64, 7, 15, 8}}});
        // Marks of its own, so that the dialog's are seen (its range starts at 0 to 100).
        platform::sendMessage(frameRateSlider()->handle(), TBM_SETTICFREQ, 5, 0);
        mainWindow->show();
        depth = 32;
        menuEnabled = 0;
    }

    void cleanup()
    {
        QVERIFY(tvr_test::allModalsAnswered());
        mainWindow.reset();
        engine.reset();
    }

    void openingPreparesTheListAndStartsTheTestOnlyAfterAnOpen()
    {
        struct Case {
            int parameter;
            float outputBefore, recommendedBefore;
            int selectedRow;
            const char *testButton;
            bool boxEnabled, boxChecked, testing;
            std::int32_t playerState;
        };
        const Case cases[] = {
            // After opening a video: the test runs at once at 15.
            {1, 15.0f, 0.0f, 14, "Stop", false, false, true, PS_PLAY},
            // From the menu with 12 chosen earlier out of a recommendation of 8: the player stops.
            {0, 12.0f, 8.0f, 11, "fps MAX Test", true, false, false, PS_STOP},
            // From the menu with the recommendation taken: the box shows it.
            {0, 10.0f, 10.0f, 9, "fps MAX Test", true, true, false, PS_STOP},
        };
        for (const Case &c : cases) {
            init();
            engine->outputFps = c.outputBefore;
            engine->recommendedFps = c.recommendedBefore;
            // Everything is read from inside the dialog's loop, while it is up.
            DialogView seen;
            QString title, labelWhileOpen;
            HWND dialogHandle = nullptr, testWindow = nullptr;
            bool testing = false;
            std::int32_t stateWhileOpen = -1, chosenWhileOpen = 0;
            float outputWhileOpen = 0;
            LRESULT minWhileOpen = 0, maxWhileOpen = 0, ticsWhileOpen = 0;
            tvr_test::onNextModal([&](QWidget *modal) {
                seen = viewOf(modal);
                title = modal->windowTitle();
                dialogHandle = platform::windowHandle(modal);
                testing = engine->fpsTestRunning;
                testWindow = engine->fpsTestWindow;
                stateWhileOpen = engine->playerState;
                outputWhileOpen = engine->outputFps;
                chosenWhileOpen = engine->chosenFps;
                labelWhileOpen = rateLabel();
                minWhileOpen = askSlider(TBM_GETRANGEMIN);
                maxWhileOpen = askSlider(TBM_GETRANGEMAX);
                ticsWhileOpen = frameRateSlider()->ticFrequency();
                click(modal, IDC_FPS_OK);
            });
            const int result = showFpsConfigDialog(*engine, shell(), c.parameter);
            const QByteArray where = QByteArray("parameter ") + QByteArray::number(c.parameter) +
                                     ", output " + QByteArray::number(c.outputBefore);

            QCOMPARE(result, 1);
            QVERIFY2(dialogHandle != nullptr, where);
            QCOMPARE(title, QString("Video fps config"));
            QCOMPARE(seen.entries, oneToFifteen());
            QVERIFY2(seen.selectedRow == c.selectedRow, where);
            QCOMPARE(seen.testButton, QString(c.testButton));
            QVERIFY2(seen.boxEnabled == c.boxEnabled, where);
            QVERIFY2(seen.boxChecked == c.boxChecked, where);
            QVERIFY2(testing == c.testing, where);
            if (c.testing)
                QVERIFY2(testWindow == dialogHandle, where);
            QVERIFY2(stateWhileOpen == c.playerState, where);
            // Whatever was chosen, the dialog runs the player at 15 with the slider up to 15.
            QCOMPARE(outputWhileOpen, 15.0f);
            QCOMPARE(chosenWhileOpen, 15);
            QCOMPARE(labelWhileOpen, QString("15"));
            QCOMPARE(minWhileOpen, LRESULT{1});
            QCOMPARE(maxWhileOpen, LRESULT{15});
            QCOMPARE(ticsWhileOpen, LRESULT{1});
            QVERIFY2(!engine->fpsTestRunning, where);
        }
    }

    void progressSelectsTheRateAndStoppingKeepsIt()
    {
        FpsConfigDialog dialog(*engine, shell(), 1);
        dialog.show();
        rateLowered(dialog, 14);
        rateLowered(dialog, 13);
        QCOMPARE(viewOf(&dialog).selectedRow, 12);
        // The program's selection is not the user's choice: the test goes on.
        QVERIFY(dialog.isTestRunning());
        QVERIFY(engine->fpsTestRunning);
        QCOMPARE(engine->fpsTestWindow.load(), dialog.handle());

        click(&dialog, IDC_FPS_TEST_BUTTON);
        DialogView view = viewOf(&dialog);
        QCOMPARE(view.testButton, QString("fps Test"));
        QCOMPARE(view.selectedRow, 12);
        QVERIFY(!view.boxEnabled);
        QVERIFY(!dialog.isTestRunning());
        QVERIFY(!engine->fpsTestRunning);
        QCOMPARE(engine->playerState.load(), PS_STOP);
        QCOMPARE(engine->outputFps.load(), 13.0f);
        QCOMPARE(engine->recommendedFps.load(), 0.0f);

        // Pressed again, the test starts over at 15.
        click(&dialog, IDC_FPS_TEST_BUTTON);
        view = viewOf(&dialog);
        QCOMPARE(view.testButton, QString("Stop"));
        QCOMPARE(view.selectedRow, 14);
        QVERIFY(engine->fpsTestRunning);
        QCOMPARE(engine->fpsTestWindow.load(), dialog.handle());
        QCOMPARE(engine->playerState.load(), PS_PLAY);
        QCOMPARE(engine->outputFps.load(), 15.0f);
        QVERIFY(dialog.isVisible());
    }

    void aFinishedTestRecommendsTwoThirdsAndAdvisesOnDeepDisplays()
    {
        struct Case {
            int testedRate;
            int depth;
            int recommended;
            bool advice;
        };
        const Case cases[] = {
            {15, 32, 10, false}, {14, 32, 9, false}, {12, 32, 8, true}, {12, 24, 8, true}, {12, 16, 8, false},
        };
        for (const Case &c : cases) {
            init();
            depth = c.depth;
            FpsConfigDialog dialog(*engine, shell(), 1);
            dialog.show();
            for (int rate = 14; rate >= c.testedRate; --rate)
                rateLowered(dialog, rate);

            tvr_test::ModalRecord box;
            QWidget *owner = nullptr;
            tvr_test::onNextModal([&](QWidget *modal) {
                box = tvr_test::describeModal(modal);
                owner = modal->parentWidget();
                tvr_test::clickButton(modal, "OK");
            });
            testFinished(dialog, c.testedRate);
            // A box of our own takes the answer when the dialog showed none.
            if (!box.seen)
                platform::messageBox(nullptr, "no advice", "end of case", platform::MB_OK);

            const QByteArray where = QByteArray("tested ") + QByteArray::number(c.testedRate) + ", depth " +
                                     QByteArray::number(c.depth);
            if (c.advice) {
                QCOMPARE(box.title, QString("Display settings"));
                QCOMPARE(box.text,
                         QString("Your display is currently set to %1 bits per pixel.\n To improve the "
                                 "frame rate performance you should set this value to 16 bits per pixel."
                                 "\n Refer to 'Change the display setting' in the Tessel Video Editor "
                                 "Help.")
                             .arg(c.depth));
                QCOMPARE(box.buttons, QStringList{"OK"});
                QVERIFY2(owner == mainWindow.get(), where);
            } else {
                QVERIFY2(box.title == "end of case", where);
            }
            const DialogView view = viewOf(&dialog);
            QVERIFY2(view.selectedRow == c.recommended - 1, where);
            QCOMPARE(view.testButton, QString("fps Test"));
            QVERIFY2(view.boxEnabled && view.boxChecked, where);
            QVERIFY2(!dialog.isTestRunning() && !engine->fpsTestRunning, where);
            QVERIFY2(engine->playerState == PS_STOP, where);
            QVERIFY2(static_cast<int>(engine->recommendedFps) == c.recommended, where);
        }
    }

    void pickingARateStopsTheTestAndSetsTheOutputRate()
    {
        FpsConfigDialog dialog(*engine, shell(), 1);
        dialog.show();
        pickRate(&dialog, 12);
        DialogView view = viewOf(&dialog);
        QCOMPARE(view.selectedRow, 11);
        QCOMPARE(view.testButton, QString("fps Test"));
        QVERIFY(!view.boxChecked);
        QVERIFY(!engine->fpsTestRunning);
        QCOMPARE(engine->playerState.load(), PS_STOP);
        QCOMPARE(engine->outputFps.load(), 12.0f);

        // With a recommendation of 10, the box marks exactly that rate.
        click(&dialog, IDC_FPS_TEST_BUTTON);
        testFinished(dialog, 15);
        struct Pick {
            int rate;
            bool checked;
        };
        for (const Pick p : {Pick{12, false}, Pick{10, true}, Pick{1, false}, Pick{15, false}}) {
            pickRate(&dialog, p.rate);
            view = viewOf(&dialog);
            QCOMPARE(view.selectedRow, p.rate - 1);
            QCOMPARE(view.boxChecked, p.checked);
            QCOMPARE(engine->outputFps.load(), static_cast<float>(p.rate));
        }
    }

    void theBoxTakesTheRecommendation()
    {
        // From the menu, 12 chosen earlier out of a recommendation of 10.
        engine->outputFps = 12.0f;
        engine->recommendedFps = 10.0f;
        FpsConfigDialog dialog(*engine, shell(), 0);
        dialog.show();
        click(&dialog, IDC_FPS_TEST_BUTTON);
        QVERIFY(engine->fpsTestRunning);

        click(&dialog, IDC_RECOMMENDED_FPS);
        DialogView view = viewOf(&dialog);
        QVERIFY(view.boxChecked);
        QCOMPARE(view.selectedRow, 9);
        QCOMPARE(view.testButton, QString("fps Test"));
        QVERIFY(!engine->fpsTestRunning);
        QCOMPARE(engine->playerState.load(), PS_STOP);
        QCOMPARE(engine->outputFps.load(), 10.0f);

        // Once checked, a click changes nothing: a test started since keeps running.
        click(&dialog, IDC_FPS_TEST_BUTTON);
        click(&dialog, IDC_RECOMMENDED_FPS);
        view = viewOf(&dialog);
        QVERIFY(view.boxChecked);
        QCOMPARE(view.selectedRow, 14);
        QVERIFY(engine->fpsTestRunning);
        QCOMPARE(engine->outputFps.load(), 15.0f);
    }

    void withoutARecommendationTheBoxTakesNothing()
    {
        FpsConfigDialog dialog(*engine, shell(), 0);
        dialog.show();
        click(&dialog, IDC_RECOMMENDED_FPS);
        const DialogView view = viewOf(&dialog);
        QVERIFY(!view.boxChecked);
        QCOMPARE(view.selectedRow, 14);
        QCOMPARE(engine->outputFps.load(), 15.0f);
    }

    void endingAppliesTheOutputRateAndPlaysAtHalfOfIt()
    {
        struct Case {
            int picked; // 0: the test started by the open still runs
            bool close; // the close box instead of OK
            int result;
            std::int32_t chosen;
            float speedRatio;
            LRESULT sliderMax, sliderPos;
            const char *label;
        };
        const Case cases[] = {
            {12, false, 1, 6, 6.0f / 12.0f, 12, 6, "6"},
            {12, true, 0, 6, 6.0f / 12.0f, 12, 6, "6"},
            {0, false, 1, 7, 7.0f / 15.0f, 15, 7, "7"},
            {7, true, 0, 3, 3.0f / 7.0f, 7, 3, "3"},
            // Half of 1 is no rate: the playing rate stays as the dialog set it (15 at an output
            // rate of 15), and the slider cannot go below its minimum of 1.
            {1, false, 1, 15, 1.0f, 1, 1, "0"},
        };
        for (const Case &c : cases) {
            init();
            bool escapeKeptItOpen = false;
            tvr_test::onNextModal([&](QWidget *modal) {
                if (c.picked != 0)
                    pickRate(modal, c.picked);
                QTest::keyClick(modal, Qt::Key_Escape);
                escapeKeptItOpen = modal->isVisible();
                if (c.close)
                    modal->close();
                else
                    click(modal, IDC_FPS_OK);
            });
            const int result = showFpsConfigDialog(*engine, shell(), 1);
            const float rate = c.picked != 0 ? static_cast<float>(c.picked) : 15.0f;
            const QByteArray where =
                QByteArray("picked ") + QByteArray::number(c.picked) + (c.close ? " and closed" : " and OK");

            QVERIFY2(result == c.result, where);
            QVERIFY2(escapeKeptItOpen, where);
            QVERIFY2(!engine->fpsTestRunning, where);
            QVERIFY2(engine->playerState == PS_STOP, where);
            QVERIFY2(engine->outputFps == rate, where);
            QVERIFY2(engine->chosenFps == c.chosen, where);
            QVERIFY2(engine->speedRatio == c.speedRatio, where);
            QVERIFY2(askSlider(TBM_GETRANGEMIN) == 1, where);
            QVERIFY2(askSlider(TBM_GETRANGEMAX) == c.sliderMax, where);
            QVERIFY2(askSlider(TBM_GETPOS) == c.sliderPos, where);
            QVERIFY2(rateLabel() == c.label, where);
            QVERIFY2(menuEnabled == 1, where);
        }
    }

    void theTestRunsOnTheRealPlaybackStep()
    {
        // A stream set up as the playback thread does it and stepped here, on a clock of the
        // test's own, so that nothing sleeps. The first step after an open shows frame 0 and
        // pauses.
        constexpr std::int64_t kStart = 1000000;
        std::int64_t nowMs = kStart;
        engine->clockSource = [&nowMs] { return nowMs; };
        engine->frameReadyEvent = std::make_shared<platform::Event>();
        engine->frameRequestEvent = std::make_shared<platform::Event>();
        const std::string path = stream_test::smallVideo();
        QVERIFY(path.size() < engine->videoPath.size());
        std::memcpy(engine->videoPath.data(), path.c_str(), path.size() + 1);
        engine->resetPlayer();
        QCOMPARE(engine->setUpVideoStream(), 0);
        engine->playbackStep();

        FpsConfigDialog dialog(*engine, shell(), 1);
        dialog.show();
        engine->playbackStep(); // the first playing step starts the clock
        QCOMPARE(engine->sequenceFrameIndex.load(), 1u);

        // 40 frames in 3 s at 15 is behind: the rate drops to 14 and the run starts over.
        engine->sequenceFrameIndex = 40;
        nowMs = kStart + 2999;
        engine->playbackStep();
        deliverPostedMessages();
        QCOMPARE(viewOf(&dialog).selectedRow, 13);
        QVERIFY(dialog.isTestRunning());
        engine->playbackStep(); // the stop rewinds and plays on
        nowMs = kStart + 5000;
        engine->playbackStep(); // and the clock starts again

        // Three seconds on time at 14 finish it: 9 is recommended, too many for any advice.
        engine->sequenceFrameIndex = 42;
        nowMs = kStart + 8000;
        engine->playbackStep();
        deliverPostedMessages();
        const DialogView view = viewOf(&dialog);
        QCOMPARE(view.selectedRow, 8);
        QVERIFY(view.boxEnabled && view.boxChecked);
        QCOMPARE(view.testButton, QString("fps Test"));
        QVERIFY(!engine->fpsTestRunning);
        QCOMPARE(static_cast<int>(engine->recommendedFps), 9);

        click(&dialog, IDC_FPS_OK);
        QCOMPARE(dialog.result(), 1);
        QCOMPARE(engine->chosenFps.load(), 4);
        QCOMPARE(askSlider(TBM_GETRANGEMAX), LRESULT{9});
        engine->tearDownVideoStream();
    }
};

TVR_QTEST_MAIN(FpsConfigDialogTest)

#include "fps_config_dialog_test.moc"
