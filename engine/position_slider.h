// Preparing the media-position slider for an opened video, by posted track bar messages.
#pragma once

#include "platform/window/message.h"

#include <cstdint>

// Posts to the slider: the range 1 to the last frame, frameCount - 1 (at least 1), with redraw,
// a tick mark every frame, and the position 0 with redraw. Positions are the frame numbers
// seekToFrame takes, so a last position of frameCount would name no frame. TBM_SETRANGE packs
// both ends into 16-bit halves, so a last frame past 65535 gets its range as
// TBM_SETRANGEMIN(redraw, 1) and TBM_SETRANGEMAX(redraw, last) instead, the full value in
// lParam (at most the largest int32, the slider's limit). Any thread; a slider that does not
// exist gets nothing.
void postPositionSliderRange(HWND slider, std::int64_t frameCount);
