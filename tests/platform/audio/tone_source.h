// A source on the layer kit whose output pin delivers 16-bit stereo PCM handed over by the test
// (whose thread is the streaming thread), and a tone to hand over.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/media_type_value.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/media_type.h"

namespace audio_test {

constexpr CLSID kToneSourceClsid = {
    0x5B2C3D41, 0x6E7F, 0x4081, {0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09}};
constexpr DWORD kRate = 44100;
constexpr int kChannels = 2;
constexpr REFERENCE_TIME kSampleHns = 1'000'000; // 100 ms a sample
constexpr LONG kSampleBytes = static_cast<LONG>(kRate / 10 * kChannels * 2);

// A PCM type of `bits` per sample, `channels` and `rate`, the way a PCM source describes it.
inline filters::MediaTypeValue pcmType(WORD bits = 16, WORD channels = kChannels, DWORD rate = kRate)
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    filters::MediaTypeValue mt;
    filters::createAudioMediaType(&wfx, &mt, true);
    return mt;
}

// 100 ms of a 440 Hz sine at a quarter of full scale, both channels, starting at frame `first`.
inline std::vector<BYTE> tone(long first)
{
    std::vector<BYTE> out(static_cast<std::size_t>(kSampleBytes));
    const long frames = kSampleBytes / (kChannels * 2);
    for (long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first + i) / kRate;
        const auto v = static_cast<int16_t>(8192 * std::sin(2 * 3.14159265358979 * 440 * t));
        for (int c = 0; c < kChannels; ++c)
            std::memcpy(&out[static_cast<std::size_t>((i * kChannels + c) * 2)], &v, 2);
    }
    return out;
}

class ToneOut final : public platform::LayerOutputPin {
public:
    ToneOut(platform::LayerFilter *f, const AM_MEDIA_TYPE &type) : LayerOutputPin(f, u"Out")
    {
        type_.assign(type);
    }
    HRESULT checkMediaType(const AM_MEDIA_TYPE &) override { return S_OK; }
    HRESULT proposedType(int position, AM_MEDIA_TYPE *type) override
    {
        return position == 0 ? CopyMediaType(type, &type_.get()) : VFW_S_NO_MORE_ITEMS;
    }
    HRESULT decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &) override
    {
        ALLOCATOR_PROPERTIES want{2, kSampleBytes, 1, 0}, got{};
        return allocator->SetProperties(&want, &got);
    }

    // Copies `bytes` into a sample stamped (start, start + 100 ms) (no time when start < 0)
    // and delivers it.
    HRESULT send(const std::vector<BYTE> &bytes, REFERENCE_TIME start)
    {
        ComPtr<IMediaSample> sample;
        HRESULT hr = getDeliveryBuffer(sample.put());
        if (FAILED(hr))
            return hr;
        BYTE *p = nullptr;
        sample->GetPointer(&p);
        const auto n = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(sample->GetSize()));
        std::memcpy(p, bytes.data(), n);
        sample->SetActualDataLength(static_cast<LONG>(n));
        if (start >= 0) {
            REFERENCE_TIME end = start + kSampleHns;
            sample->SetTime(&start, &end);
        }
        return deliver(sample.get());
    }

private:
    platform::OwnedMediaType type_;
};

class ToneSource final : public platform::LayerFilter {
public:
    explicit ToneSource(const AM_MEDIA_TYPE &type) : LayerFilter(kToneSourceClsid)
    {
        pin = new ToneOut(this, type);
        addPin(pin);
    }
    ToneOut *pin;
};

} // namespace audio_test
