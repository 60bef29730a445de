// The audio conversion filter: integer or float PCM in, 16-bit PCM out at the same or another rate and
// channel count, through libswresample.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/media_type.h"
#include "platform/graph/sample_interfaces.h"
#include "platform/media/format_conversion_filter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace platform {
namespace {

// Converts PCM or float audio to 16-bit PCM. Types are read into a SoundLayout, from which the
// type checks, proposals and buffer sizes are worked out; startStream stores one for each side and
// builds the resampler from them. convert then widens 24-bit input, resample appends the result to
// pending_, and deliverPending cuts that into downstream buffers with their times. finish drains
// what the resampler still holds, while flush drops it together with the time anchor. startStream
// must succeed before samples are converted.
constexpr WORD kWaveFormatIeeeFloat = 0x0003;
constexpr GUID kSubtypeIeeeFloat = fourccSubtype(kWaveFormatIeeeFloat);
constexpr int kMaxChannels = 8;
constexpr DWORD kMinRate = 1000;
constexpr DWORD kMaxRate = 384000;
// The rate and channels tried when neither the input's nor the downstream pin's suit it.
constexpr DWORD kFallbackRate = 44100;
constexpr WORD kFallbackChannels = 2;
constexpr REFERENCE_TIME kHnsPerSecond = 10'000'000;

// The result points into the type's own format block, so it lives only as long as that block. A
// block shorter than WAVEFORMATEX gives null, which callers treat as a refusal.
const WAVEFORMATEX *waveFormat(const AM_MEDIA_TYPE &type)
{
    if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX *>(type.pbFormat);
}

// format is what libswresample reads, blockAlign what the sample buffers hold. They differ for
// packed 24-bit: a stereo frame has blockAlign 6, but takes 8 bytes as S32 after widening.
struct SoundLayout {
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    bool packed24 = false; // three bytes a sample, widened to 32 bits before libswresample
    int channels = 0;
    int rate = 0;
    int blockAlign = 0;
    uint64_t channelMask = 0; // 0: the usual layout for the count
};

// The layout of an input type, or none when the conversion filter does not take it.
std::optional<SoundLayout> inputLayout(const AM_MEDIA_TYPE &type)
{
    if (type.majortype != MEDIATYPE_Audio)
        return std::nullopt;
    const WAVEFORMATEX *wfx = waveFormat(type);
    if (!wfx)
        return std::nullopt;
    bool isFloat = false;
    uint64_t mask = 0;
    if (wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // The extension must be there by both counts, as the copy below reads a whole
        // WAVEFORMATEXTENSIBLE: 22 bytes beyond the 18 of WAVEFORMATEX.
        if (wfx->cbSize < 22 || type.cbFormat < sizeof(WAVEFORMATEXTENSIBLE))
            return std::nullopt;
        WAVEFORMATEXTENSIBLE ext;
        std::memcpy(&ext, type.pbFormat, sizeof(ext));
        if (ext.SubFormat == kSubtypeIeeeFloat)
            isFloat = true;
        else if (ext.SubFormat != MEDIASUBTYPE_PCM)
            return std::nullopt;
        // A mask counts only when it has exactly one bit for each channel. 0x3 with two channels
        // is used; 0x3F with two channels leaves mask at 0, and channelLayout takes the default.
        if (std::popcount(ext.dwChannelMask) == wfx->nChannels)
            mask = ext.dwChannelMask;
    } else if (wfx->wFormatTag == kWaveFormatIeeeFloat) {
        isFloat = true;
    } else if (wfx->wFormatTag != WAVE_FORMAT_PCM) {
        return std::nullopt;
    }
    if (type.subtype != MEDIASUBTYPE_PCM && type.subtype != kSubtypeIeeeFloat)
        return std::nullopt;
    // blockAlign is later a divisor and a stride, so it must match exactly: 6 channels of 24 bits
    // give 6 * 24 / 8 = 18. The channel minimum and the bit depths accepted below keep it above 0.
    if (wfx->nChannels < 1 || wfx->nChannels > kMaxChannels || wfx->nSamplesPerSec < kMinRate ||
        wfx->nSamplesPerSec > kMaxRate || wfx->nBlockAlign != wfx->nChannels * wfx->wBitsPerSample / 8)
        return std::nullopt;

    SoundLayout s;
    s.channels = wfx->nChannels;
    s.rate = static_cast<int>(wfx->nSamplesPerSec);
    s.blockAlign = wfx->nBlockAlign;
    s.channelMask = mask;
    switch (wfx->wBitsPerSample) {
    case 8:
        s.format = isFloat ? AV_SAMPLE_FMT_NONE : AV_SAMPLE_FMT_U8;
        break;
    case 16:
        s.format = isFloat ? AV_SAMPLE_FMT_NONE : AV_SAMPLE_FMT_S16;
        break;
    case 24:
        s.format = isFloat ? AV_SAMPLE_FMT_NONE : AV_SAMPLE_FMT_S32;
        s.packed24 = true;
        break;
    case 32:
        s.format = isFloat ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S32;
        break;
    default:
        return std::nullopt;
    }
    if (s.format == AV_SAMPLE_FMT_NONE)
        return std::nullopt;
    return s;
}

// A 16-bit PCM output type: rate and channels, or none.
std::optional<SoundLayout> outputLayout(const AM_MEDIA_TYPE &type)
{
    if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM)
        return std::nullopt;
    const WAVEFORMATEX *wfx = waveFormat(type);
    // Stricter than the input side: only the plain PCM tag passes, not an extensible block.
    // channelMask therefore stays 0 and channelLayout uses the default for the count.
    if (!wfx || wfx->wFormatTag != WAVE_FORMAT_PCM || wfx->wBitsPerSample != 16 || wfx->nChannels < 1 ||
        wfx->nChannels > kMaxChannels || wfx->nBlockAlign != wfx->nChannels * 2 ||
        wfx->nSamplesPerSec < kMinRate || wfx->nSamplesPerSec > kMaxRate)
        return std::nullopt;
    SoundLayout s;
    s.format = AV_SAMPLE_FMT_S16;
    s.channels = wfx->nChannels;
    s.rate = static_cast<int>(wfx->nSamplesPerSec);
    s.blockAlign = wfx->nBlockAlign;
    return s;
}

