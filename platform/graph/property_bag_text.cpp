// The text properties of device entries, read through self-freeing variants.
#include "platform/graph/property_bag_text.h"

#include "platform/com/class_registry.h"

namespace platform {

// Succeeds only for a string: a property the bag hands over as another type counts as absent, like
// one it does not have.
bool readTextProperty(IPropertyBag &bag, LPCOLESTR name, std::string &text)
{
    ScopedVariant value;
    if (FAILED(bag.Read(name, value.put(), nullptr)) || value.get().vt != VT_BSTR)
        return false;
    // The characters are converted into the caller's own string before the variant frees the BSTR
    // on return.
    text = utf8FromBstr(value.get().bstrVal);
    return true;
}

ComPtr<IPropertyBag> entryProperties(IMoniker &entry)
{
    ComPtr<IPropertyBag> bag;
    // A failed bind is turned into an empty pointer, so callers such as readFriendlyName only test
    // the pointer and never see the HRESULT.
    if (FAILED(entry.BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(bag.put()))))
        bag = nullptr;
    return bag;
}

bool readFriendlyName(IMoniker &entry, std::string &name)
{
    const ComPtr<IPropertyBag> bag = entryProperties(entry);
    // Without a bag the test stops here, before the pointer is dereferenced.
    return bag && readTextProperty(*bag, u"FriendlyName", name);
}

ComPtr<IEnumMoniker> categoryEntries(REFCLSID category)
{
    ComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void **>(devices.put()))) ||
        !devices)
        return {};
    ComPtr<IEnumMoniker> entries;
    // Anything but S_OK is an empty or unknown category (S_FALSE comes with no enumerator).
    if (devices->CreateClassEnumerator(category, entries.put(), 0) != S_OK || !entries)
        return {};
    entries->Reset();
    return entries;
}

} // namespace platform
