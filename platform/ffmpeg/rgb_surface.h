// The video reader's 32-bit X8R8G8B8 frame buffer and the conversion that fills it.
#pragma once

#include "platform/com/hresult.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/sliced_scaler.h"

#include <cstdint>

namespace platform {

// A top-down buffer of width × height pixels, 4 bytes each in memory order B, G, R, X with
// X = 0xFF, rows `pitchBytes()` apart (pitch ≥ width × 4, a multiple of 64 for swscale's SIMD
// paths). Filled from decoded frames of any pixel format with libswscale, converting the way
// FFmpeg's own `format=bgra` filter does (the frame's colour matrix and range, bicubic), so
// that its bytes equal `ffmpeg -vf format=bgra` for opaque video.
// Not thread-safe: its owner serialises every call.
class RgbSurface {
public:
    // Allocates the buffer, filled with opaque black. Fails with E_OUTOFMEMORY; the caller has
    // already refused sizes that do not fit (see checkFrameSize in video_stream_facts.h).
    HRESULT allocate(int width, int height);
    void release();

    // Converts `frame` into the buffer. A frame of another size is scaled to the buffer's.
    // Fails with E_OUTOFMEMORY when no scaler can be built, leaving the previous picture, or
    // E_FAIL for a frame swscale refuses.
    HRESULT fill(const AVFrame &frame);

    const uint8_t *bits() const { return bits_.get(); }
    int32_t pitchBytes() const { return pitchBytes_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    bool prepareScaler(const AVFrame &frame);

    AvBufferPtr<uint8_t> bits_;
    int32_t pitchBytes_ = 0;
    int width_ = 0;
    int height_ = 0;

    // The scaler is built for one kind of source picture and kept while frames stay of that
    // kind, so the steady state allocates nothing.
    SlicedScaler scaler_;
};

} // namespace platform
