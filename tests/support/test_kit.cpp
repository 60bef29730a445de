// The tests' kit of filters: the pin look-ups and the types the sources describe.
#include "test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/com/ref_counted.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/memory_allocator.h"

namespace test_kit {

// Builds the values that graph tests start from and compare against: pins picked out of a filter,
// media types for the kit's sources, and received audio as numbers. The look-ups hand back owning
// pointers and report a missing pin as an empty result, not as an error. The type builders fill a
// format block on the stack, point a plain media type at it and pass that through the deep copy
// here, so what they return does not depend on their locals.
std::unique_ptr<platform::OwnedMediaType> copyOf(const AM_MEDIA_TYPE &type)
{
    auto owned = std::make_unique<platform::OwnedMediaType>();
    owned->assign(type);
    return owned;
}

std::vector<ComPtr<IPin>> pinsOf(IBaseFilter *filter, PIN_DIRECTION wanted)
{
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> list;
    // A null filter and a failed enumeration both look like a filter without pins.
    if (!filter || FAILED(filter->EnumPins(list.put())) || !list)
        return pins;
    IPin *pin = nullptr;
    while (list->Next(1, &pin, nullptr) == S_OK) {
        ComPtr<IPin> held;
        // Next hands over a pin that already carries a reference; attach takes that one over, so
        // the pin is released on each pass even when its direction does not match.
        held.attach(pin);
        PIN_DIRECTION direction{};
        if (SUCCEEDED(held->QueryDirection(&direction)) && direction == wanted)
            pins.push_back(held);
    }
    return pins;
}

ComPtr<IPin> freePin(IBaseFilter *filter, PIN_DIRECTION wanted)
{
    for (ComPtr<IPin> &pin : pinsOf(filter, wanted)) {
        ComPtr<IPin> peer;
        // ConnectedTo answers S_OK for a connected pin, so another answer counts as free. The
        // peer's reference is dropped at the end of each pass.
        if (pin->ConnectedTo(peer.put()) != S_OK)
            return pin;
    }
    return {};
}

ComPtr<IPin> pinNamed(IBaseFilter *filter, const char16_t *name)
{
    ComPtr<IPin> pin;
    if (filter)
        filter->FindPin(name, pin.put());
    return pin;
}

std::unique_ptr<platform::OwnedMediaType> rgb32Type(int width, int height, REFERENCE_TIME frameHns)
{
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = frameHns;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 32;
    // The sign of the height gives the row order, not a size, so it is dropped here: 320 x -240
    // gives 320 * 240 * 4 = 307200 bytes.
    vih.bmiHeader.biSizeImage = static_cast<DWORD>(width * std::abs(height) * 4);
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB32;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = vih.bmiHeader.biSizeImage;
    mt.formattype = FORMAT_VideoInfo;
    mt.cbFormat = sizeof(vih);
    mt.pbFormat = reinterpret_cast<BYTE *>(&vih);
    return copyOf(mt);
}

std::unique_ptr<platform::OwnedMediaType> pcmType(DWORD rate, WORD channels, WORD bits)
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    // One frame over all channels: 2 channels of 16 bits give 4 bytes, and at 48000 frames a
    // second 192000 bytes a second.
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = wfx.nBlockAlign;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof(wfx);
    mt.pbFormat = reinterpret_cast<BYTE *>(&wfx);
    return copyOf(mt);
}

std::vector<int16_t> pcm16(const std::vector<SampleRecord> &samples)
{
    std::vector<int16_t> values;
    for (const SampleRecord &s : samples) {
        const std::size_t at = values.size();
        // Whole values per sample: 5 bytes give 2 values and the last byte is dropped, not joined
        // to the next sample. A record whose bytes were not kept adds nothing.
        values.resize(at + s.bytes.size() / 2);
        std::memcpy(values.data() + at, s.bytes.data(), (s.bytes.size() / 2) * 2);
    }
    return values;
}

} // namespace test_kit
