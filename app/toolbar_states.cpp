// Groups of toolbar buttons switched together.
#include "app/toolbar_states.h"

#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "platform/ui/tool_bar.h"

namespace {
// Shared by all the setters below. A toolbar pointer that is still null makes the call do nothing,
// and the requested state isn't remembered for later.
void setButtons(platform::ToolBar *toolbar, std::initializer_list<int> commands, bool enabled)
{
    if (toolbar == nullptr)
        return;
    for (int command : commands)
        toolbar->setButtonEnabled(command, enabled);
}
} // namespace

void setPlayerToolbarEnabled(bool enabled)
{
    setButtons(shellWindows().playerToolbar, {ID_PLAY, ID_STOP, ID_PAUSE, ID_FRAME_AHEAD, ID_FRAME_BACK},
               enabled);
}

// The group includes ID_NEW_SEQUENCE, which setNewSequenceButtonEnabled also switches. The last
// call wins, so to leave only that button enabled, disable the group first and then enable the
// button.
void setSequenceToolbarEnabled(bool enabled)
{
    setButtons(
        shellWindows().sequenceToolbar,
        {ID_NEW_SEQUENCE, ID_DELETE_SEQUENCES, ID_PLAY_SEQUENCES, ID_SAVE, ID_SEQUENCE_UP, ID_SEQUENCE_DOWN},
        enabled);
}

void setOpenButtonEnabled(bool enabled) { setButtons(shellWindows().fileToolbar, {ID_OPEN}, enabled); }

void setNewSequenceButtonEnabled(bool enabled)
{
    setButtons(shellWindows().sequenceToolbar, {ID_NEW_SEQUENCE}, enabled);
}
