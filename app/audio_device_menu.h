// The Audio Device menu: one item per audio input device.
#pragma once

// Fills the menu with the devices the first time it is called in a run.
void fillAudioDeviceMenuOnce();

// The user chose device number `index` from the menu.
void selectAudioDeviceCommand(int index);