// Fills *type only once the format block is allocated, so a failure leaves it as it was. The block
// then belongs to the type and is released with it by FreeMediaType.
HRESULT pcm16Type(DWORD rate, WORD channels, AM_MEDIA_TYPE *type)
{
    auto *wfx = static_cast<WAVEFORMATEX *>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (!wfx)
        return E_OUTOFMEMORY;
    *wfx = WAVEFORMATEX{};
    wfx->wFormatTag = WAVE_FORMAT_PCM;
    wfx->nChannels = channels;
    wfx->nSamplesPerSec = rate;
    wfx->wBitsPerSample = 16;
    wfx->nBlockAlign = static_cast<WORD>(channels * 2);
    wfx->nAvgBytesPerSec = rate * wfx->nBlockAlign;
    *type = AM_MEDIA_TYPE{};
    type->majortype = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_PCM;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = wfx->nBlockAlign;
    type->formattype = FORMAT_WaveFormatEx;
    type->cbFormat = sizeof(WAVEFORMATEX);
    type->pbFormat = reinterpret_cast<BYTE *>(wfx);
    return S_OK;
}

// The caller must pass the result to av_channel_layout_uninit, as startStream does. A mask that
// libavutil refuses falls back to the default for the channel count.
AVChannelLayout channelLayout(const SoundLayout &s)
{
    AVChannelLayout layout{};
    if (s.channelMask == 0 || av_channel_layout_from_mask(&layout, s.channelMask) < 0)
        av_channel_layout_default(&layout, s.channels);
    return layout;
}

class AudioFormatConversionFilter final : public FormatConversionFilter {
public:
    AudioFormatConversionFilter() : FormatConversionFilter(CLSID_LayerAudioConversion) {}

protected:
    HRESULT checkInputType(const AM_MEDIA_TYPE &type) const override
    {
        return inputLayout(type) ? S_OK : S_FALSE;
    }

    HRESULT checkOutputType(const AM_MEDIA_TYPE &input, const AM_MEDIA_TYPE &type) const override
    {
        return inputLayout(input) && outputLayout(type) ? S_OK : S_FALSE;
    }

    HRESULT proposedOutput(const AM_MEDIA_TYPE &input, int position, AM_MEDIA_TYPE *type) const override
    {
        const std::optional<SoundLayout> in = inputLayout(input);
        if (!in)
            return VFW_S_NO_MORE_ITEMS;
        // The fallback is offered only when it differs from position 0. Input at 48000 with 6
        // channels proposes 48000 with 6, then 44100 with 2; input at 44100 with 2 has a single
        // proposal.
        const bool sameAsFallback =
            in->rate == static_cast<int>(kFallbackRate) && in->channels == kFallbackChannels;
        if (position == 0)
            return pcm16Type(static_cast<DWORD>(in->rate), static_cast<WORD>(in->channels), type);
        if (position == 1 && !sameAsFallback)
            return pcm16Type(kFallbackRate, kFallbackChannels, type);
        return VFW_S_NO_MORE_ITEMS;
    }

