// The device categories the system device enumerator knows, and where their entries come from.
#include "platform/graph/device_enumerator.h"

#include "platform/audio/audio_capture_devices.h"

namespace platform {
namespace {

std::vector<DeviceEntry> audioInputDeviceEntries()
{
    // Qt Multimedia stays inside platform/audio, which lists the devices.
    return audioCaptureDeviceEntries();
}

} // namespace

std::span<const DeviceCategoryEntry> builtInDeviceCategories()
{
    static constexpr DeviceCategoryEntry kCategories[] = {
        {CLSID_VideoCompressorCategory, &videoCompressorEntries},
        {CLSID_AudioCompressorCategory, &audioCompressorEntries},
        {CLSID_AudioInputDeviceCategory, &audioInputDeviceEntries},
    };
    return kCategories;
}

} // namespace platform
