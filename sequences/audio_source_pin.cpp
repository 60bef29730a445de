// The audio source's pin: its one PCM type, its buffers, and the times of its samples.
#include "sequences/audio_source_pin.h"

#include <cstring>

#include "filters/media_type_value.h"
#include "platform/graph/graph_codes.h"
#include "sequences/audio_source_filter.h"
#include "sequences/shared_sound_format.h"

namespace {

const WAVEFORMATEX *waveFormat(const AM_MEDIA_TYPE &type)
{
    if (!type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX *>(type.pbFormat);
}

} // namespace

AudioSourcePin::AudioSourcePin(HRESULT *result, AudioSourceFilter *filter)
    : PushPinBase("Audio source pin", result, filter, u"Audio Synth Stream"), tone(&filter->sourceStateLock())
{
    // Every new source puts the process back on the editor's format, whatever an earlier
    // SetStreamFormat chose.
    resetSharedSoundFormat();
}

AudioSourcePin::~AudioSourcePin()
{
    // A fill still running on another thread must be out of the lock before it goes.
    std::lock_guard lock(pinLock);
}

HRESULT AudioSourcePin::singleType(filters::MediaTypeValue *type)
{
    if (!type)
        return E_POINTER;
    if (tone.outputFormatCode.load(std::memory_order_relaxed) != WAVE_FORMAT_PCM)
        return E_NOTIMPL; // ADPCM is announced but not produced (see the header)
    const WAVEFORMATEX format = sharedPcmFormat();
    return filters::createAudioMediaType(&format, type, true);
}

HRESULT AudioSourcePin::finishConnection(IPin *peer)
{
    std::lock_guard lock(pinLock);
    const HRESULT hr = PushPinBase::finishConnection(peer);
    if (FAILED(hr))
        return hr;
    firstSampleSent = false;
    mediaTime = 0;
    return S_OK;
}

HRESULT AudioSourcePin::onActivate()
{
    std::lock_guard lock(pinLock);
    // The streaming thread may already wait for its first fill; it cannot start it before the
    // filter's Pause, which holds the state lock around this call, has returned.
    const HRESULT hr = PushPinBase::onActivate();
    if (FAILED(hr))
        return hr;
    sampleTime = 0;
    mediaTime = 0;
    firstSampleSent = false;
    return S_OK;
}

HRESULT AudioSourcePin::sizeBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *requested)
{
    if (!allocator || !requested)
        return E_POINTER;
    const WAVEFORMATEX *format = waveFormat(connectionType());
    if (!format)
        return E_UNEXPECTED; // sizeBuffers comes after adoptType, which stored an accepted type

    // Half a second of sound in flight: enough to ride out a slow block read in the callback.
    const std::uint32_t bitsPerSecond =
        std::uint32_t{format->wBitsPerSample} * format->nChannels * format->nSamplesPerSec;
    const std::uint32_t buffers = bitsPerSecond / (8u * kSampleBytes) / 2u;
    requested->cBuffers = buffers > 0 ? static_cast<LONG>(buffers) : 1;
    requested->cbBuffer = kSampleBytes;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(requested, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < requested->cbBuffer ? E_FAIL : S_OK;
}

HRESULT AudioSourcePin::fillSample(IMediaSample *sample)
{
    BYTE *buffer = nullptr;
    HRESULT hr = sample->GetPointer(&buffer);
    if (FAILED(hr))
        return hr;

    std::lock_guard stateGuard(lock());
    std::lock_guard pinGuard(pinLock);

    const LONG size = sample->GetSize();
    if (!buffer || size < 0)
        return E_UNEXPECTED;
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    if (const SoundSampleCallback callback = sampleCallback.load(std::memory_order_acquire))
        callback(buffer);
    // The whole buffer goes out, whatever the callback wrote: the rest is silence.
    sample->SetActualDataLength(size);
    const std::int64_t length = sample->GetActualDataLength();

    // The connection format changes only while the filter is stopped, when no fill runs.
    const WAVEFORMATEX *format = waveFormat(connectionType());
    const std::uint32_t bitsPerFrame = format ? std::uint32_t{format->wBitsPerSample} * format->nChannels : 0;
    if (!format || format->nAvgBytesPerSec == 0 || bitsPerFrame == 0)
        return VFW_E_INVALIDMEDIATYPE; // a format with no byte rate cannot be timed

    REFERENCE_TIME start = sampleTime;
    REFERENCE_TIME stop = start + length * 10'000'000 / format->nAvgBytesPerSec;
    hr = sample->SetTime(&start, &stop);
    if (FAILED(hr))
        return hr;
    sampleTime = stop + 1;

    const BOOL first = firstSampleSent ? FALSE : TRUE;
    hr = sample->SetPreroll(FALSE);
    if (SUCCEEDED(hr))
        hr = sample->SetMediaType(nullptr);
    if (SUCCEEDED(hr))
        hr = sample->SetDiscontinuity(first);
    if (SUCCEEDED(hr))
        hr = sample->SetSyncPoint(first);
    if (FAILED(hr))
        return hr;

    LONGLONG mediaStart = mediaTime;
    LONGLONG mediaStop = mediaStart + static_cast<std::uint32_t>(length * 8) / bitsPerFrame;
    hr = sample->SetMediaTime(&mediaStart, &mediaStop);
    if (FAILED(hr))
        return hr;
    mediaTime = mediaStop + 1;
    firstSampleSent = true;
    return S_OK;
}
