// Audio device choice from the menu.
#include "app/audio_device_menu.h"

#include "app/main_menu.h"
#include "app/shell_state.h"
#include "engine/editor_engine.h"
#include "sequences/sound_devices.h"

#include <vector>

void FillAudioDeviceMenu(MainMenu &menu)
{
    AudioDeviceNames names;
    std::int32_t count = 0;
    EnumerateAudioDevices(names, count);
    menu.setAudioDeviceItems(std::vector<std::string>(names.begin(), names.begin() + count), 0);
}

void fillAudioDeviceMenuOnce()
{
    ShellState &state = shellState();
    if (state.audioMenuFilled)
        return;
    state.audioMenuFilled = true;
    if (MainMenu *menu = shellWindows().menu)
        FillAudioDeviceMenu(*menu);
}

void SelectAudioDevice(int index)
{
    EditorEngine &engine = editorEngine();
    if (index == engine.audioDeviceIndex)
        return;
    // One item at a time carries the mark, so checking the new one clears the old one's.
    if (MainMenu *menu = shellWindows().menu)
        menu->checkAudioDeviceItem(index);
    engine.audioDeviceIndex = index;
}

void selectAudioDeviceCommand(int index) { SelectAudioDevice(index); }
