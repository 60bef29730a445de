// Preparing the media-position slider for an opened video.
#include "engine/position_slider.h"

#include "platform/window/post_message.h"

#include <algorithm>
#include <limits>

namespace {

constexpr WPARAM kRedraw = 1;
constexpr std::int64_t kPackedRangeLimit = 0xFFFF;

} // namespace

void postPositionSliderRange(HWND slider, std::int64_t frameCount)
{
    // Positions are frame numbers from 0, so the last one is the last frame's.
    const std::int64_t last =
        std::clamp<std::int64_t>(frameCount - 1, 1, std::numeric_limits<std::int32_t>::max());
    if (last <= kPackedRangeLimit) {
        platform::postMessage(slider, TBM_SETRANGE, kRedraw, MAKELPARAM(1, static_cast<std::uint16_t>(last)));
    } else {
        platform::postMessage(slider, TBM_SETRANGEMIN, kRedraw, 1);
        platform::postMessage(slider, TBM_SETRANGEMAX, kRedraw, static_cast<LPARAM>(last));
    }
    platform::postMessage(slider, TBM_SETTICFREQ, 1, 0);
    platform::postMessage(slider, TBM_SETPOS, kRedraw, 0);
}
