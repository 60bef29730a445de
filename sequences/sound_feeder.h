// The sound feeder's sample callback for the audio sources.
#pragma once

#include <cstdint>

// The SoundSampleCallback the audio sources get while sequences are played back or rendered:
// fills the 4096-byte buffer through feedSoundBlock of the program's one engine; 0. Runs on an
// audio source's streaming thread.
std::int32_t SoundFeederAdapter(std::uint8_t *buffer);
