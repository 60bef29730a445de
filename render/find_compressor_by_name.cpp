// FindCompressorByName: walks a compressor category, binding each entry, until a name matches.
#include "render/find_compressor_by_name.h"

#include <string>

#include "platform/com/class_registry.h"
#include "platform/graph/device_interfaces.h"

namespace {

// Room the compressor lists give a name: 79 bytes and the terminator.
constexpr std::size_t kNameBytes = 80;

// The entry's "FriendlyName" as the lists store it, or false when the bag has none or the name
// does not fit: a name cut short could match a different, shorter one.
bool readFriendlyName(IPropertyBag &bag, std::string &name)
{
    VARIANT value;
    VariantInit(&value);
    const HRESULT hr = bag.Read(u"FriendlyName", &value, nullptr);
    bool ok = false;
    if (SUCCEEDED(hr) && value.vt == VT_BSTR) {
        name = platform::utf8FromBstr(value.bstrVal);
        ok = name.size() < kNameBytes;
    }
    VariantClear(&value);
    return ok;
}

} // namespace

ComPtr<IBaseFilter> FindCompressorByName(REFCLSID category, std::string_view name)
{
    ComPtr<IEnumMoniker> entries;
    {
        ComPtr<ICreateDevEnum> deviceEnum;
        if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                    reinterpret_cast<void **>(deviceEnum.put()))))
            return {};
        // Anything but S_OK is an empty or unknown category (S_FALSE comes with no enumerator).
        if (deviceEnum->CreateClassEnumerator(category, entries.put(), 0) != S_OK || !entries)
            return {};
    }

    entries->Reset();
    ComPtr<IBaseFilter> candidate;
    ComPtr<IMoniker> moniker;
    while (entries->Next(1, moniker.put(), nullptr) == S_OK && moniker) {
        // Binding comes first and replaces the candidate whatever its outcome: the last
        // entry's filter is the answer for a name that matches none.
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(candidate.put()));

        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                          reinterpret_cast<void **>(bag.put()))) ||
            !bag)
            continue;
        std::string friendlyName;
        if (readFriendlyName(*bag, friendlyName) && friendlyName == name)
            return candidate;
    }
    return candidate;
}
