// Message dispatch of the shell's windows.
#include "app/shell_proc.h"

#include "app/command_handler.h"
#include "app/control_ids.h"
#include "app/exit_procedure.h"
#include "app/frame_rate_stepping.h"
#include "app/panel_setup.h"
#include "app/pointer_shape.h"
#include "app/recording_commands.h"
#include "app/sequence_list_panel.h"
#include "app/shell_labels.h"
#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "app/sliders.h"
#include "app/video_window_painting.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"

#include <QStatusBar>
#include <QString>

namespace {

// Receives the messages of the shell's windows in one switch and hands each to the code that acts
// on it. Notifications are sorted a second time, by the control that sent them: the sequence list
// gets its code passed on, the frame-rate slider only its release. Frame statistics, the media
// position and sound input trouble end as text in the panels or the status bar. Apart from dialog
// initialisation, nothing is handled while the shell has no main window.
LRESULT handleNotification(const NMHDR *header)
{
    if (header == nullptr)
        return 0;
    if (header->idFrom == IDC_SEQUENCE_LIST)
        return handleSequenceListNotification(header->code);
    if (header->idFrom == IDC_FRAME_RATE_SLIDER && header->code == NM_RELEASEDCAPTURE)
        frameRateSliderReleased();
    return 0;
}

// A measured rate of 0 means that the message brings none, so the remembered text is written
// again. A rate of 25 replaces it and is shown as 25 for the messages that follow; the skipped
// count is updated in both cases.
void handleFrameStats(WPARAM measuredFps, LPARAM skippedFrames)
{
    setRatePanelNumber(IDC_SKIPPED_LABEL, static_cast<std::int32_t>(skippedFrames));
    if (measuredFps != 0)
        setOutputRateText(static_cast<std::int32_t>(measuredFps));
    else
        setRatePanelText(IDC_OUTPUT_RATE_LABEL, shellState().outputRateText);
}

// The status bar is otherwise empty; a line stays until the next recording starts.
void showStatusText(const char *text)
{
    if (QStatusBar *bar = shellWindows().statusBar)
        bar->showMessage(QString::fromUtf8(text));
}

} // namespace

LRESULT ShellProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages still queued for the windows of a main window that has been destroyed.
    if (shellWindows().mainWindow == nullptr && message != WM_INITDIALOG)
        return 0;

    switch (message) {
    case WM_ACTIVATE:
        // The low word holds the activation state, the high word whether the window is minimized.
        // Losing activation while recording ends the recording.
        if (LOWORD(wParam) == WA_INACTIVE && shellState().recording)
            endRecordingCommand();
        return 0;
    case WM_PAINT:
        paintVideoWindow(window);
        return 0;
    case WM_CLOSE:
        exitProcedure();
        return 0;
    case WM_SETCURSOR:
        setPointerShape();
        return 0;
    case WM_NOTIFY:
        return handleNotification(reinterpret_cast<const NMHDR *>(lParam));
    case WM_INITDIALOG:
        panelSetUp(window);
        return 1;
    case WM_COMMAND:
        // The low word is the command id; a high word of 1 marks a command that came from an
        // accelerator key.
        handleCommand(LOWORD(wParam), lParam, HIWORD(wParam) == 1);
        return 0;
    case WM_TIMER:
        // For a timer message wParam is the timer's id.
        frameRateRepeatTick(wParam);
        return 0;
    case WM_HSCROLL:
        // lParam is the handle of the track bar that moved, which tells the sliders apart.
        sliderMoved(reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_LBUTTONDOWN:
        // The mouse buttons step the frame rate: left for slower, right for faster, each with a
        // press and a release.
        slowerButtonDown();
        return 0;
    case WM_LBUTTONUP:
        slowerButtonUp();
        return 0;
    case WM_RBUTTONDOWN:
        fasterButtonDown();
        return 0;
    case WM_RBUTTONUP:
        fasterButtonUp();
        return 0;
    case WM_FRAME_STATS:
        handleFrameStats(wParam, lParam);
        return 0;
    case WM_MEDIA_POSITION:
        setSliderPanelNumber(IDC_POSITION_LABEL, static_cast<std::int32_t>(lParam));
        return 0;
    case WM_CAPTURE_POINTER:
        capturePointerForVideoWindow();
        return 0;
    case WM_CAPTURE_EVENT:
        // The event alone is not enough: the text appears only when the engine reports a loss of
        // sound input.
        if (editorEngine().takeSoundInputLoss())
            showStatusText(shell_text::kSoundInputLost);
        return 0;
    case WM_SOUND_INPUT_FAILED:
        showStatusText(shell_text::kSoundInputUnavailable);
        return 0;
    default:
        return 0;
    }
}
