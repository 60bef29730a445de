// The video conversion filter: uncompressed RGB and common YUV pictures in, RGB32 out, through
// libswscale.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "platform/com/class_registry.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/media_type.h"
#include "platform/graph/sample_interfaces.h"
#include "platform/media/format_conversion_filter.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace platform {
namespace {

// Turns uncompressed RGB and YUV pictures into RGB32 pictures of the same size through libswscale.
// During connection, each question about a media type goes through layoutOf, which either refuses
// the type or describes where its planes and rows lie. startStream stores that layout, the
// output's row order and a scaler context; convert depends on all three, so it must run after a
// successful startStream and under the same stream lock. Each input sample gives at most one
// output sample, and no picture data is kept between samples, so the base class's empty finish and
// flush are enough.
constexpr DWORD fourcc(char a, char b, char c, char d)
{
    return static_cast<DWORD>(static_cast<unsigned char>(a)) |
           (static_cast<DWORD>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<DWORD>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<DWORD>(static_cast<unsigned char>(d)) << 24);
}

// Beyond this a picture is taken for a damaged header rather than a real size.
constexpr int kMaxSide = 16384;

// Where the planes of one picture lie in a sample buffer, and in which order its rows go.
struct PictureLayout {
    // AV_PIX_FMT_NONE and the zeros only mark an unfilled layout; layoutOf hands out a layout only
    // after setting the format, size, plane count and frame bytes.
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    bool bottomUp = false; // RGB with a positive height: the buffer starts with the bottom row
    int planes = 0;
    // Bytes per row, stored positive even for bottom-up pictures; convert negates the stride when
    // it walks the rows upwards.
    int strides[3] = {};
    // Byte offset of each plane from the start of the buffer, in the plane order of the pixel
    // format (Y, U, V), not in the order of storage.
    long offsets[3] = {};
    // Smallest amount of data a sample must carry; convert refuses shorter samples before reading
    // any plane.
    long frameBytes = 0;
};

// The subtypes taken, with the bit count each must carry and its pixel format (DIB RGB is
// stored B, G, R in memory; 16-bit RGB is little-endian).
struct Subtype {
    GUID subtype;
    WORD bitCount; // 0: a YUV code, whose header's bit count is not checked
    AVPixelFormat format;
};

const Subtype kSubtypes[] = {
    {MEDIASUBTYPE_RGB32, 32, AV_PIX_FMT_BGR0},
    {MEDIASUBTYPE_RGB24, 24, AV_PIX_FMT_BGR24},
    {MEDIASUBTYPE_RGB565, 16, AV_PIX_FMT_RGB565LE},
    {MEDIASUBTYPE_RGB555, 16, AV_PIX_FMT_RGB555LE},
    {fourccSubtype(fourcc('Y', 'U', 'Y', '2')), 0, AV_PIX_FMT_YUYV422},
    {fourccSubtype(fourcc('U', 'Y', 'V', 'Y')), 0, AV_PIX_FMT_UYVY422},
    {fourccSubtype(fourcc('I', '4', '2', '0')), 0, AV_PIX_FMT_YUV420P},
    {fourccSubtype(fourcc('I', 'Y', 'U', 'V')), 0, AV_PIX_FMT_YUV420P},
    {fourccSubtype(fourcc('Y', 'V', '1', '2')), 0, AV_PIX_FMT_YUV420P},
    {fourccSubtype(fourcc('N', 'V', '1', '2')), 0, AV_PIX_FMT_NV12},
};

// The layout of `type`, or none when the conversion filter does not take it.
std::optional<PictureLayout> layoutOf(const AM_MEDIA_TYPE &type)
{
    if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo)
        return std::nullopt;
    const VIDEOINFOHEADER *vih = videoInfo(type);
    if (!vih)
        return std::nullopt;
    const BITMAPINFOHEADER &bmi = vih->bmiHeader;
    const Subtype *match = nullptr;
    for (const Subtype &s : kSubtypes)
        if (s.subtype == type.subtype)
            match = &s;
    // A zero height has no rows and a negative one means top-down RGB, so only the magnitude is
    // limited. The width carries no orientation and must be positive.
    if (!match || bmi.biWidth <= 0 || bmi.biHeight == 0 || bmi.biWidth > kMaxSide ||
        std::abs(bmi.biHeight) > kMaxSide)
        return std::nullopt;

