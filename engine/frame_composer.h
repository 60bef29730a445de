// An output frame composed from a VideoReader's picture outside the engine's own fields: for
// tools (decode-bench) and any other reader that wants the editor's exact output frames.
#pragma once

#include "engine/pixel_buffer.h"
#include "engine/signature_strip.h"

#include <cstdint>
#include <string>

namespace platform {
class VideoReader;
}

// Owns one output frame and its signature strip, sized once by configure() and refilled by
// every compose() without allocating. One thread at a time.
class FrameComposer {
public:
    // Sizes the output frame for pictures of videoWidth × videoHeight by the orientation rule
    // (engine/orientation.h) and, when `signature` is on, draws the strip with `text`. False,
    // leaving the composer unconfigured, when that shape has no pixels (a turned picture with
    // the strip on a video of 16 rows or fewer) or is too large.
    bool configure(std::int32_t videoWidth, std::int32_t videoHeight, std::int32_t orientation,
                   bool signature, const std::string &text = kDefaultSignatureText);

    // Composes the reader's current picture (the one its last decodeNextFrame() delivered)
    // into frame(). False, leaving frame() as it was, when the composer is not configured for
    // the reader's picture size or the reader is not open.
    bool compose(platform::VideoReader &reader);

    // The output frame: width() × height() pixels, bottom-up, bytes B, G, R, X.
    const PixelBuffer &frame() const { return frame_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    const PixelBuffer &signatureStrip() const { return strip_; }

private:
    PixelBuffer frame_;
    PixelBuffer strip_;
    std::int32_t videoWidth_ = 0;
    std::int32_t videoHeight_ = 0;
    std::int32_t orientation_ = 0;
    bool signature_ = false;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};
