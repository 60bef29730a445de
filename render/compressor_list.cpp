// FillCompressorList: walks a compressor category's monikers and lists the names worth offering.
#include "render/compressor_list.h"

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/device_interfaces.h"
#include "platform/graph/property_bag_text.h"

#include <QComboBox>
#include <QString>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Compressors that are never offered, whichever category lists them; compared whole and
// case-sensitively, in this order.
constexpr std::string_view kExcludedNames[] = {
    "WMVideo Encoder DMO",
    "WMAudio Encoder DMO",
    "IAC2",
    "Voxware v1.1.8 Bitstream-Mode Codecs",
    "Lernout & Hauspie SBC 16kbit/s",
    "Lernout & Hauspie SBC 8kbit/s",
    "Lernout & Hauspie SBC 12kbit/s",
    "Voxware MetaVoice",
    "Voxware MetaSound",
    "ACELP.net",
    "Windows Media Audio V1",
    "MSScreen encoder DMO",
    "Voxware v1.1.6/1.1.8 File-Mode Codecs",
};

// A list opens on one of these when the category has it.
constexpr std::string_view kPreferredNames[] = {
    "Indeo\u00ae video 5.10 Compression Filter",
    "MPEG Layer-3",
};

bool isOneOf(std::string_view name, const auto &names)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

} // namespace

CompressorNameTable &videoCompressorNames()
{
    static CompressorNameTable names{};
    return names;
}

CompressorNameTable &audioCompressorNames()
{
    static CompressorNameTable names{};
    return names;
}

std::string_view compressorTableName(const CompressorNameTable &names, int row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= names.size())
        return {};
    return std::string_view(names[static_cast<std::size_t>(row)].data());
}

bool FillCompressorList(REFCLSID category, QComboBox *list, CompressorNameTable &names, int &defaultIndex)
{
    const ComPtr<IEnumMoniker> entries = platform::categoryEntries(category);
    if (!entries)
        return false;
    int count = 0;
    ComPtr<IMoniker> moniker;
    while (entries->Next(1, moniker.put(), nullptr) == S_OK && moniker) {
        std::string name;
        if (!platform::readFriendlyName(*moniker, name))
            continue;
        // A name cut to fit its row would pick a different compressor when it is looked up
        // again, so it is not offered; neither is a name beyond the table's last row.
        if (name.size() >= kCompressorTableRowBytes || isOneOf(name, kExcludedNames))
            continue;
        if (list == nullptr || static_cast<std::size_t>(list->count()) >= names.size())
            continue;
        if (isOneOf(name, kPreferredNames))
            defaultIndex = count;
        list->insertItem(list->count(), QString::fromStdString(name));
        const int row = list->count() - 1;
        std::array<char, kCompressorTableRowBytes> &slot = names[static_cast<std::size_t>(row)];
        slot.fill('\0');
        std::memcpy(slot.data(), name.data(), name.size());
        ++count;
    }
    return true;
}
