// The pointer pictures a sequence can carry: the eight choices, their colour pictures and
// masks as the engine's 32 x 32 pixel buffers.
#pragma once

#include "engine/pixel_buffer.h"

#include <array>
#include <cstdint>

// Colour bitmap ids of the pointer choices, in the order the new-sequence dialog lists them;
// item 0 is the default.
inline constexpr std::array<std::int32_t, 8> kPointerChoices{130, 138, 137, 132, 140, 127, 141, 124};

// A choice's cursorId is its colour bitmap id + kCursorIdOffset; its mask's bitmap id is the
// colour bitmap id + kMaskIdOffset (so cursorId - 10000).
inline constexpr std::int32_t kCursorIdOffset = 20000;
inline constexpr std::int32_t kMaskIdOffset = 10000;

// Side of a pointer picture in pixels.
inline constexpr std::int32_t kPointerSide = 32;

// The colour picture of a pointer: 32 x 32 pixel words 0x00RRGGBB, rows bottom-up, black
// (0) wherever the pointer is transparent, so that it can be combined with OR over a frame
// its mask has cleared. Empty when the bitmap resource does not exist or is not 32 x 32.
// Any thread (the resources are compiled into the program).
PixelBuffer loadPointerPicture(std::int32_t bitmapId);

// The mask of a pointer: 32 x 32 words, rows bottom-up, white (0x00FFFFFF) where the frame
// shows through and black (0) under the pointer, to be combined with AND first. The resource
// is read as two colours: a pixel lighter than mid-grey is white. Empty when the bitmap
// resource does not exist or is not 32 x 32. Any thread.
PixelBuffer loadPointerMask(std::int32_t maskBitmapId);
