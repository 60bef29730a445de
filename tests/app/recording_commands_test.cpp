// Recording a sequence through the shell on a real video: New sequence, keys A, S and Space,
// the end by loss of activation, and the pointer's confinement and capture. The video is made
// with the ffmpeg command at test time. The program's own new-sequence dialog is driven where
// its START or Cancel is the point; elsewhere a stand-in does what they do to the shell.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/control_ids.h"
#include "app/main_menu.h"
#include "app/recording_commands.h"
#include "app/shell_labels.h"
#include "app/shell_state.h"
#include "app/toolbar_states.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/control_id.h"
#include "platform/ui/list_view.h"
#include "platform/ui/tool_bar.h"
#include "platform/window/message_window.h"
#include "platform/window/pointer_confinement.h"
#include "platform/window/post_message.h"

#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr int kPointerId = 20138; // pointer choice 1 of the dialog

QString stateText(int id) { return panelText(shellWindows().statePanel, id); }

bool indicatorShown()
{
    QWidget *indicator = panelControl(shellWindows().statePanel, IDC_RECORDING_INDICATOR);
    // isVisibleTo asks about the indicator's own visibility up to the panel, so the answer does
    // not depend on the panel's window being on screen. A missing control reads as hidden.
    return indicator != nullptr && indicator->isVisibleTo(shellWindows().statePanel);
}

// The message is handled before the call returns, dialogs included, so callers can check the
// result on the next line. Work that the handler posts for later still needs pumpEvents().
void command(int id) { platform::sendMessage(mainWindowHandle(), WM_COMMAND, id, 0); }

// The shortcuts act while the main window is active, so init() and openVideo() wait for its
// activation before a case sends keys.
void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(shellWindows().mainWindow, k, modifiers);
}

QRect videoWindowRect()
{
    // Without a screen rectangle the result is an empty QRect, so cases that work out positions
    // from it check isEmpty() first.
    return platform::screenRectOf(shellWindows().videoWindow->handle()).value_or(QRect());
}

// Keeps the order of the event kinds and drops the other fields, because frame stamps depend on
// how far the video got and would make an exact comparison unstable.
std::vector<std::int32_t> journalKinds(const Sequence &sequence)
{
    std::vector<std::int32_t> kinds;
    for (const SequenceEvent &event : sequence.journal)
        kinds.push_back(event.kind);
    return kinds;
}

// Counts the mouse presses a widget receives.
class ButtonCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++count;
        // Returning false lets the press go on to the widget, so counting does not change what the
        // click does.
        return false;
    }
};

// What the shell looked like while the stand-in dialog was up.
struct DialogSeen {
    int shown = 0;
    QString stateLine;
    std::int32_t playerState = -1;
    bool holdRequest = false;
};

// The new-sequence dialog's stand-in: START fills the record and does the dialog's part in the
// shell; Cancel clears dialogAccepted.
std::shared_ptr<DialogSeen> answerNewSequence(bool start, const std::string &title = "Take")
{
    // The record is shared because the stored runner outlives this call, and callers such as
    // startRecordingOnOpenVideo() drop the returned pointer.
    auto seen = std::make_shared<DialogSeen>();
    // The runner stays installed until it is replaced or cleared, so it answers every later New
    // sequence of the case, not just the next one.
    setNewSequenceDialogRunner([seen, start, title](NewSequenceSettings &settings) {
        ++seen->shown;
        // The snapshot comes before the START part below, which overwrites the state line; taken
        // later it would show "Run" instead of what the shell had prepared for the dialog.
        seen->stateLine = stateText(IDC_STATE_LINE);
        seen->playerState = editorEngine().playerState.load();
        seen->holdRequest = editorEngine().holdRequest.load();
        ShellState &state = shellState();
        if (!start) {
            // Cancel leaves the panel texts and toolbars alone, so what a cancelled case sees
            // afterwards is the shell's own work.
            state.dialogAccepted = false;
            return 0;
        }
        settings.title = title;
        settings.titleSeconds = 2;
        settings.cursorId = kPointerId;
        // The pointer choice goes both into the settings and into the shell state, where the cases
        // look for it afterwards.
        state.cursorResourceId = settings.cursorId;
        setStatePanelText(IDC_MODE_LINE, "Mode : Recording");
        setStateLine("State         : Run");
        setOpenButtonEnabled(false);
        setPlayerToolbarEnabled(false);
        // This marks the dialog as accepted for the shell, which has cleared the flag again by the
        // time New sequence returns.
        state.dialogAccepted = true;
        return 1;
    });
    return seen;
}

} // namespace

class RecordingCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        video_ = folder_.filePath("take.avi");
        // 150 frames at 15 per second make ten seconds of video, enough to play during a case.
        // execute() waits for the process and gives a negative result if it cannot be run, so a
        // missing ffmpeg fails here and Qt Test then skips the cases.
        const int status = QProcess::execute("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                        "testsrc2=size=96x64:rate=15", "-frames:v", "150",
                                                        "-c:v", "mpeg4", video_});
        QCOMPARE(status, 0);
    }

    void init()
    {
        startTestEditor();
        QWidget *main = shellWindows().mainWindow;
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        // A new recording has a last pause time of 0, so a clock starting at 100000 puts the first
        // press of A far beyond the 1000 ms guard.
        now_ = 100000;
        // The lambda reads now_ at every call, so a case moves time by changing the member. It
        // holds this, so cleanup() takes it out again.
        setRecordingPauseClock([this] { return now_; });
    }

    // Qt Test calls this after a failed case too, so a recording may still be running; the
    // releases therefore do not depend on how far the case got.
    void cleanup()
    {
        setNewSequenceDialogRunner({});
        setRecordingPauseClock({});
        platform::releasePointerConfinement();
        platform::releaseMouseCapture();
        tearDownTestEditor();
        // The engine outlives the windows; its list starts empty again like the new list view.
        while (!editorEngine().sequenceList.empty())
            editorEngine().deleteSequence(0);
    }

    void newSequenceStartsARecordingWithThePointerConfined()
    {
        openVideo();
        // The video plays first, so the pause seen by the dialog must come from New sequence
        // itself.
        command(ID_PLAY);
        auto dialog = answerNewSequence(true);
        key(Qt::Key_Q, Qt::ControlModifier);

        // Before the dialog: the state line at Stop, the video paused and held.
        QCOMPARE(dialog->shown, 1);
        QCOMPARE(dialog->stateLine, QString("State         : Stop"));
        QCOMPARE(dialog->playerState, PS_PAUSE);
        QVERIFY(dialog->holdRequest);

        const ShellState &state = shellState();
        QVERIFY(state.recording);
        // The acceptance is used up once the recording has started, so it cannot count for a later
        // dialog.
        QVERIFY(!state.dialogAccepted);
        QCOMPARE(state.lastPauseTimeMs, 0u);
        QVERIFY(editorEngine().recordingActive.load());
        QCOMPARE(stateText(IDC_MODE_LINE), QString("Mode : Recording"));
        QCOMPARE(stateText(IDC_STATE_LINE), QString("State         : Run"));
        QVERIFY(indicatorShown());

        // Confined to VideoWindow, placed 32 right of its left edge and 30 below its middle,
        // captured for MainWindow until WM_CAPTURE_POINTER gives the capture to VideoWindow.
        const QRect video = videoWindowRect();
        QVERIFY(!video.isEmpty());
        QCOMPARE(platform::pointerConfinement(), std::optional<QRect>(video));
        // The half height is an integer division: a window with its top at 50 and a height of 65
        // gives y = 50 + 32 + 30 = 112.
        QCOMPARE(QCursor::pos(), QPoint(video.x() + 32, video.y() + video.height() / 2 + 30));
        QCOMPARE(platform::mouseCaptureWindow(), mainWindowHandle());
        // This delivers the posted WM_CAPTURE_POINTER. The checks above have to stay before it, or
        // they would miss the time when MainWindow holds the capture.
        pumpEvents();
        QCOMPARE(platform::mouseCaptureWindow(), shellWindows().videoWindow->handle());
        QCOMPARE(platform::pointerConfinement(), std::optional<QRect>(video));
        QVERIFY(state.loadedCursor.has_value());
        QCOMPARE(state.loadedCursor->pixmap().width(), 32);
        QCOMPARE(state.cursorResourceId, kPointerId);
    }

    void startInTheNewSequenceDialogRecordsWithItsSettings()
    {
        openVideo();
        setNewSequenceDialogRunner({}); // the program's own dialog
        struct Seen {
            QString title;
            QString modeLine;
        };
        auto seen = std::make_shared<Seen>();
        // The callback runs inside the dialog's own event loop while the command below is still
        // waiting, so it is registered first.
        tvr_test::onNextModal([seen](QWidget *dialog) {
            seen->title = dialog->windowTitle();
            auto *title = qobject_cast<QPlainTextEdit *>(panelControl(dialog, 1008));
            // A failed check inside the lambda leaves the lambda, not the test function. The case
            // goes on, and the comparisons after the command then fail as well.
            QVERIFY(title != nullptr);
            title->setPlainText("From the dialog");
            QVERIFY(tvr_test::clickButton(dialog, "START"));
            // Read while the command is still waiting for the dialog to return, so the new mode
            // text is the work of START and not of the code that follows the dialog.
            seen->modeLine = stateText(IDC_MODE_LINE);
        });
        command(ID_NEW_SEQUENCE);
        QVERIFY(tvr_test::allModalsAnswered());
        QCOMPARE(seen->title, QString("New sequence config"));
        QCOMPARE(seen->modeLine, QString("Mode : Recording"));
        QVERIFY(shellState().recording);
        QVERIFY(!shellState().dialogAccepted);
        QCOMPARE(shellState().cursorResourceId, 20130); // the first pointer choice
        QVERIFY(!shellWindows().fileToolbar->isButtonEnabled(ID_OPEN));
        QVERIFY(!shellWindows().playerToolbar->isButtonEnabled(ID_PLAY));
        const Sequence *sequence = editorEngine().recordingSequence.load();
        QVERIFY(sequence != nullptr);
        QCOMPARE(sequence->title, std::string("From the dialog"));
        QCOMPARE(platform::pointerConfinement(), std::optional<QRect>(videoWindowRect()));
    }

    void cancelInTheNewSequenceDialogRecordsNothing()
    {
        openVideo();
        setNewSequenceDialogRunner({});
        auto dialog = tvr_test::answerNextModal("Cancel");
        command(ID_NEW_SEQUENCE);
        QVERIFY(dialog->seen);
        QCOMPARE(dialog->title, QString("New sequence config"));
        QVERIFY(!shellState().recording);
        QCOMPARE(editorEngine().playerState.load(), PS_PAUSE);
        QCOMPARE(stateText(IDC_STATE_LINE), QString("State         : Stop"));
        QVERIFY(!platform::pointerConfinement());
    }

    void aRecordingEndedBeforeItsCaptureMessageLeavesThePointerFree()
    {
        openVideo();
        answerNewSequence(true);
        command(ID_NEW_SEQUENCE);
        command(ID_TERMINATE); // before WM_CAPTURE_POINTER is handled
        // The capture message posted by New sequence is delivered now, after the recording has
        // ended. Handling it must not take the capture again, which the checks below would show.
        pumpEvents();
        QVERIFY(!shellState().recording);
        QVERIFY(!platform::pointerConfinement());
        QCOMPARE(platform::mouseCaptureWindow(), HWND{});
        QVERIFY(!shellState().loadedCursor.has_value());
    }

    void cancellingNewSequenceLeavesTheVideoPaused()
    {
        openVideo();
        command(ID_PLAY);
        auto dialog = answerNewSequence(false);
        command(ID_NEW_SEQUENCE);
        // Pumping gives a wrongly posted capture message the chance to arrive; without it the
        // capture check below could pass too early.
        pumpEvents();
        QCOMPARE(dialog->shown, 1);
        QVERIFY(!shellState().recording);
        QVERIFY(!editorEngine().recordingActive.load());
        QCOMPARE(editorEngine().playerState.load(), PS_PAUSE);
        QCOMPARE(stateText(IDC_STATE_LINE), QString("State         : Stop"));
        // The trailing blank belongs to the text of a video without sequences. After an ended
        // recording the mode line reads "Mode : Preview" without it.
        QCOMPARE(stateText(IDC_MODE_LINE), QString("Mode : Preview "));
        QVERIFY(!platform::pointerConfinement());
        QCOMPARE(platform::mouseCaptureWindow(), HWND{});
        QVERIFY(!indicatorShown());
    }

    void keyAPausesResumesAndIgnoresAThirdPressWithinASecond()
    {
        startRecording();
        const ShellWindows &w = shellWindows();
        // Taken before the pause, so the resume is compared with the rectangle the recording began
        // with.
        const QRect video = videoWindowRect();

        key(Qt::Key_A); // pauses
        const ShellState &state = shellState();
        QVERIFY(state.recordingPaused);
        QCOMPARE(state.lastPauseTimeMs, now_);
        // The pause stores the state line here and the resume puts it back, which is how "Run" or
        // "Image Pause" returns afterwards.
        QCOMPARE(state.savedStateText, std::string("State         : Run"));
        QCOMPARE(stateText(IDC_STATE_LINE), QString("State         :  Rec pause"));
        QCOMPARE(stateText(IDC_RECORDING_PAUSE_KEY), QString("Resume Recording"));
        QVERIFY(!indicatorShown());
        QVERIFY(!w.menu->isItemEnabled(ID_OPEN));
        QVERIFY(!w.menu->isItemEnabled(ID_FPS_CONFIG));
        QVERIFY(!w.sequenceToolbar->isButtonEnabled(ID_NEW_SEQUENCE));
        // Help stays available, so the recording pause disables chosen items and not the whole
        // menu.
        QVERIFY(w.menu->isItemEnabled(ID_HELP_TOPICS));
        QVERIFY(editorEngine().recordingSuspended.load());

        now_ += 400;
        key(Qt::Key_A); // a resume is never held back
        QVERIFY(!state.recordingPaused);
        QCOMPARE(stateText(IDC_STATE_LINE), QString("State         : Run"));
        QCOMPARE(stateText(IDC_RECORDING_PAUSE_KEY), QString("Recording Pause"));
        QVERIFY(indicatorShown());
        QVERIFY(w.menu->isItemEnabled(ID_OPEN));
        QVERIFY(w.sequenceToolbar->isButtonEnabled(ID_SAVE)); // the whole group, Save included
        QCOMPARE(platform::pointerConfinement(), std::optional<QRect>(video));
        QCOMPARE(platform::mouseCaptureWindow(), w.videoWindow->handle());
        QVERIFY(editorEngine().recordingActive.load());

        // The clock is now 101000, a difference of 1000 from the pause at 100000. The guard wants
        // more than 1000, so the press is ignored.
        now_ += 600; // exactly 1000 ms after the pause
        key(Qt::Key_A);
        QVERIFY(!state.recordingPaused);

        // At 101001 the difference is 1001 and the press pauses. This also shows that neither the
        // resume nor the ignored press moved the last pause time.
        now_ += 1;
        key(Qt::Key_A);
        QVERIFY(state.recordingPaused);

        const Sequence *sequence = editorEngine().recordingSequence.load();
        QVERIFY(sequence != nullptr);
        // The start writes the first play, a pause writes one entry, and the resume writes two,
        // the resume itself and a new play. The ignored press leaves no entry.
        const std::vector<std::int32_t> expected{EV_PLAY, EV_PAUSE, EV_RESUME, EV_PLAY, EV_PAUSE};
        QCOMPARE(journalKinds(*sequence), expected);
    }

    void aRecordingPauseFreesThePointerAndAResumeConfinesItAgain()
    {
        startRecording();
        key(Qt::Key_A);
        // The engine's pause frees the pointer from its confinement and capture.
        QVERIFY(!platform::pointerConfinement());
        QCOMPARE(platform::mouseCaptureWindow(), HWND{});
        key(Qt::Key_A);
        QCOMPARE(platform::pointerConfinement(), std::optional<QRect>(videoWindowRect()));
        // No message is pumped here: a resume gives the capture to VideoWindow directly, unlike
        // the start of a recording.
        QCOMPARE(platform::mouseCaptureWindow(), shellWindows().videoWindow->handle());
    }

    void thePauseGuardMeasuresAnUnsignedDifference_data()
    {
        QTest::addColumn<quint32>("lastPause");
        QTest::addColumn<quint32>("now");
        QTest::addColumn<bool>("pauses");
        QTest::newRow("1000 after the start") << 0u << 1000u << false;
        QTest::newRow("1001 after the start") << 0u << 1001u << true;
        // 0x1E8 is 488 and 0xFFFFFE00 lies 512 below the wrap, so the unsigned difference is 488 +
        // 512 = 1000, still held back. The next row has one more and pauses.
        QTest::newRow("1000 across the wrap") << 0xFFFFFE00u << 0x000001E8u << false;
        QTest::newRow("1001 across the wrap") << 0xFFFFFE00u << 0x000001E9u << true;
        // 4000 - 5000 wraps to 4294966296 in 32 bits, far above 1000, so a clock that went
        // backwards does not block the pause.
        QTest::newRow("clock behind the last pause") << 5000u << 4000u << true;
    }

    void thePauseGuardMeasuresAnUnsignedDifference()
    {
        QFETCH(quint32, lastPause);
        QFETCH(quint32, now);
        QFETCH(bool, pauses);
        startRecording();
        // Set after startRecording(), because starting a recording puts the last pause time back
        // to 0.
        shellState().lastPauseTimeMs = lastPause;
        now_ = now;
        command(ID_RECORDING_PAUSE);
        QCOMPARE(shellState().recordingPaused, pauses);
        // A press that is held back must leave the old time, or repeated presses would keep
        // pushing the guard forward.
        QCOMPARE(shellState().lastPauseTimeMs, pauses ? now : lastPause);
    }

    void keySPausesThePictureButNotDuringARecordingPause()
    {
        startRecording();
        key(Qt::Key_S);
        QVERIFY(shellState().imagePaused);
        QCOMPARE(stateText(IDC_STATE_LINE), QString("State         : Image Pause"));
        QCOMPARE(stateText(IDC_IMAGE_PAUSE_KEY), QString("Resume"));
        QCOMPARE(editorEngine().playerState.load(), PS_PAUSE);
        key(Qt::Key_S);
        QVERIFY(!shellState().imagePaused);
        QCOMPARE(stateText(IDC_STATE_LINE), QString("State         : Run"));
        QCOMPARE(stateText(IDC_IMAGE_PAUSE_KEY), QString("Image pause"));
        QCOMPARE(editorEngine().playerState.load(), PS_PLAY);

        key(Qt::Key_A);
        QVERIFY(shellState().recordingPaused);
        // The recording is paused, so S has to change neither the flag nor the two texts.
        key(Qt::Key_S);
        QVERIFY(!shellState().imagePaused);
        QCOMPARE(stateText(IDC_STATE_LINE), QString("State         :  Rec pause"));
        QCOMPARE(stateText(IDC_IMAGE_PAUSE_KEY), QString("Image pause"));

        // Resuming with the picture paused before the pause keeps the picture still.
        key(Qt::Key_A);
        key(Qt::Key_S);
        // The last recording pause was at 100000; moving to 102000 gets the next A past the guard.
        // That A pauses and the one after it resumes.
        now_ += 2000;
        key(Qt::Key_A);
        key(Qt::Key_A);
        QCOMPARE(stateText(IDC_STATE_LINE), QString("State         : Image Pause"));
        // The case asks just that the player is not playing, without fixing which other state it
        // is in.
        QVERIFY(editorEngine().playerState.load() != PS_PLAY);
    }

    void spaceDuringARecordingPauseResumesTheJournalThenEnds()
    {
        // The line break in the title is there for the list check below, which expects it as a
        // blank.
        startRecording("Two\nlines");
        // Let the video move on from where the recording began.
        QTRY_VERIFY_WITH_TIMEOUT(editorEngine().currentFrame.load() > 0, 20000);
        key(Qt::Key_A);
        QVERIFY(shellState().recordingPaused);
        key(Qt::Key_Space);

        const ShellWindows &w = shellWindows();
        const ShellState &state = shellState();
        QVERIFY(!state.recording);
        QVERIFY(!state.recordingPaused);
        QVERIFY(!state.imagePaused);
        QVERIFY(!editorEngine().recordingActive.load());
        QVERIFY(!editorEngine().recordingSuspended.load());

        // The engine filed the sequence, its journal resumed before it was closed.
        QCOMPARE(editorEngine().sequenceList.count(), 1);
        const std::vector<std::int32_t> kinds = journalKinds(editorEngine().sequenceList.at(0));
        // Guards the index below: size() is unsigned, so size() - 2 on a shorter journal would
        // wrap to a huge value.
        QVERIFY(kinds.size() >= 2);
        // The end comes right after the resume with no play between them, unlike a resume by key
        // A, which writes a play entry too.
        QCOMPARE(kinds[kinds.size() - 2], EV_RESUME);
        QCOMPARE(kinds.back(), EV_END);
        // Ending rewinds the video to its start.
        QTRY_COMPARE(editorEngine().currentFrame.load(), 0u);

        // The list gains the row: the title on one line, numbered 1.
        QCOMPARE(w.sequenceList->rowCount(), 1);
        QCOMPARE(w.sequenceList->itemText(0, 0), QString("Two lines"));
        QCOMPARE(w.sequenceList->itemText(0, 1), QString("1"));

        // "Preview with sequences" of the enabling table, and the texts of an ended recording.
        QCOMPARE(stateText(IDC_MODE_LINE), QString("Mode : Preview"));
        QCOMPARE(stateText(IDC_STATE_LINE), QString("State         : Stop"));
        QCOMPARE(stateText(IDC_IMAGE_PAUSE_KEY), QString("Image pause"));
        QCOMPARE(stateText(IDC_RECORDING_PAUSE_KEY), QString("Recording Pause"));
        QVERIFY(!indicatorShown());
        QVERIFY(w.fileToolbar->isButtonEnabled(ID_OPEN));
        for (int id : {ID_PLAY, ID_STOP, ID_PAUSE, ID_FRAME_AHEAD, ID_FRAME_BACK})
            QVERIFY(w.playerToolbar->isButtonEnabled(id));
        for (int id : {ID_NEW_SEQUENCE, ID_DELETE_SEQUENCES, ID_PLAY_SEQUENCES, ID_SAVE, ID_SEQUENCE_UP,
                       ID_SEQUENCE_DOWN})
            QVERIFY(w.sequenceToolbar->isButtonEnabled(id));
        for (int id : {ID_OPEN, ID_NEW_SEQUENCE, ID_SAVE, ID_EXIT, ID_FPS_CONFIG})
            QVERIFY(w.menu->isItemEnabled(id));
        QVERIFY(!platform::pointerConfinement());
        QCOMPARE(platform::mouseCaptureWindow(), HWND{});
        QVERIFY(!state.loadedCursor.has_value());

        // The rate goes back to the output rate and the player stops.
        const auto rate = static_cast<std::int32_t>(editorEngine().outputFps.load());
        QCOMPARE(editorEngine().chosenFps.load(), rate);
        QCOMPARE(panelText(w.sliderPanel, IDC_FRAME_RATE_LABEL), QString::number(rate));
        QCOMPARE(panelText(w.sliderPanel, IDC_POSITION_LABEL), QString("0"));
    }

    void aRecordingEndedWithThePicturePausedLeavesKeySMeaningPause()
    {
        startRecording();
        key(Qt::Key_S);
        key(Qt::Key_Space);
        // If the flag outlived the recording, the first S of the next one would resume instead of
        // pause; the second recording below checks that through the state line.
        QVERIFY(!shellState().imagePaused);
        QCOMPARE(stateText(IDC_IMAGE_PAUSE_KEY), QString("Image pause"));
        startRecording("Second");
        key(Qt::Key_S);
        QCOMPARE(stateText(IDC_STATE_LINE), QString("State         : Image Pause"));
        // One row, because the second recording is still running and a sequence enters the list
        // when its recording ends.
        QCOMPARE(shellWindows().sequenceList->rowCount(), 1);
    }

    void ctrlODuringARecordingEndsItWhenOpenShowsItsFirstWindow_data()
    {
        QTest::addColumn<bool>("sequencesBefore");
        QTest::newRow("Open dialog first") << false;
        QTest::newRow("change-of-source question first") << true;
    }

    void ctrlODuringARecordingEndsItWhenOpenShowsItsFirstWindow()
    {
        // With an earlier sequence Open first asks about the change of source; without one it goes
        // straight to the file dialog. Either window takes the activation from the main window,
        // and that ends the recording.
        QFETCH(bool, sequencesBefore);
        openVideo();
        if (sequencesBefore) {
            startRecordingOnOpenVideo("Earlier");
            key(Qt::Key_Space);
        }
        startRecordingOnOpenVideo("Interrupted");
        // 0 or 1 according to the data row; the interrupted recording is not counted yet, so the
        // checks below expect one more.
        const int rowsBefore = shellWindows().sequenceList->rowCount();

        struct Seen {
            bool seen = false;
            bool isFileDialog = false;
            QString title;
            // The starting values are those that fail the checks, so a callback that did not run
            // cannot pass for a recording that ended.
            bool recording = true;
            int rows = -1;
        };
        auto seen = std::make_shared<Seen>();
        tvr_test::onNextModal([seen](QWidget *window) {
            // The platform tells the main window of its loss of activation just after the
            // window has come up.
            QTRY_VERIFY(!shellWindows().mainWindow->isActiveWindow());
            seen->seen = true;
            seen->isFileDialog = qobject_cast<QFileDialog *>(window) != nullptr;
            seen->title = window->windowTitle();
            seen->recording = shellState().recording;
            seen->rows = shellWindows().sequenceList->rowCount();
            // The question is answered through its Cancel button, while the file dialog is
            // rejected by slot name, as the callback has it as a plain QWidget.
            if (auto *box = qobject_cast<QMessageBox *>(window))
                QVERIFY(tvr_test::clickButton(box, "Cancel"));
            else
                QMetaObject::invokeMethod(window, "reject");
        });
        key(Qt::Key_O, Qt::ControlModifier);
        QVERIFY(tvr_test::allModalsAnswered());

        QVERIFY(seen->seen);
        QCOMPARE(seen->isFileDialog, !sequencesBefore);
        if (sequencesBefore)
            QCOMPARE(seen->title, QString("Change video source"));
        QVERIFY(!seen->recording);
        QCOMPARE(seen->rows, rowsBefore + 1);
        // Open then went on as usual: cancelled, the video and the sequences stay.
        QVERIFY(shellState().videoOpened);
        QCOMPARE(shellWindows().sequenceList->rowCount(), rowsBefore + 1);
        QCOMPARE(editorEngine().sequenceList.count(), rowsBefore + 1);
        QVERIFY(!platform::pointerConfinement());
    }

    void confinementHoldsThePointerInsideTheRectangle()
    {
        QWidget *main = shellWindows().mainWindow;
        QVERIFY(QTest::qWaitForWindowExposed(main));
        const QRect video = videoWindowRect();
        QVERIFY(!video.isEmpty());
        // The server holds it wherever there is one; elsewhere the program clamps.
        const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");

        platform::confinePointer(video);
        QCOMPARE(platform::pointerConfinedByServer(), x11);
        // bottomRight() of a QRect is the last pixel inside it, so it is the very point where a
        // pointer sent further right and down has to stop.
        const QPoint farAway = video.bottomRight() + QPoint(200, 150);
        QCursor::setPos(farAway);
        QTRY_COMPARE(QCursor::pos(), video.bottomRight());
        QCursor::setPos(video.topLeft() - QPoint(5, 7));
        QTRY_COMPARE(QCursor::pos(), video.topLeft());

        // Taking the mouse capture keeps the confinement.
        platform::captureMouse(shellWindows().videoWindow->handle());
        QCOMPARE(platform::mouseCaptureWindow(), shellWindows().videoWindow->handle());
        QCOMPARE(platform::pointerConfinedByServer(), x11);
        QCursor::setPos(farAway);
        QTRY_COMPARE(QCursor::pos(), video.bottomRight());
        if (x11) {
            // A real click still reaches the capturing window through the server's grab.
            ButtonCounter presses;
            // The counter is a local object; its QObject destructor takes the filter off the
            // window at the end of the block.
            shellWindows().videoWindow->installEventFilter(&presses);
            // xdotool sends the click through the X server, where the grab applies.
            // QTest::mouseClick would hand the event to the widget inside Qt and prove nothing
            // about the grab.
            QCOMPARE(QProcess::execute("xdotool", {"click", "1"}), 0);
            QTRY_COMPARE(presses.count, 1);
        }

        platform::releasePointerConfinement();
        platform::releaseMouseCapture();
        QVERIFY(!platform::pointerConfinement());
        QCOMPARE(platform::mouseCaptureWindow(), HWND{});
        QCursor::setPos(farAway);
        // The wait gives a leftover clamp time to pull the pointer back before the plain
        // comparison below, which does not retry.
        pumpEvents(50);
        QCOMPARE(QCursor::pos(), farAway);
    }

