// The output frame size of each orientation and the orientation panel's flips and rotation.
#include "engine/orientation.h"

#include <array>

namespace {

// Indexed by the current mode: horizontal flip, vertical flip, 90° rotation.
constexpr std::array<std::array<std::int32_t, 3>, 8> kChanges{{
    {1, 2, 3},
    {0, 5, 4},
    {5, 0, 7},
    {7, 4, 5},
    {6, 3, 2},
    {2, 1, 6},
    {4, 7, 0},
    {3, 6, 1},
}};

} // namespace

FrameSize outputFrameSize(std::int32_t mode, bool signature, std::int32_t videoWidth,
                          std::int32_t videoHeight)
{
    if (!isTransposedOrientation(mode))
        return {videoWidth, videoHeight};
    if (!signature)
        return {videoHeight, videoWidth};
    return {videoHeight - kSignatureRows, videoWidth + kSignatureRows};
}

std::int32_t changedOrientation(std::int32_t mode, OrientationChange change)
{
    if (mode < 0 || mode >= static_cast<std::int32_t>(kChanges.size()))
        return mode;
    return kChanges[static_cast<std::size_t>(mode)][static_cast<std::size_t>(change)];
}
