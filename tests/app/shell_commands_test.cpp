// Commands, accelerators, enabling, mouse stepping and the threads' messages, through the
// shell's windows.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/control_ids.h"
#include "app/help_page_path.h"
#include "app/main_menu.h"
#include "app/sequence_list_panel.h"
#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "engine/fps_config_dialog.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/list_view.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/track_bar.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"
#include "platform/window/window_timer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <memory>

namespace {

// Counts the presses of one key that a widget itself receives.
class KeyCounter : public QObject {
public:
    // The key is compared without its modifiers, so a counter for F also counts Ctrl+F.
    explicit KeyCounter(int key) : key_(key) {}
    int presses = 0;
    // Returning false lets the event go on to the widget, so counting does not change what the
    // test observes. A key taken as a shortcut never arrives as a KeyPress and leaves the count
    // alone, which is what the accelerator test relies on.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == key_)
            ++presses;
        return false;
    }

private:
    int key_;
};

// Reads the text shown on the panel, not the engine's state. The two can differ: at start-up the
// line says Pause while playerState is PS_STOP.
QString stateLine() { return panelText(shellWindows().statePanel, IDC_STATE_LINE); }

QString sliderLabel(int id) { return panelText(shellWindows().sliderPanel, id); }

// Gives the frame rate slider its limits without opening a video. The minimum goes into the low 16
// bits of the message parameter and the maximum into the high 16, so 10 and 50 travel as 50 *
// 65536 + 10 = 3276810. Values outside 0 to 65535 would wrap in the casts.
void setFrameRateRange(int minimum, int maximum)
{
    platform::sendMessage(
        shellWindows().frameRateSlider->handle(), TBM_SETRANGE, 1,
        MAKELPARAM(static_cast<std::uint16_t>(minimum), static_cast<std::uint16_t>(maximum)));
}

} // namespace

