// Panel initialisation: list columns, the player toolbar and the audio device menu.
#include "app/panel_setup.h"

#include "app/audio_device_menu.h"
#include "app/main_menu.h"
#include "app/sequence_list_panel.h"
#include "app/shell_state.h"
#include "app/toolbar_states.h"
#include "engine/command_ids.h"
#include "platform/com/class_registry.h"
#include "platform/window/message_window.h"

// Puts a panel and the shell into their state before a video is open: list columns set up, player
// toolbar and New Sequence greyed. It runs for each panel, so its steps must bear repetition.
void panelSetUp(HWND panel)
{
    CoInitialize(nullptr);
    if (platform::MessageWindow *window = platform::messageWindow(panel))
        setUpSequenceListColumns(window);
    setPlayerToolbarEnabled(false);
    if (MainMenu *menu = shellWindows().menu)
        menu->setItemEnabled(ID_NEW_SEQUENCE, false);
    fillAudioDeviceMenuOnce();
}
