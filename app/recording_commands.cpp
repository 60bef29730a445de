// Recording commands.
#include "app/recording_commands.h"

#include "app/shell_labels.h"
#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "engine/editor_engine.h"

void newSequenceCommand()
{
    ShellState &state = shellState();
    EditorEngine &engine = editorEngine();
    setStateLine(shell_text::kStateStop);
    engine.pause();
    engine.holdPlayback();

    // TODO(recording commands): show the "New sequence config" dialog with a fresh settings
    // record and title font; on START start the recording, the sound capture and the display
    // graph, confine the pointer and post WM_CAPTURE_POINTER.
    if (!state.dialogAccepted)
        return;
}

void recordingPauseCommand()
{
    // TODO(recording commands): pause (at most once a second) or resume the recording.
}

void imagePauseCommand()
{
    // TODO(recording commands): pause or resume the picture during a recording.
}

void endRecordingCommand()
{
    // TODO(recording commands): end the recording and add its row to the sequence list.
}
