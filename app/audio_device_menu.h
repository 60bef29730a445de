// The Audio Device menu: one item per audio input device.
#pragma once

class MainMenu;

// Builds the menu's items from the audio input devices: the placeholder item goes, one item
// per device name follows (commands 10001 upwards), and the first carries the check mark. A
// device list that cannot be read leaves the menu without items. User-interface thread.
void FillAudioDeviceMenu(MainMenu &menu);

// Fills the main window's menu the first time it is called in a run; later calls do nothing.
void fillAudioDeviceMenuOnce();

// Moves the check mark to item `index` (command 10001 + index) and makes that device the one
// the next recording uses; choosing the device already chosen changes nothing.
void SelectAudioDevice(int index);

// The command of the menu item for device number `index`.
void selectAudioDeviceCommand(int index);
