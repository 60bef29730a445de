// The pointer position of each recorded output frame, and the cursor pictures' hot spots.
#include "engine/editor_engine.h"

#include <array>

namespace {

struct HotSpot {
    std::int32_t cursorId;
    std::int32_t x;
    std::int32_t y;
};

// Picture 20127 has no hot spot of its own: choosing it keeps the previous sequence's.
// 32515 is the platform's cross pointer, known to the table though no dialog offers it.
constexpr std::array<HotSpot, 8> kHotSpots{{
    {20130, 12, 1},
    {20138, 30, 12},
    {20137, 1, 19},
    {20132, 0, 1},
    {20140, 0, 1},
    {20141, 16, 16},
    {20124, 2, 3},
    {32515, 16, 16},
}};

} // namespace

void EditorEngine::recordCursor()
{
    // TODO(pointer capture): map the pointer's position in videoWindow through placement to
    // output-frame pixels and append it, or (0, 0) outside the picture, to
    // recordingSequence's cursor track.
}

void EditorEngine::setCursorHotSpot(std::int32_t cursorId)
{
    for (const HotSpot &spot : kHotSpots) {
        if (spot.cursorId == cursorId) {
            cursorHotX = spot.x;
            cursorHotY = spot.y;
            return;
        }
    }
}
