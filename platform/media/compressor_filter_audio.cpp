// The audio compressor: 16-bit PCM in (any rate and channel count its encoder takes), the
// codec's wave format tag with a WAVEFORMATEX out.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/com/class_registry.h"
#include "platform/ffmpeg/audio_encoder.h"
#include "platform/media/compressor_filter_kinds.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform {
namespace {

// Puts an AudioEncoder behind the CompressorFilter hooks, turning 16-bit PCM samples into encoded
// packets. The connection's wave format is checked first, then sets the rate and channel count the
// encoder opens with; sample bytes are fed to it, and packets come back through a callback into
// deliverPacket. The output type is built from the open encoder's parameters, so openEncoder must
// have succeeded before anything is encoded, drained or described. Input types and SetFormat types
// are both read through one helper, which gives null for a format block that is not a complete
// WAVEFORMATEX.
const WAVEFORMATEX *waveFormat(const AM_MEDIA_TYPE &type)
{
    if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX *>(type.pbFormat);
}

class AudioCompressorFilter final : public CompressorFilter {
public:
    explicit AudioCompressorFilter(const EncoderEntry &encoder)
        : CompressorFilter(encoder, CLSID_LayerAudioCompressor)
    {}

protected:
    HRESULT checkInputType(const AM_MEDIA_TYPE &type) const override
    {
        // A refusal is S_FALSE, which SUCCEEDED() accepts, so callers must compare the result with
        // S_OK.
        if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM)
            return S_FALSE;
        const WAVEFORMATEX *wfx = waveFormat(type);
        if (!wfx || wfx->wFormatTag != WAVE_FORMAT_PCM || wfx->wBitsPerSample != 16)
            return S_FALSE;
        // Samples must be tightly packed, two bytes per channel: stereo needs a block align of 4,
        // eight channels 16.
        const bool sane = wfx->nChannels >= 1 && wfx->nChannels <= 8 && wfx->nSamplesPerSec > 0 &&
                          wfx->nBlockAlign == wfx->nChannels * 2;
        return sane ? S_OK : S_FALSE;
    }

    // Builds the new encoder aside and moves it in only after it opens, so a failure leaves
    // encoder_ and channels_ as they were. The key-frame rate has no use for audio and is ignored.
    HRESULT openEncoder(const AM_MEDIA_TYPE &input, int64_t bitRate, int) override
    {
        const WAVEFORMATEX *wfx = waveFormat(input);
        if (!wfx)
            return E_INVALIDARG;
        auto encoder = std::make_unique<AudioEncoder>();
        encoder->setGlobalHeader(globalHeader());
        // The local variable hides the base's encoder() accessor, hence the explicit this.
        const HRESULT hr =
            encoder->open(this->encoder().encoderName, static_cast<int>(wfx->nSamplesPerSec), wfx->nChannels,
                          bitRate, [this](const AVPacket &packet) { return deliverPacket(packet); });
        if (FAILED(hr))
            return hr;
        encoder_ = std::move(encoder);
        channels_ = wfx->nChannels;
        return S_OK;
    }

    void closeEncoder() override { encoder_.reset(); }
    bool encoderOpen() const override { return encoder_ != nullptr; }

