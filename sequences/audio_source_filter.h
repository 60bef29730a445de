// AudioSourceFilter: the push source that streams PCM sound in 4096-byte samples with regular
// time stamps, filled by a callback the owner installs.
#pragma once

#include "filters/source_filter_base.h"
#include "filters/stream_persist_base.h"
#include "platform/graph/filter_interfaces.h"
#include "sequences/audio_source_control.h"
#include "sequences/audio_source_pin.h"

// One output pin, AudioSourcePin "Audio Synth Stream". Every sample is zeroed (silence for
// 16-bit PCM) and then handed to the SoundSampleCallback installed through IAudioSourceControl;
// without one it stays silent. The stream format is the process-wide SharedSoundFormat.
//
// Interfaces besides the source filter's: IAudioSourceControl, IPersistStream (version 1, then
// frequency, waveform, channels, bits per sample, samples per second, amplitude, sweep start,
// sweep end and output format, written through the getters and read back through the setters)
// and ISpecifyPropertyPages (one page, CLSID_AudioSourcePropertyPage). A stream error ends Save
// or Load with that error, as does a value a setter refuses (an output format other than 0 or
// 1); the values read before it stay applied. GetClassID gives CLSID_AudioSource. The filter
// has no name of its own.
//
// Created directly by the program, never through the class registry:
//
//     HRESULT hr = S_OK;
//     ComPtr<AudioSourceFilter> source(new (std::nothrow) AudioSourceFilter(&hr));
//
// The count starts at 0, so the first ComPtr (or QueryInterface) takes the first reference.
// Creating one resets the shared format to 16-bit stereo at 44100 Hz for every audio source.
// When the pin cannot be made, `*result` is E_OUTOFMEMORY and the filter has no pin; check it.
// Stop the filter and disconnect its pin before the last release.
class AudioSourceFilter final : public filters::SourceFilterBase,
                                public filters::StreamPersistBase,
                                public IAudioSourceControl,
                                public ISpecifyPropertyPages {
public:
    explicit AudioSourceFilter(HRESULT *result);

    LAYER_FILTER_UNKNOWN

    // IID_IAudioSourceControl, IID_IPersistStream and IID_ISpecifyPropertyPages, then the
    // source filter's interfaces.
    HRESULT queryObjectInterface(REFIID iid, void **out) override;

    // IPersist, for both the filter and its persistence.
    HRESULT GetClassID(CLSID *clsid) override;

    // IAudioSourceControl (see audio_source_control.h). E_UNEXPECTED without a pin.
    HRESULT SetSampleCallback(SoundSampleCallback callback) override;
    HRESULT SetStreamFormat(WAVEFORMATEX format) override;
    HRESULT GetFrequency(std::int32_t *frequency) override;
    HRESULT SetFrequency(std::int32_t frequency) override;
    HRESULT GetWaveform(std::int32_t *waveform) override;
    HRESULT SetWaveform(std::int32_t waveform) override;
    HRESULT GetChannels(std::int32_t *channels) override;
    HRESULT SetChannels(std::int32_t channels) override;
    HRESULT GetBitsPerSample(std::int32_t *bits) override;
    HRESULT SetBitsPerSample(std::int32_t bits) override;
    HRESULT GetSamplesPerSecond(std::int32_t *rate) override;
    HRESULT SetSamplesPerSecond(std::int32_t rate) override;
    HRESULT GetAmplitude(std::int32_t *amplitude) override;
    HRESULT SetAmplitude(std::int32_t amplitude) override;
    HRESULT GetSweepRange(std::int32_t *start, std::int32_t *end) override;
    HRESULT SetSweepRange(std::int32_t start, std::int32_t end) override;
    HRESULT GetOutputFormat(std::int32_t *format) override;
    HRESULT SetOutputFormat(std::int32_t format) override;

    // ISpecifyPropertyPages: a list of one page in task memory, freed by the caller.
    HRESULT GetPages(CAUUID *pages) override;

    // IPersistStream (Load and Save are StreamPersistBase's). IsDirty reports the flag that
    // Save leaves; the setters do not raise it.
    HRESULT IsDirty() override;
    HRESULT GetSizeMax(ULARGE_INTEGER *size) override;
    // StreamPersistBase hooks.
    int softwareVersion() override;
    // 36: nine values of 4 bytes, the figure the filter has always announced. The text form
    // Save writes is larger (24 bytes a value, 240 with the version).
    int maxSize() override;
    HRESULT writeOwnData(IStream *stream) override;
    HRESULT readOwnData(IStream *stream) override;

    // The one pin (no reference added), or null when it could not be made.
    AudioSourcePin *pin() const { return pin_; }
    IBaseFilter *asFilter() { return static_cast<IBaseFilter *>(this); }

private:
    ~AudioSourceFilter() override = default;

    AudioSourcePin *pin_ = nullptr; // owned by the pin array
    ToneSettings *tone_ = nullptr;  // the pin's
};
