// The program's own way into the dialogs the sequence list opens.
#include "app/sequence_list_dialogs.h"

#include "app/shell_state.h"
#include "engine/editor_engine.h"
#include "engine/sequence_playback_window.h"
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
    dialogs.sequencePlaybackWindow = [](std::int32_t /*rowCount*/) {
        // The play list was collected before the replay started; the window needs only the
        // shell's main window and modalBusy, which its Close clears.
        SequencePlaybackShell shell;
        shell.mainWindow = shellWindows().mainWindow;
        shell.clearModalBusy = [] { shellState().modalBusy = false; };
        showSequencePlaybackWindow(editorEngine(), shell);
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
