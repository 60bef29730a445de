// The system device enumerator (CLSID_SystemDeviceEnum) and its table of device categories.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "platform/graph/device_interfaces.h"
#include "platform/graph/property_bag.h"

namespace platform {

// One entry of a category as its provider describes it.
struct DeviceEntry {
    // Read through the entry's property bag; every category gives "FriendlyName".
    std::vector<DeviceProperty> properties;
    // Makes the entry's object for IMoniker::BindToObject (`out` is never null; leave it null
    // on failure). Empty: the object cannot be made, BindToObject answers E_NOTIMPL.
    std::function<HRESULT(REFIID iid, void **out)> bindObject;
};

// Lists a category's entries at the moment CreateClassEnumerator is called, in the order the
// enumerator hands them out. Called without any lock of the enumerator, on the caller's
// thread; it must be callable from any thread.
using DeviceCategoryProvider = std::function<std::vector<DeviceEntry>()>;

struct DeviceCategoryEntry {
    CLSID category;
    std::vector<DeviceEntry> (*list)();
};

// Every category the enumerator knows, in one table (platform/registry/device_category_table.cpp):
// the one place a category's entries are wired in. A category absent from it is unknown.
std::span<const DeviceCategoryEntry> builtInDeviceCategories();

// The compressor categories: one entry per catalogue encoder of the kind
// (platform/ffmpeg/encoder_catalogue.h), in its order, "FriendlyName" its friendly name, its
// object made by createCompressorFilter (platform/graph/compressor_factory.h).
std::vector<DeviceEntry> videoCompressorEntries();
std::vector<DeviceEntry> audioCompressorEntries();

// Replaces the provider of one category (in the table or not) until clearDeviceCategoryOverrides;
// an empty provider makes the category unknown. For tests, and for a category whose entries
// come from a subsystem that starts later. Thread-safe; an enumeration under way keeps the
// entries it was given.
void overrideDeviceCategory(REFCLSID category, DeviceCategoryProvider provider);
void clearDeviceCategoryOverrides();

// The class table's creator for CLSID_SystemDeviceEnum: an ICreateDevEnum over the table
// above. Any thread.
HRESULT createSystemDeviceEnum(REFIID iid, void **out);

} // namespace platform
