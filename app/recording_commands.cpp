// Recording commands.
#include "app/recording_commands.h"
#include "app/crash_recovery.h"

#include "app/command_handler.h"
#include "app/control_ids.h"
#include "app/frame_rate_stepping.h"
#include "app/main_menu.h"
#include "app/pointer_shape.h"
#include "app/sequence_list_panel.h"
#include "app/shell_labels.h"
#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "app/toolbar_states.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/message_box.h"
#include "platform/window/message_window.h"
#include "platform/window/pointer_confinement.h"
#include "platform/window/post_message.h"
#include "sequences/new_sequence_dialog.h"

#include <QCursor>
#include <QGuiApplication>
#include <QStatusBar>

#include <chrono>

namespace {

// A pause within this many milliseconds of the previous one is refused.
constexpr std::uint32_t kPauseGuardMs = 1000;
// savedStateText keeps at most this many characters of the state line.
constexpr std::size_t kSavedStateTextMax = 49;
// Where the pointer is put when a recording starts, from VideoWindow's left edge and middle.
constexpr int kStartPointerRightPx = 32;
constexpr int kStartPointerBelowMiddlePx = 30;

int runNewSequenceDialog(NewSequenceSettings &settings)
{
    ShellState &state = shellState();
    NewSequenceShell shell;
    shell.mainWindow = shellWindows().mainWindow;
    shell.statePanel = shellWindows().statePanel;
    shell.cursorResourceId = &state.cursorResourceId;
    shell.dialogAccepted = &state.dialogAccepted;
    shell.greyOpenAndPlayerButtons = [] {
        setOpenButtonEnabled(false);
        setPlayerToolbarEnabled(false);
    };
    return showNewSequenceDialog(settings, shell);
}

NewSequenceDialogRunner &dialogRunner()
{
    static NewSequenceDialogRunner runner = runNewSequenceDialog;
    return runner;
}

std::uint32_t systemMilliseconds()
{
    // The monotonic clock counts from boot, like the tick count the guard was designed for.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

MillisecondClock &pauseClock()
{
    static MillisecondClock clock = systemMilliseconds;
    return clock;
}

void setMenuGroupEnabled(bool enabled)
{
    if (MainMenu *menu = shellWindows().menu)
        menu->setGroupEnabled(enabled);
}

// A hidden pointer is one replaced by the blank shape; give the user the pointer back.
void makePointerVisible()
{
    const QCursor *shape = QGuiApplication::overrideCursor();
    while (shape != nullptr && shape->shape() == Qt::BlankCursor) {
        QGuiApplication::restoreOverrideCursor();
        shape = QGuiApplication::overrideCursor();
    }
}

void confineToVideoWindowAndCaptureForMainWindow()
{
    const ShellWindows &windows = shellWindows();
    if (windows.videoWindow == nullptr || windows.mainWindow == nullptr)
        return;
    const std::optional<QRect> rect = platform::screenRectOf(windows.videoWindow->handle());
    if (!rect)
        return;
    platform::confinePointer(*rect);
    const int left = rect->x();
    const int top = rect->y();
    const int bottom = top + rect->height();
    QCursor::setPos(left + kStartPointerRightPx, top + (bottom - top) / 2 + kStartPointerBelowMiddlePx);
    platform::captureMouse(windows.mainWindow->handle());
}

void pauseRecording()
{
    ShellState &state = shellState();
    EditorEngine &engine = editorEngine();
    const std::uint32_t now = pauseClock()();
    if (static_cast<std::uint32_t>(now - state.lastPauseTimeMs) <= kPauseGuardMs)
        return;
    state.lastPauseTimeMs = now;

    engine.pauseSoundCapture();
    engine.pause();
    setSequenceToolbarEnabled(false);
    showRecordingIndicator(false);
    state.savedStateText = statePanelText(IDC_STATE_LINE).substr(0, kSavedStateTextMax);
    setStateLine(shell_text::kStateRecPause);
    setStatePanelText(IDC_RECORDING_PAUSE_KEY, shell_text::kResumeRecording);
    state.recordingPaused = true;
    setMenuGroupEnabled(false);
    // The engine suspends the journal and frees the pointer from its confinement and capture.
    engine.toggleRecordingPause(state.seekedWhilePaused);
    state.seekedWhilePaused = false;
    if (!state.imagePaused)
        engine.play(); // does nothing while the recording is paused; kept for the journal's order
}

void resumeRecording()
{
    ShellState &state = shellState();
    EditorEngine &engine = editorEngine();
    setSequenceToolbarEnabled(true);
    showRecordingIndicator(true);
    setStatePanelText(IDC_RECORDING_PAUSE_KEY, shell_text::kRecordingPause);
    state.recordingPaused = false;
    setStateLine(state.savedStateText.c_str());
    capturePointerForVideoWindow();
    setMenuGroupEnabled(true);
    engine.toggleRecordingPause(state.seekedWhilePaused);
    state.seekedWhilePaused = false;
    if (!state.imagePaused)
        engine.play();
}

} // namespace

void setNewSequenceDialogRunner(NewSequenceDialogRunner runner)
{
    dialogRunner() = runner ? std::move(runner) : NewSequenceDialogRunner(runNewSequenceDialog);
}

void setRecordingPauseClock(MillisecondClock clock)
{
    pauseClock() = clock ? std::move(clock) : MillisecondClock(systemMilliseconds);
}

void newSequenceCommand()
{
    ShellState &state = shellState();
    EditorEngine &engine = editorEngine();

    NewSequenceSettings settings;
    settings.fontChoice = initialFontChoice();
    setStateLine(shell_text::kStateStop);
    engine.pause();
    engine.holdPlayback();

    dialogRunner()(settings);
    if (!state.dialogAccepted)
        return; // the video stays paused with the state line at Stop

    // Said once, before anything of the take runs or holds the pointer; the take itself goes on
    // without sound.
    if (engine.nextSoundTrackPath().empty())
        platform::messageBox(shellWindows().mainWindow, shell_text::kNoSoundTrackText,
                             shell_text::kNoSoundTrackCaption, platform::MB_OK | platform::MB_ICONWARNING);

    state.recording = true;
    state.lastPauseTimeMs = 0;
    state.dialogAccepted = false;

    engine.startRecording(settings);
    // A line about the last take's sound input is no longer true; this take's comes after.
    if (QStatusBar *bar = shellWindows().statusBar)
        bar->clearMessage();
    engine.runSoundCapture();
    // The journal's clock starts with the sound. Opening the input device above takes a good
    // part of a second, and the clock that startRecording's first step started would count
    // that time as recorded output frames, which catch-up then adds at once: the picture
    // would run that much longer than its sound and lag behind it in the film.
    engine.requestPacingReset();
    engine.runDisplayGraph();

    makePointerVisible();
    reloadPointerShape();
    confineToVideoWindowAndCaptureForMainWindow();
    showRecordingIndicator(true);
    // The capture moves to VideoWindow, with the 32 x 32 pointer, once the dialog's window is
    // gone for good and its own mouse handling is over.
    platform::postMessage(mainWindowHandle(), WM_CAPTURE_POINTER, 0, 0);
}

void recordingPauseCommand()
{
    if (shellState().recordingPaused)
        resumeRecording();
    else
        pauseRecording();
}

void imagePauseCommand()
{
    ShellState &state = shellState();
    EditorEngine &engine = editorEngine();
    if (state.imagePaused) {
        setStateLine(shell_text::kStateRun);
        setStatePanelText(IDC_IMAGE_PAUSE_KEY, shell_text::kImagePause);
        engine.play();
        state.imagePaused = false;
    } else {
        setStateLine(shell_text::kStateImagePause);
        setStatePanelText(IDC_IMAGE_PAUSE_KEY, shell_text::kImagePauseResume);
        engine.pause();
        state.imagePaused = true;
    }
}

void endRecordingCommand()
{
    ShellState &state = shellState();
    EditorEngine &engine = editorEngine();

    stopFrameRateRepeat();
    if (state.recordingPaused) {
        // The journal resumes before it is closed; the pointer stays free.
        showRecordingIndicator(true);
        state.recordingPaused = false;
        setStateLine(state.savedStateText.c_str());
        setMenuGroupEnabled(true);
        engine.toggleRecordingPause(state.seekedWhilePaused);
    }

    state.recording = false;
    engine.endRecording();
    platform::releasePointerConfinement();
    platform::releaseMouseCapture();

    if (const Sequence *sequence = engine.recordingSequence.load()) {
        const std::int32_t position = engine.sequenceList.positionOf(sequence);
        if (position >= 0)
            addSequenceRow(sequence->title, position);
    }
    noteSessionChanged();

    setStatePanelText(IDC_MODE_LINE, shell_text::kModePreview);
    setStateLine(shell_text::kStateStop);
    setPlayerToolbarEnabled(true);
    setOpenButtonEnabled(true);
    if (MainMenu *menu = shellWindows().menu)
        menu->setItemEnabled(ID_SAVE, true);
    clearLoadedCursor();
    setSequenceToolbarEnabled(true);
    showRecordingIndicator(false);
    state.imagePaused = false;
    setStatePanelText(IDC_IMAGE_PAUSE_KEY, shell_text::kImagePause);
    setStatePanelText(IDC_RECORDING_PAUSE_KEY, shell_text::kRecordingPause);

    // The last steps are the Stop command's: the output rate back on the slider and its label,
    // the position label at 0, the state line at Stop and the engine stopped.
    handleCommand(ID_STOP, 0);
}