private:
    void openVideo()
    {
        // Open shows two dialogs one after the other, so two answers are queued in that order: the
        // file dialog, then the fps dialog.
        tvr_test::onNextModal([this](QWidget *dialog) {
            auto *open = qobject_cast<QFileDialog *>(dialog);
            QVERIFY(open != nullptr);
            tvr_test::acceptFileDialog(open, video_);
        });
        auto fps = tvr_test::answerNextModal("OK");
        command(ID_OPEN);
        // The command has returned, so both dialogs are over and the fps answer must have been
        // used.
        QVERIFY(fps->seen);
        QVERIFY(shellState().videoOpened);
        QVERIFY(tvr_test::allModalsAnswered());
        // The keys reach the commands once the main window is active again, which the offscreen
        // platform leaves to the program when a dialog closes.
        shellWindows().mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shellWindows().mainWindow));
    }

    void startRecordingOnOpenVideo(const std::string &title)
    {
        answerNewSequence(true, title);
        command(ID_NEW_SEQUENCE);
        // Without this the capture would still belong to MainWindow when the case begins.
        pumpEvents(); // WM_CAPTURE_POINTER
        QVERIFY(shellState().recording);
    }

    void startRecording(const std::string &title = "Take")
    {
        // A second recording in the same case keeps the video already open, because opening it
        // again would bring up the change-of-source question, for which no answer is queued.
        if (!shellState().videoOpened)
            openVideo();
        startRecordingOnOpenVideo(title);
    }

    QTemporaryDir folder_;
    QString video_;
    // Milliseconds in 32 unsigned bits like the shell's last pause time, so the wrap of the
    // difference can be tested.
    std::uint32_t now_ = 0;
};

TVR_QTEST_MAIN(RecordingCommandsTest)
#include "recording_commands_test.moc"
