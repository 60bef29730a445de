// Where a picture of the output frame's shape lies when letterboxed into a window.
#pragma once

#include <cstdint>

#include "engine/picture_placement.h"

// The output frame (frameWidth x frameHeight) fitted into a client area of clientWidth x
// clientHeight pixels, keeping its aspect ratio and centred: a portrait frame fills the height,
// a landscape frame the width, a square one the whole area. The arithmetic is in float32, as the
// pointer capture that reads the result expects; a frame of no size fills the area. Pure.
PicturePlacement letterboxPlacement(std::int32_t clientWidth, std::int32_t clientHeight,
                                    std::int32_t frameWidth, std::int32_t frameHeight);
