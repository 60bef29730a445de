// The audio source's control interface, its identifiers and the callback that fills its samples.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/graph/media_type.h"

inline constexpr CLSID CLSID_AudioSource = {
    0x0EFEB0E5, 0x2154, 0x4E85, {0xAC, 0xB5, 0x21, 0x44, 0x0D, 0x08, 0x03, 0xDD}};
inline constexpr IID IID_IAudioSourceControl = {
    0x768D8944, 0xFC6F, 0x4012, {0xAE, 0x93, 0xB1, 0x2E, 0x44, 0xC6, 0x8D, 0xD8}};
// The property page the filter names; the program has no such page.
inline constexpr CLSID CLSID_AudioSourcePropertyPage = {
    0x79A98DE1, 0xBC00, 0x11CE, {0xAC, 0x2E, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// Fills one sample: `buffer` holds the sample's full size (4096 bytes for PCM), already zeroed;
// write at most that many bytes of PCM in the stream format. Runs on the audio source's
// streaming thread while the filter's state lock and pin lock are held, so it may block the
// stream but must not call the filter's locked setters. The result is ignored.
using SoundSampleCallback = std::int32_t (*)(std::uint8_t *buffer);

// Reached by querying an AudioSourceFilter for IID_IAudioSourceControl; its IUnknown methods
// are the filter's owner's.
//
// The tone settings (frequency, waveform, amplitude, sweep range) and the channel, bit and
// rate values here are reported and persisted only: the samples always follow the process-wide
// stream format that SetStreamFormat sets. Getters take no lock and give E_POINTER for a null
// out-parameter; setters take the filter's state lock (except SetSampleCallback and
// SetStreamFormat, which take none and may be called while the graph runs).
struct IAudioSourceControl : IUnknown {
    // Null leaves every sample silent. Takes effect from the next sample.
    virtual HRESULT SetSampleCallback(SoundSampleCallback callback) = 0;
    // Stored into the format every audio source of the process offers from its next proposal.
    virtual HRESULT SetStreamFormat(WAVEFORMATEX format) = 0;
    virtual HRESULT GetFrequency(std::int32_t *frequency) = 0;
    virtual HRESULT SetFrequency(std::int32_t frequency) = 0;
    virtual HRESULT GetWaveform(std::int32_t *waveform) = 0;
    virtual HRESULT SetWaveform(std::int32_t waveform) = 0;
    virtual HRESULT GetChannels(std::int32_t *channels) = 0;
    virtual HRESULT SetChannels(std::int32_t channels) = 0; // low 16 bits kept
    virtual HRESULT GetBitsPerSample(std::int32_t *bits) = 0;
    virtual HRESULT SetBitsPerSample(std::int32_t bits) = 0; // low 16 bits kept
    virtual HRESULT GetSamplesPerSecond(std::int32_t *rate) = 0;
    virtual HRESULT SetSamplesPerSecond(std::int32_t rate) = 0;
    virtual HRESULT GetAmplitude(std::int32_t *amplitude) = 0;
    // Outside 0 to 100 the amplitude stays as it was; S_OK either way.
    virtual HRESULT SetAmplitude(std::int32_t amplitude) = 0;
    virtual HRESULT GetSweepRange(std::int32_t *start, std::int32_t *end) = 0;
    virtual HRESULT SetSweepRange(std::int32_t start, std::int32_t end) = 0;
    // 0 for PCM, 1 for ADPCM.
    virtual HRESULT GetOutputFormat(std::int32_t *format) = 0;
    // 0 PCM, 1 ADPCM; anything else E_INVALIDARG and no change.
    virtual HRESULT SetOutputFormat(std::int32_t format) = 0;

protected:
    ~IAudioSourceControl() = default;
};
