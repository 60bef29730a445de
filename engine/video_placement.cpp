// Letterboxing the output frame into a window.
#include "engine/video_placement.h"

// Starts with the whole client area, then narrows it for a portrait frame or lowers it for a
// landscape one, splitting the spare space evenly.
PicturePlacement letterboxPlacement(std::int32_t clientWidth, std::int32_t clientHeight,
                                    std::int32_t frameWidth, std::int32_t frameHeight)
{
    const auto cw = static_cast<float>(clientWidth);
    const auto ch = static_cast<float>(clientHeight);
    const auto fw = static_cast<float>(frameWidth);
    const auto fh = static_cast<float>(frameHeight);

    PicturePlacement p;
    p.frameHeight = fh;
    p.frameWidth = fw;
    p.width = cw;
    p.height = ch;
    if (frameWidth <= 0 || frameHeight <= 0)
        return p;
    if (frameHeight > frameWidth) {
        // A 480 × 640 frame in an 800 × 600 client gets width 0.75 × 600 = 450 and left (800 -
        // 450) × 0.5 = 175.
        p.width = fw / fh * ch;
        p.left = (cw - p.width) * 0.5f;
    } else if (frameHeight < frameWidth) {
        p.height = cw / (fw / fh);
        p.top = (ch - p.height) * 0.5f;
    }
    return p;
}
