// The two kinds of compressor filter, made by makeCompressorFilter: each with one reference,
// or null when memory runs out.
#pragma once

#include "platform/media/compressor_filter.h"

namespace platform {

CompressorFilter *newVideoCompressorFilter(const EncoderEntry &encoder);
CompressorFilter *newAudioCompressorFilter(const EncoderEntry &encoder);

} // namespace platform
