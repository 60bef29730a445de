// The names of the audio input devices, for the Audio Device menu.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/com/com_ptr.h"

// The menu holds at most this many devices (its command range is 10001 to 10010); later ones
// are left out.
inline constexpr std::int32_t kMaxAudioDevices = 10;
// A name longer than this many characters is shortened to it.
inline constexpr std::size_t kAudioDeviceNameChars = 49;

using AudioDeviceNames = std::array<std::string, kMaxAudioDevices>;

struct IEnumMoniker;

// The audio input device category's entries, reset to the first; none when the device
// enumerator cannot be made or the category is empty (which the enumerator reports with no
// entry enumerator at all). Any thread.
ComPtr<IEnumMoniker> audioInputDeviceEntries();

// Fills `names` with the UTF-8 names ("FriendlyName") of the audio input devices in the
// platform's enumeration order and sets `count` to how many it stored; a device whose
// properties open but whose name cannot be read keeps its place with an empty name. Nothing
// is stored when the device enumerator or the category's enumerator cannot be made (an empty
// category has none). `count` is not reset first: pass 0. User-interface thread.
void EnumerateAudioDevices(AudioDeviceNames &names, std::int32_t &count);
