// The names of the audio input devices, read from the device enumerator's property bags.
#include "sequences/sound_devices.h"

#include "platform/graph/device_interfaces.h"
#include "platform/graph/property_bag_text.h"

#include <QString>

namespace {

// The name cut to its first kAudioDeviceNameChars characters, never inside a character.
std::string shortened(const std::string &name)
{
    const QString text = QString::fromStdString(name);
    if (static_cast<std::size_t>(text.size()) <= kAudioDeviceNameChars)
        return name;
    qsizetype cut = static_cast<qsizetype>(kAudioDeviceNameChars);
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut).toStdString();
}

} // namespace

ComPtr<IEnumMoniker> audioInputDeviceEntries()
{
    return platform::categoryEntries(CLSID_AudioInputDeviceCategory);
}

void EnumerateAudioDevices(AudioDeviceNames &names, std::int32_t &count)
{
    const ComPtr<IEnumMoniker> entries = audioInputDeviceEntries();
    if (!entries)
        return;
    ComPtr<IMoniker> moniker;
    while (count < kMaxAudioDevices && entries->Next(1, moniker.put(), nullptr) == S_OK) {
        const ComPtr<IPropertyBag> bag = platform::entryProperties(*moniker);
        if (!bag)
            continue;
        std::string &name = names[static_cast<std::size_t>(count)];
        ++count;
        name.clear();
        if (platform::readTextProperty(*bag, u"FriendlyName", name))
            name = shortened(name);
    }
}
