// The read-only property bag of one device entry.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/graph/device_interfaces.h"

namespace platform {

// One text property of a device entry: its name and its value, both UTF-8.
struct DeviceProperty {
    std::string name;
    std::string value;
};

// A bag over a copy of `properties`, handed out with one reference through `iid`
// (IID_IUnknown or IID_IPropertyBag). E_OUTOFMEMORY, or E_NOINTERFACE for another `iid`;
// `*out` is null on every failure. Read may be called from any thread.
HRESULT createPropertyBag(std::vector<DeviceProperty> properties, REFIID iid, void **out);

} // namespace platform
