// The audio source filter: its pin, its control interface, its persistence and its property
// page list.
#include "sequences/audio_source_filter.h"

#include <new>

#include "platform/com/class_registry.h"
#include "sequences/shared_sound_format.h"

namespace {

// The tone values as the control interface speaks of them, one pointer-to-member each.
template <class T>
using ToneField = std::atomic<T> ToneSettings::*;

// The field is chosen by a pointer to member, so one body serves values of different widths and
// widens each to 32 bits. The out pointer is tested before the record: a null pointer gives
// E_POINTER even on a filter without a pin, and on either error nothing is written.
template <class T>
HRESULT readTone(ToneSettings *tone, ToneField<T> field, std::int32_t *out)
{
    if (!out)
        return E_POINTER;
    if (!tone)
        return E_UNEXPECTED;
    *out = static_cast<std::int32_t>((tone->*field).load(std::memory_order_relaxed));
    return S_OK;
}

// Narrowing to the field's width keeps the low bits, as the 16-bit fields want.
template <class T>
HRESULT writeTone(ToneSettings *tone, ToneField<T> field, std::int32_t value)
{
    // This test has to come before the lock, which is itself reached through tone.
    if (!tone)
        return E_UNEXPECTED;
    // The lock keeps writers apart; readers rely on the field being atomic. For a 16-bit field,
    // 65537 is stored as 1.
    std::lock_guard lock(*tone->lock);
    (tone->*field).store(static_cast<T>(value), std::memory_order_relaxed);
    return S_OK;
}

} // namespace

// Construction completes even when no pin could be made. The failure is told only through result,
// as E_OUTOFMEMORY whatever the cause, and calls that need the pin or its tone record then give
// E_UNEXPECTED.
AudioSourceFilter::AudioSourceFilter(HRESULT *result)
    : SourceFilterBase("Audio source filter", CLSID_AudioSource)
{
    HRESULT added = S_OK;
    // The pin adds itself to the pin array. One that could not be added is not in the array the
    // filter's destructor empties, so it is destroyed here and the filter stays without a pin.
    auto *pin = new (std::nothrow) AudioSourcePin(&added, this);
    // If the allocation itself failed, the pin's constructor never ran and added is still S_OK, so
    // the pointer has to be tested as well.
    if (pin && FAILED(added)) {
        delete pin;
        pin = nullptr;
    }
    // Assigned only after a rejected pin has been deleted, so pin_ never keeps a dangling pointer.
    pin_ = pin;
    if (result)
        *result = pin_ ? S_OK : E_OUTOFMEMORY;
    if (!pin_)
        return;
    // The filter keeps the address of the record the pin hands out, not a copy, so tone_ must not
    // be used once that record is gone.
    tone_ = &pin_->toneSettings();
    // The pin's record starts as 16-bit mono at 44100 Hz; the filter reports 8-bit mono at
    // 11025 Hz until its owner says otherwise.
    std::lock_guard lock(*tone_->lock);
    tone_->channels.store(1, std::memory_order_relaxed);
    tone_->bitsPerSample.store(8, std::memory_order_relaxed);
    tone_->samplesPerSecond.store(11025, std::memory_order_relaxed);
}

// Interfaces this class adds are answered here and everything else goes to the base class. The
// casts matter: with several base classes each interface sits at its own address inside the
// object, and the caller must receive that address.
HRESULT AudioSourceFilter::queryObjectInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IAudioSourceControl)
        return handOut(static_cast<IAudioSourceControl *>(this), out);
    if (iid == IID_IPersistStream)
        return handOut(static_cast<IPersistStream *>(this), out);
    if (iid == IID_ISpecifyPropertyPages)
        return handOut(static_cast<ISpecifyPropertyPages *>(this), out);
    return SourceFilterBase::queryObjectInterface(iid, out);
}

// GetClassID belongs to persistence as well as to the filter; forwarding it gives the same class
// identifier by either route, the one passed to the base class in the constructor.
HRESULT AudioSourceFilter::GetClassID(CLSID *clsid) { return SourceFilterBase::GetClassID(clsid); }

// The callback is kept by the pin and not in the tone record, so this call tests pin_ and does not
// take the record's lock.
HRESULT AudioSourceFilter::SetSampleCallback(SoundSampleCallback callback)
{
    if (!pin_)
        return E_UNEXPECTED;
    pin_->setSampleCallback(callback);
    return S_OK;
}

