// A picture conversion (swscale) that cuts each picture into horizontal slices and converts them
// on several threads at once, for memory the caller owns on both sides. The pictures are the
// same as one thread makes; only the time differs.
#pragma once

#include "platform/com/hresult.h"
#include "platform/ffmpeg/av_handles.h"

#include <cstdint>

namespace platform {

struct PictureShape {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool fullRange = false; // luma 0-255 (JPEG) rather than 16-235; RGB formats are always full
    // A YUV source's matrix (BT.709, ...); unspecified for swscale's own, BT.601.
    AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;

    bool operator==(const PictureShape &) const = default;
};

// The most slices a conversion runs at once (threadsForThisMachine(kMaxConversionThreads)): past
// 8 the threads wait on memory more than they convert.
constexpr int kMaxConversionThreads = 8;

// A decoded frame's shape: its range tag decides; an untagged JPEG format (yuvj420p, ...) is full
// range, any other untagged one the video range.
PictureShape pictureShapeOf(const AVFrame &frame);

// One bicubic conversion (BT.601 unless the source names its matrix) and the two frames through which it sees
// the caller's memory, kept from picture to picture so that converting one allocates nothing of ours. Not
// thread-safe: one thread at a time (its own slice threads are swscale's).
class SlicedScaler {
public:
    SlicedScaler() = default;
    SlicedScaler(const SlicedScaler &) = delete;
    SlicedScaler &operator=(const SlicedScaler &) = delete;

    // Sets up the conversion from `from` to `to` on `threads` slices (fewer than 1 counts as 1),
    // in place of any earlier one. A JPEG format on either side is taken as its plain twin at the
    // range the shape gives, so a full-range tag and the format's name never disagree. E_FAIL when
    // swscale refuses the pair, E_OUTOFMEMORY; the scaler is closed after either.
    HRESULT open(const PictureShape &from, const PictureShape &to, int threads);

    // Closes the conversion.
    void reset();

    bool isOpen() const { return context_ != nullptr; }
    // The shapes open was given; valid while open.
    const PictureShape &from() const { return from_; }
    const PictureShape &to() const { return to_; }

    // Converts one picture. `planes` and `strides` describe the source of from()'s shape, and
    // `targetPlanes` and `targetStrides` the memory that receives it in to()'s shape, one entry a
    // plane of the format (and a palette format's palette after its plane). A stride may be negative for a
    // picture stored bottom-up, its plane then pointing at the top row. The memory stays the caller's:
    // nothing of it is kept past the call. E_UNEXPECTED when not open, E_FAIL when swscale fails.
    HRESULT scale(const uint8_t *const planes[], const int strides[], uint8_t *const targetPlanes[],
                  const int targetStrides[]);

private:
    SwsContextPtr context_;
    PictureShape from_;
    PictureShape to_;
    // swscale's threaded path takes reference-counted frames only: these lend it the caller's
    // memory through buffers that free nothing. Their planes change with every picture.
    FramePtr source_;
    FramePtr target_;
};

} // namespace platform
