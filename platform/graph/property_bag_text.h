// Reading the text properties of device entries: a VARIANT that frees itself, an entry's
// "FriendlyName", and the entries of one device category.
#pragma once

#include <string>

#include "platform/com/com_ptr.h"
#include "platform/graph/device_interfaces.h"

namespace platform {

// A VARIANT that starts empty and frees what it holds (VariantClear) when it goes.
class ScopedVariant {
public:
    ScopedVariant() { VariantInit(&value_); }
    ~ScopedVariant() { VariantClear(&value_); }
    ScopedVariant(const ScopedVariant &) = delete;
    ScopedVariant &operator=(const ScopedVariant &) = delete;

    // The slot for IPropertyBag::Read; what it held is freed first.
    VARIANT *put()
    {
        VariantClear(&value_);
        return &value_;
    }
    const VARIANT &get() const { return value_; }

private:
    VARIANT value_;
};

// The property `name` of the bag as UTF-8 in `text`: true when the bag has it as a string;
// `text` is left alone otherwise. Any thread the bag may be read on.
bool readTextProperty(IPropertyBag &bag, LPCOLESTR name, std::string &text);

// The entry's property bag, or none when it cannot be opened.
ComPtr<IPropertyBag> entryProperties(IMoniker &entry);

// The entry's "FriendlyName": true when its bag opens and holds the name as a string.
bool readFriendlyName(IMoniker &entry, std::string &name);

// The entries of the device category, reset to the first; none when the system device
// enumerator cannot be made or the category is empty or unknown (which the enumerator reports
// with no entry enumerator at all). Any thread.
ComPtr<IEnumMoniker> categoryEntries(REFCLSID category);

} // namespace platform
