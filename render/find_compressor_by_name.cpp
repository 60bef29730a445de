// FindCompressorByName: walks a compressor category, binding each entry, until a name matches.
#include "render/find_compressor_by_name.h"

#include <string>

#include "platform/com/class_registry.h"
#include "platform/graph/device_interfaces.h"
#include "platform/graph/property_bag_text.h"

namespace {

// Room the compressor lists give a name: 79 bytes and the terminator.
constexpr std::size_t kNameBytes = 80;

// The entry's "FriendlyName" as the lists store it, or false when the bag has none or the name
// does not fit: a name cut short could match a different, shorter one.
bool readFriendlyName(IPropertyBag &bag, std::string &name)
{
    return platform::readTextProperty(bag, u"FriendlyName", name) && name.size() < kNameBytes;
}

} // namespace

ComPtr<IBaseFilter> FindCompressorByName(REFCLSID category, std::string_view name)
{
    const ComPtr<IEnumMoniker> entries = platform::categoryEntries(category);
    if (!entries)
        return {};
    ComPtr<IBaseFilter> candidate;
    ComPtr<IMoniker> moniker;
    while (entries->Next(1, moniker.put(), nullptr) == S_OK && moniker) {
        // Binding comes first and replaces the candidate whatever its outcome: the last
        // entry's filter is the answer for a name that matches none.
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(candidate.put()));

        const ComPtr<IPropertyBag> bag = platform::entryProperties(*moniker);
        if (!bag)
            continue;
        std::string friendlyName;
        if (readFriendlyName(*bag, friendlyName) && friendlyName == name)
            return candidate;
    }
    return candidate;
}
