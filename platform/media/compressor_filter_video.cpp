// The video compressor: RGB32 frames (bottom-up or top-down) or planar YUV 4:2:0 (I420, IYUV)
// in, the codec's FOURCC type with a VIDEOINFOHEADER out.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/com/class_registry.h"
#include "platform/ffmpeg/video_encoder.h"
#include "platform/media/compressor_filter_kinds.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform {
namespace {

constexpr DWORD fourcc(char a, char b, char c, char d)
{
    return static_cast<DWORD>(static_cast<unsigned char>(a)) |
           static_cast<DWORD>(static_cast<unsigned char>(b)) << 8 |
           static_cast<DWORD>(static_cast<unsigned char>(c)) << 16 |
           static_cast<DWORD>(static_cast<unsigned char>(d)) << 24;
}

// Planar 4:2:0 with U before V, under either of its two codes.
bool isI420(const AM_MEDIA_TYPE &type)
{
    return type.subtype == fourccSubtype(fourcc('I', '4', '2', '0')) ||
           type.subtype == fourccSubtype(fourcc('I', 'Y', 'U', 'V'));
}

class VideoCompressorFilter final : public CompressorFilter {
public:
    explicit VideoCompressorFilter(const EncoderEntry &encoder)
        : CompressorFilter(encoder, CLSID_LayerVideoCompressor)
    {}

protected:
    HRESULT checkInputType(const AM_MEDIA_TYPE &type) const override
    {
        if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo)
            return S_FALSE;
        const VIDEOINFOHEADER *vih = videoInfo(type);
        if (!vih)
            return S_FALSE;
        const BITMAPINFOHEADER &bmi = vih->bmiHeader;
        // A frame duration of 0 is "not known yet": the first sample's own duration gives it.
        if (bmi.biWidth <= 0 || bmi.biHeight == 0 || vih->AvgTimePerFrame < 0)
            return S_FALSE;
        if (isI420(type)) {
            // Chroma at half the size each way: only even pictures split without a remainder.
            return bmi.biCompression == type.subtype.Data1 && bmi.biBitCount == 12 && bmi.biWidth % 2 == 0 &&
                           bmi.biHeight % 2 == 0
                       ? S_OK
                       : S_FALSE;
        }
        const bool rgb = bmi.biCompression == BI_RGB || bmi.biCompression == BI_BITFIELDS;
        return type.subtype == MEDIASUBTYPE_RGB32 && rgb && bmi.biBitCount == 32 ? S_OK : S_FALSE;
    }

    HRESULT openEncoder(const AM_MEDIA_TYPE &input, int64_t bitRate, int keyFrameRate) override
    {
        const VIDEOINFOHEADER *vih = videoInfo(input);
        if (!vih)
            return E_INVALIDARG;
        durationFromType_ = vih->AvgTimePerFrame > 0;
        yuvInput_ = isI420(input);
        const REFERENCE_TIME duration =
            durationFromType_ ? vih->AvgTimePerFrame : kProvisionalFrameDurationHns;
        const HRESULT hr =
            openWith(vih->bmiHeader.biWidth, vih->bmiHeader.biHeight, duration, bitRate, keyFrameRate);
        if (SUCCEEDED(hr)) {
            framesSinceOpen_ = 0;
            durationKnown_ = durationFromType_;
        }
        return hr;
    }

    void closeEncoder() override { encoder_.reset(); }
    bool encoderOpen() const override { return encoder_ != nullptr; }

    HRESULT encodeSample(IMediaSample *sample) override
    {
        BYTE *data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || !data)
            return E_POINTER;
        if (yuvInput_)
            return encodeYuvSample(sample, data);
        const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
        const std::size_t frameBytes = rowBytes * static_cast<std::size_t>(height_);
        if (static_cast<std::size_t>(sample->GetActualDataLength()) < frameBytes)
            return E_INVALIDARG;