    PictureLayout p;
    p.format = match->format;
    p.width = bmi.biWidth;
    p.height = std::abs(bmi.biHeight);
    const long w = p.width;
    const long h = p.height;
    if (match->bitCount != 0) {
        // Both compressions are accepted because the subtype alone tells 565 from 555; colour
        // masks after the header are not read.
        if (bmi.biBitCount != match->bitCount ||
            (bmi.biCompression != BI_RGB && bmi.biCompression != BI_BITFIELDS))
            return std::nullopt;
        p.bottomUp = bmi.biHeight > 0;
        p.planes = 1;
        // Example: RGB24 at width 5 has 120 bits a row, (120 + 31) / 32 = 4 double words, so the
        // stride is 16 bytes although the pixels fill only 15.
        p.strides[0] = static_cast<int>((w * match->bitCount + 31) / 32 * 4); // rows end on 4 bytes
        p.frameBytes = p.strides[0] * h;
        return p;
    }
    // YUV pictures are stored top row first whatever the sign of the height.
    if (bmi.biCompression != static_cast<DWORD>(type.subtype.Data1))
        return std::nullopt;
    switch (p.format) {
    case AV_PIX_FMT_YUYV422:
    case AV_PIX_FMT_UYVY422:
        // Two neighbouring pixels share one U and one V in a four-byte group, so an odd width
        // would end in half a group.
        if (w % 2 != 0)
            return std::nullopt;
        p.planes = 1;
        p.strides[0] = static_cast<int>(w * 2);
        p.frameBytes = w * 2 * h;
        return p;
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_NV12: {
        // One chroma sample covers a 2 × 2 block of pixels, so both sides must be even for the
        // plane sizes below to be exact.
        if (w % 2 != 0 || h % 2 != 0)
            return std::nullopt;
        // Example: 640 × 480 gives 307200 luma bytes and 76800 for each chroma component, 460800
        // in all.
        const long luma = w * h;
        const long chroma = (w / 2) * (h / 2);
        p.frameBytes = luma + 2 * chroma;
        p.strides[0] = static_cast<int>(w);
        if (p.format == AV_PIX_FMT_NV12) {
            p.planes = 2;
            // NV12 interleaves U and V in one plane of half the height, so its rows are as long as
            // the luma rows.
            p.strides[1] = static_cast<int>(w);
            p.offsets[1] = luma;
            return p;
        }
        p.planes = 3;
        p.strides[1] = p.strides[2] = static_cast<int>(w / 2);
        // YV12 keeps V before U; the pixel format reads U from the second plane.
        const bool vFirst = type.subtype == fourccSubtype(fourcc('Y', 'V', '1', '2'));
        // For YV12 at 640 × 480, V (plane 2) lies at 307200 and U (plane 1) at 384000; I420 and
        // IYUV have the two offsets the other way round.
        p.offsets[vFirst ? 2 : 1] = luma;
        p.offsets[vFirst ? 1 : 2] = luma + chroma;
        return p;
    }
    default:
        return std::nullopt;
    }
}

// Tests an output type against the input's layout. The height is compared by magnitude, so the
// downstream pin may choose either row order, but a different size is refused because convert
// writes exactly the input's width and height.
bool isRgb32Output(const AM_MEDIA_TYPE &type, const PictureLayout &input)
{
    if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_RGB32 ||
        type.formattype != FORMAT_VideoInfo)
        return false;
    const VIDEOINFOHEADER *vih = videoInfo(type);
    if (!vih)
        return false;
    const BITMAPINFOHEADER &bmi = vih->bmiHeader;
    return bmi.biBitCount == 32 && bmi.biCompression == BI_RGB && bmi.biWidth == input.width &&
           std::abs(bmi.biHeight) == input.height;
}

class VideoFormatConversionFilter final : public FormatConversionFilter {
public:
    VideoFormatConversionFilter() : FormatConversionFilter(CLSID_LayerVideoConversion) {}

protected:
    HRESULT checkInputType(const AM_MEDIA_TYPE &type) const override
    {
        // S_FALSE also passes SUCCEEDED, so a refusal shows only when the result is compared with
        // S_OK; checkOutputType answers the same way.
        return layoutOf(type) ? S_OK : S_FALSE;
    }

