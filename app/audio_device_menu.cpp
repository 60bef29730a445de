// Audio device choice from the menu.
#include "app/audio_device_menu.h"

#include "app/shell_state.h"

void fillAudioDeviceMenuOnce()
{
    ShellState &state = shellState();
    if (state.audioMenuFilled)
        return;
    state.audioMenuFilled = true;
    // TODO(sound capture): enumerate the audio input devices and list them in the menu, the
    // first one checked; until then the menu keeps its empty placeholder item.
}

void selectAudioDeviceCommand(int index)
{
    // TODO(sound capture): make device `index` the recording device and check its item.
    (void)index;
}