        // The encoder reads the top row first: a bottom-up picture is handed over from its last
        // row with a negative stride rather than turned over in a copy.
        const auto stride = static_cast<std::ptrdiff_t>(rowBytes);
        const BYTE *topRow = bottomUp_ ? data + rowBytes * static_cast<std::size_t>(height_ - 1) : data;
        return encoder_->encode(topRow, bottomUp_ ? -stride : stride, nextFrameIndex(sample));
    }

    HRESULT prepareForSample(IMediaSample *sample) override
    {
        if (durationFromType_ || framesSinceOpen_++ > 0)
            return S_OK;
        // The type left the frame duration open: the first frame tells it, and the encoder is
        // opened again for it before it has seen a frame.
        REFERENCE_TIME start = 0, stop = 0;
        if (sample->GetTime(&start, &stop) != S_OK || stop <= start)
            return S_OK;
        durationKnown_ = true;
        if (stop - start == frameDurationHns_)
            return S_OK;
        const HRESULT hr =
            openWith(width_, bottomUp_ ? height_ : -height_, stop - start, openBitRate_, openKeyFrameRate_);
        return FAILED(hr) ? hr : encoderReopened();
    }

    HRESULT drainEncoder() override { return encoder_->drain(); }
    const AVCodecParameters *encoderParameters() const override { return encoder_->codecParameters(); }
    AVRational encoderTimeBase() const override { return encoder_->timeBase(); }

    LONG maxPacketBytes() const override
    {
        // Room for a lossless codec's worst case on noise, beyond the raw picture.
        return static_cast<LONG>(static_cast<int64_t>(width_) * height_ * 8 + 65536);
    }

    HRESULT outputType(int64_t bitRate, AM_MEDIA_TYPE *type) const override
    {
        const AVCodecParameters *par = encoder_->codecParameters();
        const AVCodecTag *const tables[] = {avformat_get_riff_video_tags(), nullptr};
        const unsigned tag = av_codec_get_tag(tables, par->codec_id);
        auto *vih = static_cast<VIDEOINFOHEADER *>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
        if (!vih)
            return E_OUTOFMEMORY;
        std::memset(vih, 0, sizeof(*vih));
        vih->rcSource = {0, 0, width_, height_};
        vih->rcTarget = vih->rcSource;
        const int64_t rate = bitRate > 0 ? bitRate : par->bit_rate;
        vih->dwBitRate = static_cast<DWORD>(std::clamp<int64_t>(rate, 0, 0xFFFFFFFF));
        vih->AvgTimePerFrame = durationKnown_ ? frameDurationHns_ : 0;
        BITMAPINFOHEADER &bmi = vih->bmiHeader;
        bmi.biSize = sizeof(BITMAPINFOHEADER);
        bmi.biWidth = width_;
        bmi.biHeight = height_;
        bmi.biPlanes = 1;
        bmi.biBitCount = static_cast<WORD>(par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
        bmi.biCompression = tag; // 0 (BI_RGB) for uncompressed pictures
        bmi.biSizeImage = static_cast<DWORD>(maxPacketBytes());

        const AVCodecDescriptor *descriptor = avcodec_descriptor_get(par->codec_id);
        const bool intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
        *type = AM_MEDIA_TYPE{};
        type->majortype = MEDIATYPE_Video;
        type->subtype = tag != 0 ? fourccSubtype(tag) : MEDIASUBTYPE_RGB32;
        type->bFixedSizeSamples = FALSE;
        type->bTemporalCompression = intraOnly ? FALSE : TRUE;
        type->lSampleSize = 0;
        type->formattype = FORMAT_VideoInfo;
        type->cbFormat = sizeof(VIDEOINFOHEADER);
        type->pbFormat = reinterpret_cast<BYTE *>(vih);
        return S_OK;
    }

    HRESULT bitRateOf(const AM_MEDIA_TYPE &type, int64_t *bitRate) const override
    {
        const VIDEOINFOHEADER *vih = videoInfo(type);
        if (type.majortype != MEDIATYPE_Video || !vih)
            return VFW_E_INVALIDMEDIATYPE;
        *bitRate = vih->dwBitRate;
        return S_OK;
    }

    bool isVideo() const override { return true; }

private:
    ~VideoCompressorFilter() override = default;

    // The frame duration an encoder opens with until a frame gives the real one: any value
    // works, since nothing has been encoded when it is replaced.
    static constexpr REFERENCE_TIME kProvisionalFrameDurationHns = 400000;

    // (Re)opens the encoder; `biHeight` as in a BITMAPINFOHEADER (positive: bottom-up).
    HRESULT openWith(int width, int biHeight, REFERENCE_TIME frameDuration, int64_t bitRate, int keyFrameRate)
    {
        auto encoder = std::make_unique<VideoEncoder>();
        encoder->setGlobalHeader(globalHeader());
        // YUV rows are stored top row first whatever the sign of the height.
        const int height = std::abs(biHeight);
        const HRESULT hr =
            encoder->open(this->encoder().encoderName, width, height, frameDuration, bitRate, keyFrameRate,
                          [this](const AVPacket &packet) { return deliverPacket(packet); });
        if (FAILED(hr))
            return hr;
        encoder_ = std::move(encoder);
        width_ = width;
        height_ = height;
        bottomUp_ = biHeight > 0 && !yuvInput_;
        frameDurationHns_ = frameDuration;
        openBitRate_ = bitRate;
        openKeyFrameRate_ = keyFrameRate;
        lastIndex_ = -1;
        return S_OK;
    }

    // I420: the whole Y plane, then U, then V, each of its rows packed.
    HRESULT encodeYuvSample(IMediaSample *sample, const BYTE *data)
    {
        const std::size_t lumaBytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        const std::size_t chromaBytes = lumaBytes / 4;
        if (static_cast<std::size_t>(sample->GetActualDataLength()) < lumaBytes + 2 * chromaBytes)
            return E_INVALIDARG;
        const uint8_t *const planes[3] = {data, data + lumaBytes, data + lumaBytes + chromaBytes};
        const int strides[3] = {width_, width_ / 2, width_ / 2};
        return encoder_->encodeYuv420(planes, strides, nextFrameIndex(sample));
    }

    // The frame's number from its start time when it has one, so a source that skips frames
    // keeps the film's timing; never a number already used.
    int64_t nextFrameIndex(IMediaSample *sample)
    {
        REFERENCE_TIME start = 0, stop = 0;
        const HRESULT timed = sample->GetTime(&start, &stop);
        int64_t index = lastIndex_ + 1;
        if (SUCCEEDED(timed) && start >= 0) {
            const AVRational tb = encoder_->timeBase();
            index = av_rescale_q_rnd(start, AVRational{1, 10'000'000}, tb, AV_ROUND_NEAR_INF);
        }
        if (index <= lastIndex_)
            index = lastIndex_ + 1;
        lastIndex_ = index;
        return index;
    }

    std::unique_ptr<VideoEncoder> encoder_; // streamLock_
    int width_ = 0;
    int height_ = 0;
    bool bottomUp_ = true;
    bool yuvInput_ = false; // I420 samples rather than RGB32
    REFERENCE_TIME frameDurationHns_ = 0;
    bool durationFromType_ = true; // false: the first frame's duration decides
    int framesSinceOpen_ = 0;
    bool durationKnown_ = true; // from the type or from a frame; else frameDurationHns_ is provisional
    int64_t openBitRate_ = 0;   // the open encoder's settings, for the reopen
    int openKeyFrameRate_ = 0;
    int64_t lastIndex_ = -1;
};

} // namespace

CompressorFilter *newVideoCompressorFilter(const EncoderEntry &encoder)
{
    return new (std::nothrow) VideoCompressorFilter(encoder);
}

} // namespace platform
