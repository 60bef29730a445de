// The hook through which the compressor categories' monikers make their compressor filters.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/ffmpeg/encoder_catalogue.h"

namespace platform {

// Makes a new compressor filter for `encoder` and asks it for `iid` (`out` is never null;
// leave it null on failure).
using CompressorFilterFactory = HRESULT (*)(const EncoderEntry &encoder, REFIID iid, void **out);

// Replaces the factory; the layer's compressor filters (makeCompressorFilter) are installed from
// the start, and null removes any. For tests; thread-safe.
void setCompressorFilterFactory(CompressorFilterFactory factory);

// What IMoniker::BindToObject of a compressor entry calls. E_POINTER for a null `out`;
// E_NOTIMPL while no factory is installed; otherwise the factory's answer.
HRESULT createCompressorFilter(const EncoderEntry &encoder, REFIID iid, void **out);

} // namespace platform
