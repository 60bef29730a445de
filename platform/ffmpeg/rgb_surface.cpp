// The video reader's 32-bit X8R8G8B8 frame buffer and the conversion that fills it.
#include "platform/ffmpeg/rgb_surface.h"

#include "platform/kernel/machine_threads.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cstring>

namespace platform {

namespace {

constexpr int kPitchAlignment = 64;

// The matrix FFmpeg's scale filter picks for a frame: the one the frame is tagged with, or
// BT.601 for untagged and unknown values. A damaged stream can tag a frame with a number the
// enumeration does not define, and loading that as the enumeration is undefined: the field is
// read as the integer it is stored as and checked before it becomes one.
AVColorSpace effectiveColorSpace(const AVFrame &frame)
{
    static_assert(sizeof(frame.colorspace) == sizeof(int));
    int tagged = 0;
    std::memcpy(&tagged, &frame.colorspace, sizeof tagged);
    if (tagged < 1 || tagged > 10 || tagged == AVCOL_SPC_RESERVED)
        return AVCOL_SPC_BT470BG;
    return static_cast<AVColorSpace>(tagged);
}

void forceOpaque(uint8_t *bits, int32_t pitch, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        uint8_t *x = bits + static_cast<ptrdiff_t>(y) * pitch + 3;
        for (int i = 0; i < width; ++i, x += 4)
            *x = 0xFF;
    }
}

} // namespace

HRESULT RgbSurface::allocate(int width, int height)
{
    release();
    const int32_t pitch = (width * 4 + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
    const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height);
    bits_.reset(static_cast<uint8_t *>(av_malloc(bytes)));
    if (!bits_)
        return E_OUTOFMEMORY;
    std::memset(bits_.get(), 0, bytes);
    forceOpaque(bits_.get(), pitch, width, height);
    pitchBytes_ = pitch;
    width_ = width;
    height_ = height;
    return S_OK;
}

void RgbSurface::release()
{
    scaler_.reset();
    bits_.reset();
    pitchBytes_ = 0;
    width_ = 0;
    height_ = 0;
}

bool RgbSurface::prepareScaler(const AVFrame &frame)
{
    PictureShape from = pictureShapeOf(frame);
    from.colorSpace = effectiveColorSpace(frame);
    if (scaler_.isOpen() && scaler_.from() == from)
        return true;
    // Cut into slices on several threads: at 1080p the conversion is the costliest step of a
    // frame after decoding, and the playback thread (or the render) waits for it.
    return SUCCEEDED(scaler_.open(from, PictureShape{width_, height_, AV_PIX_FMT_BGRA, true},
                                  threadsForThisMachine(kMaxConversionThreads)));
}

HRESULT RgbSurface::fill(const AVFrame &frame)
{
    if (!bits_ || frame.width <= 0 || frame.height <= 0)
        return E_FAIL;
    if (!prepareScaler(frame))
        return E_OUTOFMEMORY;

    uint8_t *const planes[1] = {bits_.get()};
    const int strides[1] = {pitchBytes_};
    if (FAILED(scaler_.scale(frame.data, frame.linesize, planes, strides)))
        return E_FAIL;

    // BGRA from an opaque source already carries 0xFF; sources with alpha (BGRA video, PNG,
    // palettes with transparency) must still come out as X8R8G8B8.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0)
        forceOpaque(bits_.get(), pitchBytes_, width_, height_);
    return S_OK;
}

} // namespace platform
