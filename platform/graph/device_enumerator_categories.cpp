// The device categories the system device enumerator knows, and where their entries come from.
#include "platform/graph/device_enumerator.h"

namespace platform {
namespace {

std::vector<DeviceEntry> audioInputDeviceEntries()
{
    // TODO(audio input devices): one entry per QMediaDevices::audioInputs() device, its
    // "FriendlyName" the device's description, bound to the capture filter. Until the capture
    // filter exists the category is empty, so CreateClassEnumerator answers S_FALSE.
    return {};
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
