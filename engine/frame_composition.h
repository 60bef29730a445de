// Composing a decoded video frame into an output frame: one of the eight orientations, then
// the signature strip over the bottom rows. No allocation; any thread that owns both buffers.
#pragma once

#include "engine/orientation.h"
#include "engine/pixel_buffer.h"

#include <cstdint>

// A decoded picture: width × height pixels of 32 bits (bytes B, G, R, X), rows top-down,
// pitchBytes apart (a row may carry extra bytes after its pixels).
struct SourceFrame {
    const std::uint8_t *bits = nullptr;
    std::int32_t pitchBytes = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// An output frame: width × height packed 32-bit pixels, rows bottom-up (memory row 0 is the
// picture's bottom line).
struct OutputFrame {
    std::uint32_t *bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Fills the output's picture rows (all but the bottom 16 when `signature` is on) from the
// source by the formula of `orientation` (see engine/orientation.h), then, when `signature`
// is on and `signatureBits` is given, copies the strip (output.width × 16 pixels, bottom-up)
// onto the bottom rows, cut to the output's height. Modes 0 and 2 copy whole rows, the others
// move one pixel at a time. A mode outside 0 to 7 leaves the picture rows as they were.
//
// The output must have the size outputFrameSize gives for the source, the mode and the
// signature; for any other size (or a null buffer, or a pitch shorter than a row) nothing is
// written and the result is false, so a mismatched shape can never read or write outside the
// two pictures.
bool composeOrientedFrame(const SourceFrame &source, std::int32_t orientation, bool signature,
                          const std::uint32_t *signatureBits, const OutputFrame &output);

// Makes `buffer` hold width × height pixels, all 0 (black): once per open, never per frame.
// False, with the buffer emptied, for a size without pixels, one whose bytes do not fit an
// int32 (the limit of the platform's bitmaps), or when the memory cannot be had.
bool allocateFrame(PixelBuffer &buffer, std::int32_t width, std::int32_t height);
