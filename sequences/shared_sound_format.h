// SharedSoundFormat: the one stream format that every audio source of the process offers.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/graph/media_type.h"

// Process-wide and unguarded by design: any audio source's SetStreamFormat writes it, creating
// any audio source resets channels, rate and bits, and each source reads it when it proposes its
// media type. Each field is atomic on its own; a reader racing a writer may see a mix of old
// and new fields, which is why the program sets the format only while the graphs are stopped or
// before it starts a playback.
struct SharedSoundFormat {
    std::atomic<std::uint16_t> formatTag{WAVE_FORMAT_PCM}; // stored, not read
    std::atomic<std::uint16_t> channels{2};
    std::atomic<std::uint32_t> samplesPerSecond{44100};
    std::atomic<std::uint32_t> averageBytesPerSecond{176400}; // stored, not read
    std::atomic<std::uint16_t> blockAlignment{4};             // stored, not read
    std::atomic<std::uint16_t> bitsPerSample{16};
    std::atomic<std::uint16_t> extraSize{0}; // stored, not read
};

SharedSoundFormat &sharedSoundFormat();

// Channels 2, 44100 samples per second, 16 bits; the other fields stay.
void resetSharedSoundFormat();

// Every field of `format`.
void storeSharedSoundFormat(const WAVEFORMATEX &format);

// The PCM format the sources offer: the shared channels, rate and bits, block alignment
// channels x bits / 8, average bytes per second alignment x rate, no extra bytes.
WAVEFORMATEX sharedPcmFormat();