    LONG outputBufferBytes(const AM_MEDIA_TYPE &input, const AM_MEDIA_TYPE &output,
                           LONG inputBufferBytes) const override
    {
        const std::optional<SoundLayout> in = inputLayout(input);
        const std::optional<SoundLayout> out = outputLayout(output);
        if (!in || !out)
            return 0;
        // Room for one upstream buffer at the new rate, so that a sample usually leaves as one;
        // a larger one is split. Never less than 100 ms.
        const long long inFrames = inputBufferBytes / in->blockAlign;
        // 48000 Hz stereo 16-bit input in 19200-byte buffers is 4800 frames; at 44100 that makes
        // 4410 + 64 = 4474 frames, above the floor of 4410, so stereo output needs 4474 * 4 =
        // 17896 bytes. An upstream size of 0 gives the floor.
        const long long outFrames = std::max<long long>(inFrames * out->rate / in->rate + 64, out->rate / 10);
        // The cap of 16 MiB leaves the floor intact: 100 ms at 384000 with 8 channels is 614,400
        // bytes.
        return static_cast<LONG>(std::min<long long>(outFrames * out->blockAlign, 16LL << 20));
    }

    HRESULT startStream(const AM_MEDIA_TYPE &input, const AM_MEDIA_TYPE &output) override
    {
        const std::optional<SoundLayout> in = inputLayout(input);
        const std::optional<SoundLayout> out = outputLayout(output);
        if (!in || !out)
            return VFW_E_NOT_CONNECTED;
        in_ = *in;
        out_ = *out;
        AVChannelLayout inLayout = channelLayout(in_);
        AVChannelLayout outLayout = channelLayout(out_);
        SwrContext *raw = nullptr;
        const int made = swr_alloc_set_opts2(&raw, &outLayout, out_.format, out_.rate, &inLayout, in_.format,
                                             in_.rate, 0, nullptr);
        // swr_alloc_set_opts2 copies the layouts, so these are released whether it worked or not,
        // before the result is tested.
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        resampler_.reset(raw);
        if (made < 0 || !resampler_ || swr_init(resampler_.get()) < 0) {
            resampler_.reset();
            return E_FAIL;
        }
        anchored_ = false;
        return S_OK;
    }

    HRESULT convert(IMediaSample *sample) override
    {
        BYTE *src = nullptr;
        if (FAILED(sample->GetPointer(&src)) || !src)
            return E_POINTER;
        const LONG length = sample->GetActualDataLength();
        if (length < 0 || length > sample->GetSize())
            return E_INVALIDARG;
        // A torn last frame would shift every later sample between the channels.
        const int frames = length / in_.blockAlign;
        REFERENCE_TIME start = 0, stop = 0;
        const HRESULT timed = sample->GetTime(&start, &stop);
        // Both codes mean that start is valid. Only S_OK brings a stop time as well; without it
        // deliverPending is given -1.
        const bool hasTime = timed == S_OK || timed == VFW_S_NO_STOP_TIME;
        if (hasTime && !anchored_) {
            anchored_ = true;
            anchor_ = start;
            framesOut_ = 0;
        }

        const uint8_t *input = src;
        if (in_.packed24) {
            widened_.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(in_.channels));
            for (std::size_t i = 0; i < widened_.size(); ++i) {
                const BYTE *b = src + i * 3;
                // The three little-endian bytes go to the top of 32 bits, which keeps sign and
                // full scale without a further step: 00 00 80 becomes 0x80000000, the most
                // negative value, and 01 00 00 becomes 0x100.
                widened_[i] = static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 8 |
                                                   static_cast<uint32_t>(b[1]) << 16 |
                                                   static_cast<uint32_t>(b[2]) << 24);
            }
            input = reinterpret_cast<const uint8_t *>(widened_.data());
        }
        HRESULT hr = resample(input, frames);
        if (FAILED(hr))
            return hr;
        // Unchanged rate: the sample keeps its own times (split evenly when it needs several
        // buffers). A new rate: times follow the output's sample count from the run's first time.
        const bool sameRate = in_.rate == out_.rate;
        return deliverPending(sameRate && hasTime, start, timed == S_OK ? stop : -1,
                              sample->IsDiscontinuity() == S_OK);
    }

    HRESULT finish() override
    {
        if (in_.rate == out_.rate)
            return S_OK; // nothing is held back without resampling
        // Null input tells swr_convert to drain. The tail has no input sample of its own, so its
        // times continue the output count.
        const HRESULT hr = resample(nullptr, 0);
        return FAILED(hr) ? hr : deliverPending(false, 0, -1, false);
    }

    void flush() override
    {
        if (resampler_) {
            // Forget the held samples; a fresh context is cheaper to reason about than a drain.
            swr_close(resampler_.get());
            swr_init(resampler_.get());
        }
        pending_.clear();
        // Samples after the flush may start at another time, so the next timed one sets a new
        // anchor.
        anchored_ = false;
    }