// The format goes to the store shared by the process, so this works even without a pin. The tone
// record is not touched: GetChannels, GetBitsPerSample and GetSamplesPerSecond go on reporting
// their own values.
HRESULT AudioSourceFilter::SetStreamFormat(WAVEFORMATEX format)
{
    storeSharedSoundFormat(format);
    return S_OK;
}

HRESULT AudioSourceFilter::GetFrequency(std::int32_t *frequency)
{
    return readTone(tone_, &ToneSettings::frequency, frequency);
}

HRESULT AudioSourceFilter::SetFrequency(std::int32_t frequency)
{
    return writeTone(tone_, &ToneSettings::frequency, frequency);
}

HRESULT AudioSourceFilter::GetWaveform(std::int32_t *waveform)
{
    return readTone(tone_, &ToneSettings::waveform, waveform);
}

HRESULT AudioSourceFilter::SetWaveform(std::int32_t waveform)
{
    return writeTone(tone_, &ToneSettings::waveform, waveform);
}

HRESULT AudioSourceFilter::GetChannels(std::int32_t *channels)
{
    return readTone(tone_, &ToneSettings::channels, channels);
}

HRESULT AudioSourceFilter::SetChannels(std::int32_t channels)
{
    return writeTone(tone_, &ToneSettings::channels, channels);
}

HRESULT AudioSourceFilter::GetBitsPerSample(std::int32_t *bits)
{
    return readTone(tone_, &ToneSettings::bitsPerSample, bits);
}

HRESULT AudioSourceFilter::SetBitsPerSample(std::int32_t bits)
{
    return writeTone(tone_, &ToneSettings::bitsPerSample, bits);
}

HRESULT AudioSourceFilter::GetSamplesPerSecond(std::int32_t *rate)
{
    return readTone(tone_, &ToneSettings::samplesPerSecond, rate);
}

HRESULT AudioSourceFilter::SetSamplesPerSecond(std::int32_t rate)
{
    return writeTone(tone_, &ToneSettings::samplesPerSecond, rate);
}

HRESULT AudioSourceFilter::GetAmplitude(std::int32_t *amplitude)
{
    return readTone(tone_, &ToneSettings::amplitude, amplitude);
}

HRESULT AudioSourceFilter::SetAmplitude(std::int32_t amplitude)
{
    // The limits 0 and 100 are themselves accepted. Since a value such as 101 still gives S_OK, an
    // out-of-range amplitude in a saved stream does not stop readOwnData.
    if (amplitude < 0 || amplitude > 100)
        return tone_ ? S_OK : E_UNEXPECTED; // out of range: quietly kept as it was
    return writeTone(tone_, &ToneSettings::amplitude, amplitude);
}

HRESULT AudioSourceFilter::GetSweepRange(std::int32_t *start, std::int32_t *end)
{
    // Both pointers are tested before either is written, so a failed call never fills in just one
    // end.
    if (!start || !end)
        return E_POINTER;
    if (!tone_)
        return E_UNEXPECTED;
    *start = tone_->sweepStart.load(std::memory_order_relaxed);
    *end = tone_->sweepEnd.load(std::memory_order_relaxed);
    return S_OK;
}

HRESULT AudioSourceFilter::SetSweepRange(std::int32_t start, std::int32_t end)
{
    if (!tone_)
        return E_UNEXPECTED;
    // One lock spans both stores, so two callers cannot leave the start of one range beside the
    // end of another.
    std::lock_guard lock(*tone_->lock);
    tone_->sweepStart.store(start, std::memory_order_relaxed);
    tone_->sweepEnd.store(end, std::memory_order_relaxed);
    return S_OK;
}

// Any stored code other than WAVE_FORMAT_PCM is reported as 1.
HRESULT AudioSourceFilter::GetOutputFormat(std::int32_t *format)
{
    if (!format)
        return E_POINTER;
    if (!tone_)
        return E_UNEXPECTED;
    *format = tone_->outputFormatCode.load(std::memory_order_relaxed) == WAVE_FORMAT_PCM ? 0 : 1;
    return S_OK;
}

HRESULT AudioSourceFilter::SetOutputFormat(std::int32_t format)
{
    // Unlike an amplitude out of range, a bad format is an error, so it also makes readOwnData
    // fail.
    if (format != 0 && format != 1)
        return E_INVALIDARG;
    if (!tone_)
        return E_UNEXPECTED;
    std::lock_guard lock(*tone_->lock);
    tone_->outputFormatCode.store(format == 0 ? WAVE_FORMAT_PCM : WAVE_FORMAT_ADPCM,
                                  std::memory_order_relaxed);
    return S_OK;
}

