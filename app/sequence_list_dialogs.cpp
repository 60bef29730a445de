// The program's own way into the dialogs the sequence list opens.
#include "app/sequence_list_dialogs.h"

#include "app/shell_state.h"
#include "engine/editor_engine.h"
#include "platform/window/message_window.h"
#include "sequences/sequence_text.h"
#include "sequences/sequence_title_dialog.h"

namespace {

SequenceListDialogs programDialogs()
{
    SequenceListDialogs dialogs;
    dialogs.fontDialog = [](FontChoice &choice) { chooseTitleFont(shellWindows().mainWindow, choice); };
    dialogs.sequenceTitleDialog = [](std::int32_t position) {
        return showSequenceTitleDialog(editorEngine(), shellWindows().mainWindow, position);
    };
    dialogs.sequencePlaybackWindow = [](std::int32_t rowCount) {
        // TODO(sequence playback window): show SequencePlaybackWindow modally with `rowCount`.
        // Until it exists nothing is shown, and modalBusy is cleared here as its Close would.
        (void)rowCount;
        shellState().modalBusy = false;
    };
    return dialogs;
}

} // namespace

SequenceListDialogs &sequenceListDialogs()
{
    static SequenceListDialogs dialogs = programDialogs();
    return dialogs;
}

void resetSequenceListDialogs() { sequenceListDialogs() = programDialogs(); }
