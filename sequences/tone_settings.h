// ToneSettings: the tone parameters and reported format values an audio source keeps, persists
// and reports, but does not sound.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/graph/media_type.h"

// Created with the audio source's pin and owned by it; the filter reaches it through the pin.
// Setters (the filter's control interface, any thread) change the fields under `lock`; getters
// read them without it, so every field is atomic. Nothing on the streaming thread reads them.
struct ToneSettings {
    explicit ToneSettings(std::mutex *stateLock) : lock(stateLock) {}
    ToneSettings(const ToneSettings &) = delete;
    ToneSettings &operator=(const ToneSettings &) = delete;

    std::mutex *const lock; // the filter's state lock
    std::atomic<std::uint16_t> channels{1};
    // WAVE_FORMAT_PCM (1) or WAVE_FORMAT_ADPCM (2); the control interface speaks of 0 and 1.
    std::atomic<std::uint16_t> outputFormatCode{WAVE_FORMAT_PCM};
    std::atomic<std::uint32_t> samplesPerSecond{44100};
    std::atomic<std::uint16_t> bitsPerSample{16};
    std::atomic<std::int32_t> waveform{0};
    std::atomic<std::int32_t> frequency{440};
    std::atomic<std::int32_t> amplitude{100}; // 0 to 100
    std::atomic<std::int32_t> sweepStart{440};
    std::atomic<std::int32_t> sweepEnd{5000};
};