// By the COM convention the caller owns the returned array and frees it with CoTaskMemFree.
HRESULT AudioSourceFilter::GetPages(CAUUID *pages)
{
    if (!pages)
        return E_POINTER;
    // The count is raised to 1 only once the element is filled in, so a failed allocation leaves
    // an empty list.
    pages->cElems = 0;
    pages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems)
        return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_AudioSourcePropertyPage;
    pages->cElems = 1;
    return S_OK;
}

// S_FALSE is a success code too: callers must compare with S_OK, as SUCCEEDED would be true either
// way.
HRESULT AudioSourceFilter::IsDirty() { return isDirtyFlag() ? S_OK : S_FALSE; }

HRESULT AudioSourceFilter::GetSizeMax(ULARGE_INTEGER *size)
{
    if (!size)
        return E_POINTER;
    size->QuadPart = static_cast<std::uint64_t>(maxSize());
    return S_OK;
}

int AudioSourceFilter::softwareVersion() { return 1; }

// Nine values counted at 4 bytes each, 36 in all. A value added to writeOwnData has to be counted
// here too.
int AudioSourceFilter::maxSize() { return 9 * 4; }

// All nine values are collected before the first is written, so a failing getter, as on a filter
// without a pin, leaves the stream untouched. A failing write can leave earlier values in it.
HRESULT AudioSourceFilter::writeOwnData(IStream *stream)
{
    std::int32_t values[9] = {};
    using Getter = HRESULT (AudioSourceFilter::*)(std::int32_t *);
    // The order of this table is the order in the stream and must match the setters in
    // readOwnData. These six fill slots 0 to 5, the sweep range 6 and 7, and the output format 8,
    // saved as 0 or 1 and not as its WAVE_FORMAT code.
    const Getter leading[] = {&AudioSourceFilter::GetFrequency,        &AudioSourceFilter::GetWaveform,
                              &AudioSourceFilter::GetChannels,         &AudioSourceFilter::GetBitsPerSample,
                              &AudioSourceFilter::GetSamplesPerSecond, &AudioSourceFilter::GetAmplitude};
    HRESULT hr = S_OK;
    for (int i = 0; i < 6 && SUCCEEDED(hr); ++i)
        hr = (this->*leading[i])(&values[i]);
    if (SUCCEEDED(hr))
        hr = GetSweepRange(&values[6], &values[7]);
    if (SUCCEEDED(hr))
        hr = GetOutputFormat(&values[8]);
    for (int i = 0; i < 9 && SUCCEEDED(hr); ++i)
        hr = writeInteger(stream, values[i]);
    return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT AudioSourceFilter::readOwnData(IStream *stream)
{
    // Each value goes through its setter as soon as it is read, so a fault leaves the values
    // before it applied. The sweep range's setter takes both of its values at once.
    using Setter = HRESULT (AudioSourceFilter::*)(std::int32_t);
    const Setter leading[] = {&AudioSourceFilter::SetFrequency,        &AudioSourceFilter::SetWaveform,
                              &AudioSourceFilter::SetChannels,         &AudioSourceFilter::SetBitsPerSample,
                              &AudioSourceFilter::SetSamplesPerSecond, &AudioSourceFilter::SetAmplitude};
    int value = 0;
    for (const Setter set : leading) {
        HRESULT hr = readInteger(stream, value);
        // The setter runs only after a good read, so a failed read never applies a stale value.
        // Without a pin the first setter gives E_UNEXPECTED and loading ends there.
        if (SUCCEEDED(hr))
            hr = (this->*set)(value);
        if (FAILED(hr))
            return hr;
    }
    int sweepStart = 0;
    int sweepEnd = 0;
    // Both ends are read before either is applied: if the second read fails, the old range stays
    // whole.
    HRESULT hr = readInteger(stream, sweepStart);
    if (SUCCEEDED(hr))
        hr = readInteger(stream, sweepEnd);
    if (SUCCEEDED(hr))
        hr = SetSweepRange(sweepStart, sweepEnd);
    if (SUCCEEDED(hr))
        hr = readInteger(stream, value);
    // By now the other eight values have been handed to their setters, so a format other than 0 or
    // 1 gives E_INVALIDARG but does not undo them.
    if (SUCCEEDED(hr))
        hr = SetOutputFormat(value);
    return SUCCEEDED(hr) ? S_OK : hr;
}
