// What a multiplexer's input pin asks of the compressor connected to it: the layer's own
// interface on the multiplexer's input pins, found by the compressor through QueryInterface on
// the pin its output is connected to.
#pragma once

#include "platform/com/unknown.h"

// {B7E3A915-2C4D-4E8F-9B60-1D5A7C3E8F24}: a layer-private identifier.
inline constexpr IID IID_IMuxStreamNeeds = {
    0xB7E3A915, 0x2C4D, 0x4E8F, {0x9B, 0x60, 0x1D, 0x5A, 0x7C, 0x3E, 0x8F, 0x24}};

// Offered by every input pin of the multiplexer. Any thread; the answer may change only while
// the multiplexer is stopped, so a compressor reads it when it leaves Stopped.
struct IMuxStreamNeeds : IUnknown {
    // True when the container takes the codec's headers once, in the stream's extradata (MP4,
    // Matroska: AV_CODEC_FLAG_GLOBAL_HEADER), false when they travel in the stream (AVI).
    virtual bool wantsGlobalHeader() = 0;

protected:
    ~IMuxStreamNeeds() = default;
};