    HRESULT checkOutputType(const AM_MEDIA_TYPE &input, const AM_MEDIA_TYPE &type) const override
    {
        const std::optional<PictureLayout> in = layoutOf(input);
        return in && isRgb32Output(type, *in) ? S_OK : S_FALSE;
    }

    // Offers a single type, at position 0. The format block is allocated before `type` is written,
    // so `type` stays untouched on failure; on success the caller owns the block through pbFormat.
    HRESULT proposedOutput(const AM_MEDIA_TYPE &input, int position, AM_MEDIA_TYPE *type) const override
    {
        const std::optional<PictureLayout> in = layoutOf(input);
        if (position > 0 || !in)
            return VFW_S_NO_MORE_ITEMS;
        auto *vih = static_cast<VIDEOINFOHEADER *>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
        if (!vih)
            return E_OUTOFMEMORY;
        std::memset(vih, 0, sizeof(*vih));
        // Not null here: layoutOf has already found a video header in the same input type.
        const VIDEOINFOHEADER *source = videoInfo(input);
        const DWORD frameBytes = static_cast<DWORD>(in->width) * static_cast<DWORD>(in->height) * 4;
        vih->rcSource = {0, 0, in->width, in->height};
        vih->rcTarget = vih->rcSource;
        vih->AvgTimePerFrame = source->AvgTimePerFrame;
        // A frame duration of zero means unknown and would divide by zero, so the bit rate then
        // stays 0. Example: 640 × 480 at 400000 units a frame is 1228800 bytes × 8 × 25 =
        // 245760000 bits a second; larger results are capped at the DWORD maximum.
        if (source->AvgTimePerFrame > 0)
            vih->dwBitRate = static_cast<DWORD>(
                std::min<long long>(0xFFFFFFFFLL, frameBytes * 8LL * 10'000'000LL / source->AvgTimePerFrame));
        BITMAPINFOHEADER &bmi = vih->bmiHeader;
        bmi.biSize = sizeof(BITMAPINFOHEADER);
        bmi.biWidth = in->width;
        bmi.biHeight = in->height; // bottom-up
        bmi.biPlanes = 1;
        bmi.biBitCount = 32;
        bmi.biCompression = BI_RGB;
        bmi.biSizeImage = frameBytes;
        *type = AM_MEDIA_TYPE{};
        type->majortype = MEDIATYPE_Video;
        type->subtype = MEDIASUBTYPE_RGB32;
        type->bFixedSizeSamples = TRUE;
        type->bTemporalCompression = FALSE;
        type->lSampleSize = frameBytes;
        type->formattype = FORMAT_VideoInfo;
        type->cbFormat = sizeof(VIDEOINFOHEADER);
        type->pbFormat = reinterpret_cast<BYTE *>(vih);
        return S_OK;
    }

    // The size follows from the input alone, since the output has the same size in either row
    // order and four-byte pixels need no row padding.
    LONG outputBufferBytes(const AM_MEDIA_TYPE &input, const AM_MEDIA_TYPE &, LONG) const override
    {
        const std::optional<PictureLayout> in = layoutOf(input);
        return in ? static_cast<LONG>(in->width * in->height * 4) : 0;
    }

    // Parses the connection types once for the run, so convert does no type checks per sample. A
    // scaler left from an earlier run is replaced here, because the new connection may have
    // another size or format.
    HRESULT startStream(const AM_MEDIA_TYPE &input, const AM_MEDIA_TYPE &output) override
    {
        const std::optional<PictureLayout> in = layoutOf(input);
        const VIDEOINFOHEADER *out = videoInfo(output);
        if (!in || !out)
            return VFW_E_NOT_CONNECTED;
        in_ = *in;
        outBottomUp_ = out->bmiHeader.biHeight > 0;
        // Same size: no scaling, only the pixel format and the row order change. Bilinear with
        // accurate rounding interpolates the chroma of 4:2:x pictures without ringing.
        scaler_.reset(sws_getContext(in_.width, in_.height, in_.format, in_.width, in_.height,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                     nullptr, nullptr, nullptr));
        return scaler_ ? S_OK : E_OUTOFMEMORY;
    }