// Qt Test calls init() before each test function and each data row, and cleanup() afterwards even
// when a check failed. Changes to shellState(), shellWindows() and editorEngine() are therefore
// made on an editor started for that run alone. The tests mostly send messages straight to the
// window handles and then read labels, timers and engine fields back.
class ShellCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { startTestEditor(); }
    void cleanup() { tearDownTestEditor(); }

    void noVideoStateEnablesOnlyWhatTheTableSays()
    {
        const ShellWindows &w = shellWindows();
        QVERIFY(w.fileToolbar->isButtonEnabled(ID_OPEN));
        // These are the same five commands that playerCommandsNeedAVideo() sends past the toolbar.
        for (int id : {ID_PLAY, ID_STOP, ID_PAUSE, ID_FRAME_AHEAD, ID_FRAME_BACK})
            QVERIFY(!w.playerToolbar->isButtonEnabled(id));
        for (int id : {ID_NEW_SEQUENCE, ID_DELETE_SEQUENCES, ID_PLAY_SEQUENCES, ID_SAVE, ID_SEQUENCE_UP,
                       ID_SEQUENCE_DOWN})
            QVERIFY(!w.sequenceToolbar->isButtonEnabled(id));
        for (int id : {ID_OPEN, ID_EXIT, ID_FPS_CONFIG, ID_HELP_TOPICS, ID_ABOUT})
            QVERIFY2(w.menu->isItemEnabled(id), qPrintable(QString::number(id)));
        // Only the first entry of the device menu is checked. first() needs a list that is not
        // empty, so the menu must have at least one action even with no video.
        QVERIFY(w.menu->audioDeviceMenu()->actions().first()->isEnabled());
        QVERIFY(!w.menu->isItemEnabled(ID_NEW_SEQUENCE));
        QVERIFY(!w.menu->isItemEnabled(ID_SAVE));
        QVERIFY(!w.frameRateSlider->isEnabled());
        QVERIFY(!w.positionSlider->isEnabled());
    }

    void disabledToolbarButtonsSendNothing()
    {
        QAbstractButton *play = shellWindows().playerToolbar->button(ID_PLAY);
        QTest::mouseClick(play, Qt::LeftButton);
        // Pause is the text the line has from start-up, so a click that got through and wrote
        // another state would show here.
        QCOMPARE(stateLine(), QString("State         : Pause"));
    }

    void cancellingOpenLeavesNoVideo()
    {
        // The answer has to be armed before the command is sent: the dialog runs inside
        // sendMessage, which comes back only once the dialog has closed. Armed afterwards, nothing
        // would press Escape and the test would hang.
        auto seen = tvr_test::keyOnNextModal(Qt::Key_Escape);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        QVERIFY(seen->seen);
        QVERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) == nullptr);
        QVERIFY(!shellState().videoOpened);
        QVERIFY(!shellWindows().playerToolbar->isButtonEnabled(ID_PLAY));
    }

    void openingAFileThatIsNoVideoSaysSoAndLeavesNoVideo()
    {
        QTemporaryDir folder;
        // The name matches the dialog's *.avi filter while the content is plain text, so the
        // refusal has to come from trying to open the file and not from its extension.
        const QString path = folder.filePath("notes.avi");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is not a video\n");
        file.close();

        QStringList filters;
        // The handler runs while sendMessage below is still on the stack, so capturing filters by
        // reference holds. A failing QVERIFY in here leaves only the lambda, not the test; filters
        // would then stay empty and the comparison after the command would fail too.
        tvr_test::onNextModal([path, &filters](QWidget *dialog) {
            auto *open = qobject_cast<QFileDialog *>(dialog);
            QVERIFY(open != nullptr);
            filters = open->nameFilters();
            tvr_test::acceptFileDialog(open, path);
        });
        // One command brings up two modals in turn. The file dialog's handler is armed first and
        // this answer second, in the order in which the modals appear.
        auto box = tvr_test::answerNextModal("OK");
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        pumpEvents(50);
        QCOMPARE(filters, QStringList{"Video (*.avi;*.mpg;*.mpeg)"});
        QVERIFY(box->seen);
        QCOMPARE(box->title, QString("Open File"));
        QCOMPARE(box->text, QString("The file is not a video that can be opened."));
        QVERIFY(!shellState().videoOpened);
    }

    void aboutShowsItsPictureAndClosesWithOk()
    {
        bool hadPicture = false;
        QStringList buttons;
        // Picture and buttons are read before OK is clicked, because the click closes the dialog
        // and its controls cannot be counted on after that.
        tvr_test::onNextModal([&](QWidget *dialog) {
            auto *picture = qobject_cast<QLabel *>(platform::findControl(dialog, IDB_ABOUT_PICTURE));
            // Both a label under this id and a loaded pixmap are required; an empty label would
            // leave hadPicture false.
            hadPicture = picture != nullptr && !picture->pixmap().isNull();
            buttons = tvr_test::describeModal(dialog).buttons;
            tvr_test::clickButton(dialog, "OK");
        });
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_ABOUT, 0);
        QVERIFY(hadPicture);
        QCOMPARE(buttons, QStringList{"OK"});
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void playerCommandsNeedAVideo()
    {
        // Sent to the main window directly, the commands bypass the greyed toolbar buttons, so it
        // is the command handling itself that has to refuse them.
        for (int id : {ID_PLAY, ID_PAUSE, ID_STOP, ID_FRAME_BACK, ID_FRAME_AHEAD})
            platform::sendMessage(mainWindowHandle(), WM_COMMAND, static_cast<WPARAM>(id), 0);
        QCOMPARE(stateLine(), QString("State         : Pause"));
        QCOMPARE(editorEngine().playerState.load(), PS_STOP);
    }

    void stopSetsTheRateBackAndThePositionToZero()
    {
        // Setting the flag is enough to make the player commands act; no file is opened and no
        // playback runs.
        shellState().videoOpened = true;
        setFrameRateRange(1, 50);
        // The fraction matters: Stop takes the whole part, so 12.7 must come back as 12 and not as
        // 13. The rate is first moved to 30, and the position label to 99 below, so that both have
        // something to be reset from.
        editorEngine().outputFps = 12.7f;
        editorEngine().setFrameRate(30);
        platform::sendMessage(shellWindows().sliderPanel->handle(), WM_MEDIA_POSITION, 0, 99);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_STOP, 0);
        QCOMPARE(editorEngine().chosenFps.load(), 12);
        QCOMPARE(sliderLabel(IDC_FRAME_RATE_LABEL), QString("12"));
        QCOMPARE(sliderLabel(IDC_POSITION_LABEL), QString("0"));
        // The slider's own position is checked beside the label, since the two could drift apart.
        // The range of 1 to 50 set above leaves room for 12; a track bar keeps its position within
        // its range.
        QCOMPARE(static_cast<int>(
                     platform::sendMessage(shellWindows().frameRateSlider->handle(), TBM_GETPOS, 0, 0)),
                 12);
        QCOMPARE(stateLine(), QString("State         : Stop"));
        QCOMPARE(editorEngine().playerState.load(), PS_STOP);
    }

    // Both frame steps show the Pause text, yet they put states of their own into the engine. The
    // text alone would not tell them from a pause, so the rows carry the two separately.
    void playerCommandsWriteTheStateLine_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("state");
        QTest::newRow("play") << ID_PLAY << "State         : Run" << PS_PLAY;
        QTest::newRow("pause") << ID_PAUSE << "State         : Pause" << PS_PAUSE;
        QTest::newRow("frame back") << ID_FRAME_BACK << "State         : Pause" << PS_FRAME_BACK;
        QTest::newRow("frame ahead") << ID_FRAME_AHEAD << "State         : Pause" << PS_FRAME_AHEAD;
    }

    void playerCommandsWriteTheStateLine()
    {
        QFETCH(int, command);
        QFETCH(QString, line);
        QFETCH(int, state);
        shellState().videoOpened = true;
        // The line already reads Pause at start-up. Overwriting it first means that the text
        // compared below was written by the command, which matters for the three rows that expect
        // Pause.
        setStateLineForTest();
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, static_cast<WPARAM>(command), 0);
        QCOMPARE(stateLine(), line);
        QCOMPARE(editorEngine().playerState.load(), state);

        // A paused recording refuses them all.
        shellState().recordingPaused = true;
        // The marker is set again after the first run; if it survives the command, the handler
        // returned without touching the line.
        setStateLineForTest();
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, static_cast<WPARAM>(command), 0);
        QCOMPARE(stateLine(), QString("marker"));
    }

    void frameStatsAndPositionMessagesWriteTheirLabels()
    {
        const HWND main = mainWindowHandle();
        // The first parameter carries the output rate and the second the skipped frames. Posted
        // messages wait in the queue, so the labels may be read only after pumpEvents().
        platform::postMessage(main, WM_FRAME_STATS, 0, 3);
        pumpEvents();
        QCOMPARE(panelText(shellWindows().ratePanel, IDC_SKIPPED_LABEL), QString("3"));
        // Start-up fills this label with 0. A measurement of 0 that comes before any real rate
        // leaves it empty, as there is no earlier rate to show.
        QCOMPARE(panelText(shellWindows().ratePanel, IDC_OUTPUT_RATE_LABEL), QString(""));

        platform::postMessage(main, WM_FRAME_STATS, 14, 2);
        pumpEvents();
        // The rate text ends in a line break while the skipped count does not; the comparisons
        // here and in the fps dialog test depend on it.
        QCOMPARE(panelText(shellWindows().ratePanel, IDC_OUTPUT_RATE_LABEL), QString("14\n"));
        QCOMPARE(panelText(shellWindows().ratePanel, IDC_SKIPPED_LABEL), QString("2"));

        // A measurement of 0 keeps the last rate text.
        platform::postMessage(main, WM_FRAME_STATS, 0, 0);
        // The position goes to the main window here and must still reach the slider panel's label.
        // Both messages are queued and one pumpEvents() call handles them.
        platform::postMessage(main, WM_MEDIA_POSITION, 0, 4242);
        pumpEvents();
        QCOMPARE(panelText(shellWindows().ratePanel, IDC_OUTPUT_RATE_LABEL), QString("14\n"));
        QCOMPARE(panelText(shellWindows().ratePanel, IDC_SKIPPED_LABEL), QString("0"));
        QCOMPARE(sliderLabel(IDC_POSITION_LABEL), QString("4242"));
    }

    void messagesToADestroyedWindowAreDropped()
    {
        // The handle is copied first, as it cannot be asked from the widget after the delete. The
        // pointer in shellWindows() is then cleared so that nothing reached through it finds the
        // dead panel.
        const HWND panel = shellWindows().ratePanel->handle();
        delete shellWindows().ratePanel;
        shellWindows().ratePanel = nullptr;
        // postMessage reports the dropped message by returning false. Pumping afterwards gives
        // anything still queued for the old handle the chance to show itself.
        QVERIFY(!platform::postMessage(panel, WM_FRAME_STATS, 1, 1));
        pumpEvents();
    }

    void acceleratorWithTheListFocusedRunsTheCommandOnly()
    {
        // The row is what makes the command ask its question: with an empty list the fps dialog
        // comes up directly, as fpsDialogOkShowsTheChosenRatesAtOnce() shows.
        addSequenceRow("A take", 0);
        platform::ListView *list = shellWindows().sequenceList;
        KeyCounter counter(Qt::Key_F);
        list->installEventFilter(&counter);
        list->setFocus();
        auto seen = tvr_test::answerNextModal("Cancel");
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        pumpEvents(50);
        QVERIFY(seen->seen);
        QCOMPARE(seen->title, QString("Frame rate config"));
        QCOMPARE(seen->text, QString("Are you sure you wish to change the output frame rate?\n All existing "
                                     "sequence will be lost."));
        // The list had the focus, yet the F press never reached it: the accelerator used the key
        // up. A count of 1 would mean that the list also handled the key as typing.
        QCOMPARE(counter.presses, 0);
        QCOMPARE(list->rowCount(), 1); // Cancel deletes nothing
    }

    void keysDXZDoNothing()
    {
        // With a video open the player commands would act, so an unchanged state proves that these
        // keys are bound to none of them.
        shellState().videoOpened = true;
        // The watch lasts 300 ms and the loop below pumps for 400 ms. It has therefore run out
        // before its result is read and cannot answer a modal of the next test.
        auto seen = tvr_test::answerNextModalIfAny("OK", 300);
        for (Qt::Key key : {Qt::Key_D, Qt::Key_X, Qt::Key_Z})
            QTest::keyClick(shellWindows().mainWindow, key);
        pumpEvents(400);
        QVERIFY(!seen->seen);
        QCOMPARE(stateLine(), QString("State         : Pause"));
        QCOMPARE(editorEngine().playerState.load(), PS_STOP);
    }

    void acceleratorOfAGreyedItemIsNotDelivered()
    {
        // New Sequence starts greyed: Ctrl+Q must not reach the command.
        QTest::keyClick(shellWindows().mainWindow, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(stateLine(), QString("State         : Pause"));

        // Enabling the menu item is all that changes between the two key presses, so the different
        // outcome comes from the item's state alone.
        shellWindows().menu->setItemEnabled(ID_NEW_SEQUENCE, true);
        tvr_test::answerNextModal("Cancel"); // the New sequence config dialog
        QTest::keyClick(shellWindows().mainWindow, Qt::Key_Q, Qt::ControlModifier);
        // The command writes Stop although its dialog was cancelled. The change from Pause is the
        // sign that it was delivered this time.
        QCOMPARE(stateLine(), QString("State         : Stop"));
    }

    void holdingTheLeftButtonStepsDownWithShorteningPeriods()
    {
        // The minimum of 10 is chosen so that the press and four ticks use up the whole way from
        // 15: 14 on the press, then 13, 12, 11 and 10. The three further ticks find the rate
        // already at the limit.
        setFrameRateRange(10, 50);
        editorEngine().outputFps = 15.0f;
        editorEngine().setFrameRate(15);
        platform::MessageWindow *video = shellWindows().videoWindow;
        const HWND main = mainWindowHandle();

        QTest::mousePress(video, Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(editorEngine().chosenFps.load(), 14); // at once
        QCOMPARE(sliderLabel(IDC_FRAME_RATE_LABEL), QString("14"));
        QVERIFY(platform::timerRunning(main, kSlowerTimerId));
        QCOMPARE(platform::timerPeriod(main, kSlowerTimerId), 300u);

        // Each tick steps once and shortens the next period, down to 200 ms.
        const unsigned periods[] = {275, 250, 225, 200};
        // The loop counts this down before comparing, giving 13 at 275 ms, 12 at 250, 11 at 225
        // and 10 at 200. QCOMPARE evaluates its arguments once, so the decrement inside it happens
        // once per tick.
        int expectedRate = 14;
        for (unsigned period : periods) {
            // The ticks are sent by hand rather than waited for, which makes their number exact
            // and the test independent of real time.
            platform::sendMessage(main, WM_TIMER, kSlowerTimerId, 0);
            QCOMPARE(editorEngine().chosenFps.load(), --expectedRate);
            QCOMPARE(platform::timerPeriod(main, kSlowerTimerId), period);
        }
        // The right button's release does not stop the left button's repeat.
        QTest::mouseRelease(video, Qt::RightButton, {}, QPoint(100, 100));
        QVERIFY(platform::timerRunning(main, kSlowerTimerId));

        // At the slider's minimum the ticks go on but the rate stays.
        for (int tick = 0; tick < 3; ++tick) {
            platform::sendMessage(main, WM_TIMER, kSlowerTimerId, 0);
            QCOMPARE(platform::timerPeriod(main, kSlowerTimerId), 200u);
        }
        QCOMPARE(editorEngine().chosenFps.load(), 10);

        QTest::mouseRelease(video, Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(!platform::timerRunning(main, kSlowerTimerId));
        // Zero stands for no repeat running. The period also goes back to 300 ms; otherwise the
        // next press would begin at the shortened 200.
        QCOMPARE(shellState().repeatTimer, std::uintptr_t{0});
        QCOMPARE(shellState().repeatPeriodMs, 300u);
    }

    void heldLeftButtonTicksForRealOnTheTimer()
    {
        setFrameRateRange(1, 50);
        editorEngine().outputFps = 15.0f;
        editorEngine().setFrameRate(20);
        QTest::mousePress(shellWindows().videoWindow, Qt::LeftButton, {}, QPoint(10, 10));
        // The press steps from 20 to 19 at once, and the first real tick, due after 300 ms, makes
        // it 18. The next tick is due about 275 ms later, so the value holds long enough for the
        // polling to catch it; the 5 seconds only allow for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(editorEngine().chosenFps.load(), 18, 5000);
        QTest::mouseRelease(shellWindows().videoWindow, Qt::LeftButton, {}, QPoint(10, 10));
    }

    void rightButtonStepsUpToTheMaximum()
    {
        setFrameRateRange(1, 16);
        editorEngine().outputFps = 15.0f;
        editorEngine().setFrameRate(15);
        const HWND main = mainWindowHandle();
        QTest::mousePress(shellWindows().videoWindow, Qt::RightButton, {}, QPoint(10, 10));
        // One step from 15 reaches the maximum of 16. The press still starts the repeat, because
        // there was room to step when it came; the tick below then finds none.
        QCOMPARE(editorEngine().chosenFps.load(), 16);
        QVERIFY(platform::timerRunning(main, kFasterTimerId));
        platform::sendMessage(main, WM_TIMER, kFasterTimerId, 0);
        QCOMPARE(editorEngine().chosenFps.load(), 16);
        // A left press while the right repeat runs starts nothing.
        QTest::mousePress(shellWindows().videoWindow, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(editorEngine().chosenFps.load(), 16);
        QTest::mouseRelease(shellWindows().videoWindow, Qt::RightButton, {}, QPoint(10, 10));
        QVERIFY(!platform::timerRunning(main, kFasterTimerId));

        // At the maximum a press does not even start the repeat.
        QTest::mousePress(shellWindows().videoWindow, Qt::RightButton, {}, QPoint(10, 10));
        // The check is on the stored id, which stays 0 after the release above: a press that
        // cannot raise the rate returns before a timer is set.
        QCOMPARE(shellState().repeatTimer, std::uintptr_t{0});
    }

    void aRecordingPauseStopsTheRepeatButKeepsItsId()
    {
        setFrameRateRange(1, 50);
        editorEngine().outputFps = 15.0f;
        editorEngine().setFrameRate(15);
        const HWND main = mainWindowHandle();
        QTest::mousePress(shellWindows().videoWindow, Qt::LeftButton, {}, QPoint(10, 10));
        // The pause is set while the button is held, after the press has already stepped from 15
        // to 14. The next tick must then end the timer instead of stepping to 13.
        shellState().recordingPaused = true;
        platform::sendMessage(main, WM_TIMER, kSlowerTimerId, 0);
        QCOMPARE(editorEngine().chosenFps.load(), 14);
        QVERIFY(!platform::timerRunning(main, kSlowerTimerId));
        // The id outlives its timer here, unlike after a release, which sets it to 0. Code that
        // reads repeatTimer may not conclude from a nonzero value that a timer is running.
        QCOMPARE(shellState().repeatTimer, kSlowerTimerId);
        QTest::mousePress(shellWindows().videoWindow, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(editorEngine().chosenFps.load(), 14);
    }

    // Config's fps dialog with 10 picked after a measured 15: at OK the rate panel says 10 and
    // the slider panel 5 at once, and keeps them.
    void fpsDialogOkShowsTheChosenRatesAtOnce()
    {
        // The measured 15 gives the label something to be replaced. sendMessage has the message
        // handled before it returns, so no pumping is needed.
        platform::sendMessage(mainWindowHandle(), WM_FRAME_STATS, 15, 0);
        QCOMPARE(panelText(shellWindows().ratePanel, IDC_OUTPUT_RATE_LABEL), QString("15\n"));
        tvr_test::onNextModal([](QWidget *dialog) {
            QCOMPARE(dialog->windowTitle(), QString("Video fps config"));
            pickRate(dialog, 10);
            QVERIFY(tvr_test::clickButton(dialog, "OK"));
        });
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_FPS_CONFIG, 0);
        QVERIFY(tvr_test::allModalsAnswered());
        QCOMPARE(static_cast<int>(editorEngine().outputFps.load()), 10);
        QCOMPARE(panelText(shellWindows().ratePanel, IDC_OUTPUT_RATE_LABEL), QString("10\n"));
        QCOMPARE(sliderLabel(IDC_FRAME_RATE_LABEL), QString("5"));
        // Letting the queue run shows that nothing still pending puts the measured 15 back over
        // the chosen 10.
        pumpEvents(100);
        QCOMPARE(panelText(shellWindows().ratePanel, IDC_OUTPUT_RATE_LABEL), QString("10\n"));
    }

    // A new output rate empties the list before the fps dialog comes up; while the dialog is up,
    // the toolbar and the menu already offer what an empty list allows. Opening another video
    // empties the list the same way.
    void anEmptiedListLeavesItsCommandsWhileTheFpsDialogIsUp()
    {
        auto sequence = std::make_unique<Sequence>();
        sequence->open(0, 15, 1, "Take", 20130);
        sequence->close(0, 10);
        // The move hands the sequence over to the engine's list and leaves the local pointer
        // empty. The visible row is added separately, since the engine's list and the list control
        // are two stores that the command has to empty together.
        editorEngine().sequenceList.append(std::move(sequence));
        addSequenceRow("Take", 0);
        // The state a finished take leaves: the sequence commands usable.
        const ShellWindows &w = shellWindows();
        for (int id : kSequenceCommands)
            w.sequenceToolbar->setButtonEnabled(id, true);
        w.menu->setItemEnabled(ID_SAVE, true);

        // With a row present, the question comes first and the fps dialog second, so the answers
        // are armed in that order.
        auto question = tvr_test::answerNextModal("OK");
        // Shared with the handler by value, so the strings stay alive however long the handler is
        // kept. They are compared after the command returns, because a failed check inside the
        // handler would not end the test.
        auto seen = std::make_shared<QStringList>();
        tvr_test::onNextModal([seen](QWidget *dialog) {
            const ShellWindows &w = shellWindows();
            *seen << QString::number(w.sequenceList->rowCount());
            for (int id : kSequenceCommands)
                *seen << (w.sequenceToolbar->isButtonEnabled(id) ? "on" : "off");
            *seen << (w.menu->isItemEnabled(ID_SAVE) ? "save on" : "save off");
            QVERIFY(tvr_test::clickButton(dialog, "OK"));
        });
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_FPS_CONFIG, 0);
        QVERIFY(tvr_test::allModalsAnswered());
        QVERIFY(question->seen);
        QCOMPARE(question->title, QString("Frame rate config"));
        // First the row count, then the six buttons in the order of kSequenceCommands, then the
        // menu's Save. Of the six only New Sequence stays on, as it needs no existing sequence.
        QCOMPARE(*seen, (QStringList{"0", "on", "off", "off", "off", "off", "off", "save off"}));
        QCOMPARE(editorEngine().sequenceList.count(), 0);
    }

    // Key R with no way to start a browser (nothing to start on the path): the page found
    // beside the program shows in the editor's own window, its picture drawn and its links
    // followed there. The same key finds that window again.
    void helpWithoutABrowserShowsThePageInAWindowOfItsOwn()
    {
        const QString page = helpPagePath(QCoreApplication::applicationDirPath());
        const QString picture = QFileInfo(page).dir().filePath("help-test-picture.png");
        // Set up before the files are written, so they go away even when a check returns early. A
        // page left behind would break helpForAMissingPageSaysSo(), which requires that none
        // exists.
        const auto removeFixture = qScopeGuard([&] {
            QFile::remove(page);
            QFile::remove(picture);
        });
        // This has to run while PATH is still intact, since ffmpeg is found through it. The 24 by
        // 16 pixels are the size looked for in the browser's document further down.
        QCOMPARE(QProcess::execute("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                              "color=red:size=24x16", "-frames:v", "1", picture}),
                 0);
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The margin of 2000 pixels pushes the anchor far below the visible part, so following the
        // link has to move the scroll bar away from 0.
        file.write("<html><head><title>Editor help</title></head><body>"
                   "<p><a href=\"#keys\">Keys</a></p><p><img src=\"help-test-picture.png\"></p>"
                   "<p style=\"margin-top: 2000px\"><a name=\"keys\"></a>The keys</p></body></html>");
        file.close();

        const QByteArray path = qgetenv("PATH");
        // An empty folder as the whole PATH leaves no program to be found by name. The guard below
        // restores the old value on every way out of the test, for the tests that follow.
        QTemporaryDir nothing;
        qputenv("PATH", nothing.path().toUtf8());
        qunsetenv("BROWSER");
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

        auto box = tvr_test::answerNextModalIfAny("OK", 500); // no message may come
        QTest::keyClick(shellWindows().mainWindow, Qt::Key_R);
        // The watch for a message box has to end before box->seen can be read as a final no; until
        // then a late box could still come.
        QTRY_VERIFY2_WITH_TIMEOUT(tvr_test::allModalsAnswered(), "the wait for a message box did not end",
                                  5000);
        QVERIFY(!box->seen);
        QTextBrowser *browser = helpBrowser();
        QVERIFY2(browser != nullptr, "no help window came up");
        QVERIFY(browser->window()->isVisible());
        QCOMPARE(browser->window()->windowTitle(), QString("Editor help"));
        QCOMPARE(browser->source(), QUrl::fromLocalFile(page));
        // The picture is read from beside the page.
        const QVariant image =
            browser->document()->resource(QTextDocument::ImageResource, QUrl("help-test-picture.png"));
        QCOMPARE(image.value<QImage>().size(), QSize(24, 16));

        // The link, taken from the keyboard as a user may, scrolls to its anchor.
        QSignalSpy followed(browser, &QTextBrowser::anchorClicked);
        browser->setFocus();
        QTest::keyClick(browser, Qt::Key_Tab);
        QTest::keyClick(browser, Qt::Key_Return);
        QCOMPARE(followed.count(), 1);
        QCOMPARE(followed.first().first().toUrl().fragment(), QString("keys"));
        QVERIFY(browser->verticalScrollBar()->value() > 0);

        // Asked again, the same window comes back.
        QTest::keyClick(shellWindows().mainWindow, Qt::Key_R);
        // Comparing the pointers shows that the browser was reused; a newly built one with the
        // same page would not be enough.
        QCOMPARE(helpBrowser(), browser);
    }

    // A page that is not there is still reported as such.
    void helpForAMissingPageSaysSo()
    {
        const QString page = helpPagePath(QCoreApplication::applicationDirPath());
        // A precondition, not the behaviour under test: with a page left beside the program the
        // message could not appear.
        QVERIFY(!QFileInfo::exists(page));
        auto box = tvr_test::answerNextModal("OK");
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_HELP_TOPICS, 0);
        QVERIFY(box->seen);
        QCOMPARE(box->title, QString("Help"));
        QCOMPARE(box->text, "Could not open the help file " + page + ".");
        QCOMPARE(helpBrowser(), nullptr);
    }

private:
    // The order counts: the expected strings in the test of the emptied list follow it one by one,
    // so a command added or moved here must be added or moved there too.
    static constexpr int kSequenceCommands[] = {ID_NEW_SEQUENCE, ID_DELETE_SEQUENCES, ID_PLAY_SEQUENCES,
                                                ID_SAVE,         ID_SEQUENCE_UP,      ID_SEQUENCE_DOWN};

    // Picks the rate in the fps dialog's list with the mouse, as the user does.
    static void pickRate(QWidget *dialog, int rate)
    {
        // This runs inside a modal handler. A failing check returns from the helper only, and the
        // caller goes on to click OK with whatever rate is selected.
        auto *list = qobject_cast<QListWidget *>(platform::findControl(dialog, IDC_FPS_LIST));
        QVERIFY(list != nullptr);
        // Row 0 holds rate 1, so rate 10 is row 9. The item is scrolled into view first, because
        // its rectangle is in viewport coordinates and a click outside the viewport would miss it.
        QListWidgetItem *item = list->item(rate - 1);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        QCOMPARE(list->currentRow(), rate - 1);
    }

    // The text browser of a help window on the screen, if there is one.
    static QTextBrowser *helpBrowser()
    {
        // Qt also lists hidden top-level windows, so these are skipped; a help window that was
        // closed but not destroyed does not count. The result is the first match, or null when
        // there is none.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible())
                if (auto *browser = window->findChild<QTextBrowser *>())
                    return browser;
        return nullptr;
    }

    // Puts in a text that no command writes, so a later comparison can tell an untouched line from
    // one rewritten with the same state.
    void setStateLineForTest()
    {
        platform::setControlText(shellWindows().statePanel, IDC_STATE_LINE, "marker");
    }
};

// The moc include after it is needed because the Q_OBJECT class is defined in this source file and
// not in a header; without it the class would lack its meta-object code and not link.
TVR_QTEST_MAIN(ShellCommandsTest)
#include "shell_commands_test.moc"
