// Preparing the media-position slider for an opened video, by posted track bar messages.
#pragma once

#include "platform/window/message.h"

#include <cstdint>

// Posts to the slider: the range 1 to frameCount with redraw, a tick mark every frame, and the
// position 0 with redraw. TBM_SETRANGE packs both ends into 16-bit halves, so a video of more
// than 65535 frames gets its range as TBM_SETRANGEMIN(redraw, 1) and TBM_SETRANGEMAX(redraw,
// frameCount) instead, the full value in lParam (at most the largest int32, the slider's
// limit). Any thread; a slider that does not exist gets nothing.
void postPositionSliderRange(HWND slider, std::int64_t frameCount);
