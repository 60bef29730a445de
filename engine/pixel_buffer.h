// Owned 32-bit pictures: the output frame, the signature strip, title cards and cursors.
#pragma once

#include <cstdint>
#include <vector>

// One 32-bit word per pixel, bytes B, G, R, X in memory (0x00RRGGBB as a word), rows
// bottom-up and packed: memory row 0 is the bottom line of the picture. The owner knows the
// width and height.
using PixelBuffer = std::vector<std::uint32_t>;
