// The names of the audio input devices, read from the device enumerator's property bags.
#include "sequences/sound_devices.h"

#include "platform/com/class_registry.h"
#include "platform/graph/device_interfaces.h"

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

IEnumMoniker *audioInputDeviceEntries()
{
    void *raw = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                &raw)))
        return nullptr;
    auto *devices = static_cast<ICreateDevEnum *>(raw);
    IEnumMoniker *entries = nullptr;
    const HRESULT created = devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &entries, 0);
    devices->Release();
    if (created != S_OK || entries == nullptr)
        return nullptr;
    entries->Reset();
    return entries;
}

void EnumerateAudioDevices(AudioDeviceNames &names, std::int32_t &count)
{
    IEnumMoniker *entries = audioInputDeviceEntries();
    if (entries == nullptr)
        return;
    IMoniker *moniker = nullptr;
    while (count < kMaxAudioDevices && entries->Next(1, &moniker, nullptr) == S_OK) {
        void *bagRaw = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &bagRaw)) &&
            bagRaw != nullptr) {
            auto *bag = static_cast<IPropertyBag *>(bagRaw);
            std::string &name = names[static_cast<std::size_t>(count)];
            ++count;
            name.clear();
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(bag->Read(u"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR)
                name = shortened(platform::utf8FromBstr(value.bstrVal));
            VariantClear(&value);
            bag->Release();
        }
        moniker->Release();
    }
    entries->Release();
}
