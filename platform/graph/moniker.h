// The monikers and moniker enumerators of the system device enumerator's categories.
#pragma once

#include <memory>
#include <vector>

#include "platform/graph/device_enumerator.h"

namespace platform {

// A moniker for entry `index` of `entries` (which it keeps alive), with one reference.
// E_OUTOFMEMORY or E_INVALIDARG for an index outside the entries; `*out` null on failure.
HRESULT createDeviceMoniker(std::shared_ptr<const std::vector<DeviceEntry>> entries, std::size_t index,
                            IMoniker **out);

// An enumerator over `entries` from the first, with one reference. Its position is guarded by
// a lock of its own, so one enumerator may be shared between threads.
HRESULT createMonikerEnumerator(std::shared_ptr<const std::vector<DeviceEntry>> entries, IEnumMoniker **out);

} // namespace platform
