// FindCompressorByName: a compressor category's entry chosen by its friendly name, as a filter.
// Shared by the editor and the converter; it uses nothing but the platform layer.
#pragma once

#include <string_view>

#include "platform/com/com_ptr.h"
#include "platform/graph/filter_interfaces.h"

// The filter of the entry of `category` (CLSID_VideoCompressorCategory or
// CLSID_AudioCompressorCategory) whose friendly name, in the 8-bit code page (UTF-8 here), is
// exactly `name` (case-sensitive). Each entry is bound to its filter before its name is read,
// so when no name matches, the filter of the last entry is returned; that filter is none when
// the last entry could not be bound. None when the device enumerator cannot be created or the
// category is unknown or empty. The result holds one reference of the caller's. Reports nothing;
// any thread. Filters bound for entries that were passed over are released before it returns.
ComPtr<IBaseFilter> FindCompressorByName(REFCLSID category, std::string_view name);