    // Checks the input, takes an output buffer, converts the picture, copies the sample properties
    // and delivers. Both samples' sizes are checked before sws_scale runs, because it gets only
    // pointers and strides and cannot know where a buffer ends.
    HRESULT convert(IMediaSample *sample) override
    {
        BYTE *src = nullptr;
        if (FAILED(sample->GetPointer(&src)) || !src)
            return E_POINTER;
        // Longer samples are accepted and the bytes past the picture ignored.
        if (sample->GetActualDataLength() < in_.frameBytes)
            return E_INVALIDARG;
        // The smart pointer gives the output sample back on every return below, including the
        // error paths, so a failed conversion does not use up the allocator's buffers.
        ComPtr<IMediaSample> target;
        HRESULT hr = outputBuffer(target.put());
        if (FAILED(hr))
            return hr;
        BYTE *dst = nullptr;
        const long outStride = static_cast<long>(in_.width) * 4;
        const long outBytes = outStride * in_.height;
        if (FAILED(target->GetPointer(&dst)) || !dst || target->GetSize() < outBytes)
            return VFW_E_BUFFER_OVERFLOW;

        // A bottom-up picture is handed to libswscale as a top-down one with negative strides.
        const uint8_t *srcPlanes[4] = {};
        int srcStrides[4] = {};
        for (int i = 0; i < in_.planes; ++i) {
            srcPlanes[i] = src + in_.offsets[i];
            srcStrides[i] = in_.strides[i];
        }
        // Only plane 0 needs turning: layoutOf sets bottomUp for RGB alone, which has one plane.
        // For 640 × 480 RGB32 the pointer moves to 2560 × 479 = 1226240, the top row, and the
        // stride becomes -2560.
        if (in_.bottomUp) {
            srcPlanes[0] = src + static_cast<long>(in_.strides[0]) * (in_.height - 1);
            srcStrides[0] = -in_.strides[0];
        }
        uint8_t *dstPlanes[4] = {dst};
        int dstStrides[4] = {static_cast<int>(outStride)};
        // Source and target are turned independently: when both are bottom-up the stored row order
        // stays as it is, when only one is, the rows are reversed.
        if (outBottomUp_) {
            dstPlanes[0] = dst + outStride * (in_.height - 1);
            dstStrides[0] = -static_cast<int>(outStride);
        }
        // sws_scale returns the number of rows written; with equal sizes, anything but the full
        // height means an incomplete picture, which is not delivered.
        if (sws_scale(scaler_.get(), srcPlanes, srcStrides, 0, in_.height, dstPlanes, dstStrides) !=
            in_.height)
            return E_FAIL;
        // Length and properties must be set before deliver, since downstream reads them while
        // receiving the sample.
        target->SetActualDataLength(static_cast<LONG>(outBytes));
        copyProperties(sample, target.get());
        hr = deliver(target.get());
        return hr;
    }

private:
    ~VideoFormatConversionFilter() override = default;

    // Carries times and flags over to the output sample, as one picture in gives one picture out.
    // A start time without a stop time is passed on as such, and without any time none is set.
    static void copyProperties(IMediaSample *from, IMediaSample *to)
    {
        REFERENCE_TIME start = 0, stop = 0;
        const HRESULT timed = from->GetTime(&start, &stop);
        if (timed == S_OK)
            to->SetTime(&start, &stop);
        else if (timed == VFW_S_NO_STOP_TIME)
            to->SetTime(&start, nullptr);
        LONGLONG mediaStart = 0, mediaStop = 0;
        if (from->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
            to->SetMediaTime(&mediaStart, &mediaStop);
        // The flag getters answer S_OK or S_FALSE, both success codes, hence the comparison with
        // S_OK.
        to->SetSyncPoint(from->IsSyncPoint() == S_OK);
        to->SetPreroll(from->IsPreroll() == S_OK);
        to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
    }

    // The run's conversion; streamLock_.
    PictureLayout in_;
    // Row order of the connected output type, read in startStream; true when its height is
    // positive.
    bool outBottomUp_ = true;
    SwsContextPtr scaler_;
};

} // namespace

// On success the caller receives the new object's first reference and must release it; when memory
// runs out `*filter` is set to null.
HRESULT makeVideoConversionFilter(IBaseFilter **filter)
{
    if (!filter)
        return E_POINTER;
    auto *conversion = new (std::nothrow) VideoFormatConversionFilter();
    *filter = conversion ? conversion->asFilter() : nullptr;
    return conversion ? S_OK : E_OUTOFMEMORY;
}

} // namespace platform
