// An IStream over a growable block of memory, for saving and loading settings in memory.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/graph/persist_stream.h"

namespace platform {

// A new, empty stream positioned at 0 (empty ComPtr when memory runs out). Writes past the end
// grow it; Clone shares the bytes and copies the position, as the published memory stream does.
// Thread-safe: one lock per shared byte block guards the bytes and every clone's position.
// Commit and Revert do nothing (there is no transaction); LockRegion and UnlockRegion answer
// STG_E_INVALIDFUNCTION.
ComPtr<IStream> createMemoryStream();

// A stream holding a copy of `bytes`, positioned at 0.
ComPtr<IStream> createMemoryStream(const std::vector<std::byte> &bytes);

// The bytes of a stream made by createMemoryStream (whatever its position); empty for any other
// stream.
std::vector<std::byte> memoryStreamBytes(IStream *stream);

} // namespace platform