private:
    ~AudioFormatConversionFilter() override = default;

    // Converts `frames` input frames (null: the end, drains) onto pending_.
    HRESULT resample(const uint8_t *input, int frames)
    {
        // This is an upper bound that includes what the context already holds. pending_ grows to
        // the bound and is then cut to the frames really converted; an error puts it back to its
        // size before the call.
        const int room = swr_get_out_samples(resampler_.get(), frames);
        if (room < 0)
            return E_FAIL;
        const std::size_t before = pending_.size();
        pending_.resize(before + static_cast<std::size_t>(room) * static_cast<std::size_t>(out_.blockAlign));
        uint8_t *out = pending_.data() + before;
        const uint8_t *in = input;
        const int got = swr_convert(resampler_.get(), &out, room, input ? &in : nullptr, frames);
        if (got < 0) {
            pending_.resize(before);
            return E_FAIL;
        }
        pending_.resize(before + static_cast<std::size_t>(got) * static_cast<std::size_t>(out_.blockAlign));
        return S_OK;
    }

    // Works from the whole count instead of adding up durations, so rounding does not pile up. At
    // 44100, 1024 frames are 232199 units and 2048 are 464399, while twice the rounded first would
    // be 464398.
    REFERENCE_TIME outputTime(long long frames) const { return anchor_ + frames * kHnsPerSecond / out_.rate; }

    // Hands pending_ downstream in as many buffers as it takes. With `ownTimes` the buffers
    // cover [start, stop) (stop < 0: no stop time given); otherwise their times come from the
    // output count since the anchor (none before an anchor).
    HRESULT deliverPending(bool ownTimes, REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity)
    {
        const long long total = static_cast<long long>(pending_.size()) / out_.blockAlign;
        long long done = 0;
        HRESULT result = S_OK;
        // Each way out of this loop leads to the clear below, so after an error or S_FALSE the
        // undelivered frames do not turn up in front of the next sample's.
        while (done < total) {
            ComPtr<IMediaSample> target;
            HRESULT hr = outputBuffer(target.put());
            if (FAILED(hr)) {
                result = hr;
                break;
            }
            BYTE *dst = nullptr;
            // A buffer smaller than one frame would make n 0, and the loop would never advance.
            if (FAILED(target->GetPointer(&dst)) || !dst || target->GetSize() < out_.blockAlign) {
                result = VFW_E_BUFFER_OVERFLOW;
                break;
            }
            // Buffers take whole frames only. 4474 frames of 4 bytes into 4096-byte buffers go out
            // as four times 1024 and then 378.
            const long long n = std::min<long long>(total - done, target->GetSize() / out_.blockAlign);
            std::memcpy(dst, pending_.data() + done * out_.blockAlign,
                        static_cast<std::size_t>(n * out_.blockAlign));
            target->SetActualDataLength(static_cast<LONG>(n * out_.blockAlign));
            if (ownTimes) {
                const long long hns = n * kHnsPerSecond / out_.rate;
                REFERENCE_TIME s = start + done * kHnsPerSecond / out_.rate;
                // The last buffer ends at the sample's own stop time if it has one; the others end
                // by their frame count. 4410 frames at 44100 in two buffers of 2205, starting at
                // 0, cover 0 to 500000 and 500000 to stop.
                REFERENCE_TIME e = done + n == total && stop >= 0 ? stop : s + hns;
                target->SetTime(&s, &e);
            } else if (anchored_) {
                REFERENCE_TIME s = outputTime(framesOut_);
                REFERENCE_TIME e = outputTime(framesOut_ + n);
                target->SetTime(&s, &e);
            }
            target->SetSyncPoint(TRUE);
            target->SetDiscontinuity(discontinuity && done == 0);
            // Counted when the sample's own times are used too, so that an untimed sample later in
            // the run goes on from the running count.
            framesOut_ += n;
            done += n;
            hr = deliver(target.get());
            if (hr != S_OK) {
                result = hr; // S_FALSE: downstream wants no more; the rest is dropped
                break;
            }
        }
        pending_.clear();
        return result;
    }

    // The run's conversion; streamLock_.
    SoundLayout in_;
    SoundLayout out_;
    SwrContextPtr resampler_;
    std::vector<int32_t> widened_;
    std::vector<uint8_t> pending_; // converted, not yet delivered
    bool anchored_ = false;        // the run's first time is known
    REFERENCE_TIME anchor_ = 0;
    long long framesOut_ = 0; // output frames since the anchor
};

} // namespace

HRESULT makeAudioConversionFilter(IBaseFilter **filter)
{
    if (!filter)
        return E_POINTER;
    auto *conversion = new (std::nothrow) AudioFormatConversionFilter();
    *filter = conversion ? conversion->asFilter() : nullptr;
    return conversion ? S_OK : E_OUTOFMEMORY;
}

} // namespace platform
