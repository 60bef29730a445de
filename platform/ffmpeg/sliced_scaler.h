// A picture conversion (swscale) that cuts each picture into horizontal slices and converts them
// on several threads at once, for memory the caller owns on both sides. The pictures are the
// same as one thread makes; only the time differs.
#pragma once

#include "platform/com/hresult.h"
#include "platform/ffmpeg/av_handles.h"

namespace platform {

struct PictureShape {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool fullRange = false; // luma 0-255 (JPEG) rather than 16-235; RGB formats are always full
};

// How many slices a conversion runs at once on this machine: one a processor, at most 8 (past
// that the threads wait on memory more than they convert).
int conversionThreadsForThisMachine();

// A bicubic, BT.601 conversion from `from` to `to`; null when swscale refuses the pair.
SwsContextPtr makeSlicedScaler(const PictureShape &from, const PictureShape &to, int threads);

// Converts one picture: `planes` and `strides` describe the source (a stride may be negative for
// a picture stored bottom-up, planes[0] then pointing at its top row); `target` is an allocated
// frame of the scaler's output shape. E_FAIL when swscale fails, E_OUTOFMEMORY when it could not
// wrap the source.
HRESULT scalePicture(SwsContext *scaler, const PictureShape &from, const uint8_t *const planes[],
                     const int strides[], AVFrame &target);

} // namespace platform