    HRESULT encodeSample(IMediaSample *sample) override
    {
        BYTE *data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || !data)
            return E_POINTER;
        const LONG length = sample->GetActualDataLength();
        // An empty sample counts as success and never reaches the encoder.
        if (length <= 0)
            return S_OK;
        return encoder_->feed(data, static_cast<std::size_t>(length));
    }

    HRESULT drainEncoder() override { return encoder_->drain(); }
    const AVCodecParameters *encoderParameters() const override { return encoder_->codecParameters(); }
    AVRational encoderTimeBase() const override { return encoder_->timeBase(); }

    LONG maxPacketBytes() const override
    {
        // A packet never holds more than one frame, whose raw size bounds every codec here.
        const int64_t frame = std::max(encoder_->frameSamples(), 4096);
        // The 4096 floor covers encoders that report a small frame size or none: with 1024-sample
        // stereo frames the bound is 4096 * 2 * 4 + 65536 = 98304 bytes.
        return static_cast<LONG>(frame * channels_ * 4 + 65536);
    }

    HRESULT outputType(int64_t bitRate, AM_MEDIA_TYPE *type) const override
    {
        const AVCodecParameters *par = encoder_->codecParameters();
        // av_codec_get_tag walks the list up to the null entry, and gives 0 for a codec the tables
        // lack.
        const AVCodecTag *const tables[] = {avformat_get_riff_audio_tags(), nullptr};
        const unsigned tag = av_codec_get_tag(tables, par->codec_id);
        const int extra = std::max(par->extradata_size, 0);
        const std::size_t bytes = sizeof(WAVEFORMATEX) + static_cast<std::size_t>(extra);
        // Task memory, because the caller releases the block with FreeMediaType. Allocating before
        // `type` is written leaves it untouched when memory runs out.
        auto *block = static_cast<BYTE *>(CoTaskMemAlloc(bytes));
        if (!block)
            return E_OUTOFMEMORY;
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = static_cast<WORD>(tag);
        wfx.nChannels = static_cast<WORD>(par->ch_layout.nb_channels);
        wfx.nSamplesPerSec = static_cast<DWORD>(par->sample_rate);
        wfx.nBlockAlign = static_cast<WORD>(par->block_align > 0 ? par->block_align : 1);
        wfx.wBitsPerSample = static_cast<WORD>(std::max(par->bits_per_coded_sample, 0));
        // A requested rate wins over the encoder's own. For compressed codecs 128000 bits/s
        // becomes 16000 bytes/s; for PCM the sample layout alone fixes the figure, so the rate is
        // ignored.
        const int64_t rate = bitRate > 0 ? bitRate : par->bit_rate;
        if (tag == WAVE_FORMAT_PCM)
            wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
        else
            wfx.nAvgBytesPerSec = static_cast<DWORD>(std::clamp<int64_t>(rate / 8, 0, 0xFFFFFFFF));
        wfx.cbSize = static_cast<WORD>(extra);
        std::memcpy(block, &wfx, sizeof(wfx));
        // The codec's extradata follows the fixed header directly, with cbSize giving its length.
        if (extra > 0)
            std::memcpy(block + sizeof(wfx), par->extradata, static_cast<std::size_t>(extra));

        *type = AM_MEDIA_TYPE{};
        type->majortype = MEDIATYPE_Audio;
        type->subtype = fourccSubtype(tag);
        type->bFixedSizeSamples = tag == WAVE_FORMAT_PCM ? TRUE : FALSE;
        type->bTemporalCompression = FALSE;
        // Compressed packets vary in size, which a sample size of 0 tells the receiver.
        type->lSampleSize = tag == WAVE_FORMAT_PCM ? wfx.nBlockAlign : 0;
        type->formattype = FORMAT_WaveFormatEx;
        type->cbFormat = static_cast<ULONG>(bytes);
        type->pbFormat = block;
        return S_OK;
    }

    // Reverses the division in outputType: 16000 bytes/s gives 128000 bits/s, and 0 stays 0, the
    // encoder's default. Widening before the multiplication keeps large values from wrapping.
    HRESULT bitRateOf(const AM_MEDIA_TYPE &type, int64_t *bitRate) const override
    {
        const WAVEFORMATEX *wfx = waveFormat(type);
        if (type.majortype != MEDIATYPE_Audio || !wfx)
            return VFW_E_INVALIDMEDIATYPE;
        *bitRate = static_cast<int64_t>(wfx->nAvgBytesPerSec) * 8;
        return S_OK;
    }

    bool isVideo() const override { return false; }

private:
    ~AudioCompressorFilter() override = default;

    std::unique_ptr<AudioEncoder> encoder_; // streamLock_
    // Set together with encoder_ and kept after a close; maxPacketBytes sizes its bound from it.
    int channels_ = 0;
};

} // namespace

CompressorFilter *newAudioCompressorFilter(const EncoderEntry &encoder)
{
    return new (std::nothrow) AudioCompressorFilter(encoder);
}

} // namespace platform
