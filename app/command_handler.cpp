// The command table: conditions tested in order, then the action.
#include "app/command_handler.h"

#include "app/audio_device_menu.h"
#include "app/control_ids.h"
#include "app/exit_procedure.h"
#include "app/open_video.h"
#include "app/project_commands.h"
#include "app/recording_commands.h"
#include "app/sequence_list_panel.h"
#include "app/shell_commands.h"
#include "app/shell_labels.h"
#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "app/video_source_errors.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"

namespace {

// Play, Pause, Stop and the two frame steps share this test: a video has to be open and recording
// must not be paused.
bool playerCommandAllowed() { return shellState().videoOpened && !shellState().recordingPaused; }

void stopCommand()
{
    EditorEngine &engine = editorEngine();
    // The cast drops any fraction, so an output rate of 29.97 would become 29 for the engine, the
    // label and the slider alike.
    const auto rate = static_cast<std::int32_t>(engine.outputFps);
    engine.setFrameRate(rate);
    setSliderPanelNumber(IDC_FRAME_RATE_LABEL, rate);
    setSliderPanelNumber(IDC_POSITION_LABEL, 0);
    setFrameRateSliderPosition(rate);
    setStateLine(shell_text::kStateStop);
    engine.stop();
}

} // namespace

// Device ids are taken first and the rest go through one switch. A case with a condition tests it
// here before acting; a case without one calls its command at once.
void handleCommand(int id, LPARAM parameter, bool fromAccelerator)
{
    EditorEngine &engine = editorEngine();
    ShellState &state = shellState();

    // The offset from the first id is the device index: with 10001 as the first id, command 10003
    // picks device 2.
    if (id >= ID_AUDIO_DEVICE_FIRST && id <= ID_AUDIO_DEVICE_LAST) {
        selectAudioDeviceCommand(id - ID_AUDIO_DEVICE_FIRST);
        return;
    }

    switch (id) {
    case ID_OPEN:
        // The result replaces the flag each time, so a false return makes playerCommandAllowed()
        // refuse the player commands even if they were allowed before.
        state.videoOpened = openVideoCommand();
        break;
    case ID_NEW_SEQUENCE:
        newSequenceCommand();
        break;
    case ID_SAVE:
        saveCommand();
        break;
    case ID_SAVE_PROJECT:
        saveProjectCommand();
        break;
    case ID_OPEN_PROJECT:
        openProjectCommand();
        break;
    case ID_EXIT:
        // The error is reported before exitProcedure(), which can still return with the window
        // open when the user cancels.
        reportVideoSourceError(static_cast<int>(parameter));
        exitProcedure();
        break;
    case ID_FPS_CONFIG:
        outputFrameRateCommand();
        break;
    case ID_HELP_TOPICS:
        helpCommand();
        break;
    case ID_ABOUT:
        aboutCommand();
        break;
    case ID_PLAY:
        if (playerCommandAllowed()) {
            setStateLine(shell_text::kStateRun);
            engine.play();
        }
        break;
    case ID_PAUSE:
        if (playerCommandAllowed()) {
            setStateLine(shell_text::kStatePause);
            engine.pause();
        }
        break;
    case ID_STOP:
        if (playerCommandAllowed())
            stopCommand();
        break;
    case ID_FRAME_BACK:
        if (playerCommandAllowed()) {
            setStateLine(shell_text::kStatePause);
            engine.stepBack();
        }
        break;
    case ID_FRAME_AHEAD:
        if (playerCommandAllowed()) {
            setStateLine(shell_text::kStatePause);
            engine.stepForward();
        }
        break;
    case ID_PLAY_SEQUENCES:
        playSequencesCommand();
        break;
    case ID_DELETE_SEQUENCES:
        deleteSelectedSequencesCommand();
        break;
    case ID_DELETE_KEY:
        // The key's command is ignored during a recording, while ID_DELETE_SEQUENCES goes straight
        // to the same function.
        if (!state.recording)
            deleteSelectedSequencesCommand();
        break;
    case ID_SEQUENCE_UP:
        moveSelectedSequenceUpCommand();
        break;
    case ID_SEQUENCE_DOWN:
        moveSelectedSequenceDownCommand();
        break;
    case ID_RECORDING_PAUSE:
        // Only a running recording is required, so the command is still carried out while
        // recordingPaused is set, unlike ID_IMAGE_PAUSE below.
        if (state.recording)
            recordingPauseCommand();
        break;
    case ID_IMAGE_PAUSE:
        if (!state.recordingPaused && state.recording)
            imagePauseCommand();
        break;
    case ID_TERMINATE:
        // During a recording either source of this command ends it. Otherwise the Space key does
        // nothing and only the playback loop's message changes the state line.
        if (state.recording)
            endRecordingCommand();
        else if (!fromAccelerator)
            // The video ran past its last frame: the player has stopped and rewinds, as on Stop.
            setStateLine(shell_text::kStateStop);
        break;
    default:
        // Keys D, X and Z, and anything unknown, do nothing.
        break;
    }
}
