// The PCM format record in which sound tracks are read and fed.
#pragma once

#include "platform/graph/media_type.h" // WAVE_FORMAT_PCM

#include <cstddef>
#include <cstdint>

// The platform's 18-byte wave-format record. Every member already sits at its natural
// offset; the packing only drops the two bytes of tail padding.
#pragma pack(push, 2)
struct SoundFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t bytesPerSecond = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;
};
#pragma pack(pop)

static_assert(sizeof(SoundFormat) == 18);
static_assert(offsetof(SoundFormat, samplesPerSecond) == 4);
static_assert(offsetof(SoundFormat, bytesPerSecond) == 8);
static_assert(offsetof(SoundFormat, extraSize) == 16);

// The editor's one sound format: 16-bit stereo PCM at 44100 Hz.
inline constexpr SoundFormat kEditorSoundFormat{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
