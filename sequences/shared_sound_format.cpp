// The process-wide sound format of the audio sources.
#include "sequences/shared_sound_format.h"

// Holds one format record for the whole process and converts it to and from WAVEFORMATEX. Stores
// and resets write into that record, and sharedPcmFormat builds a fresh header from its channels,
// rate and bits alone.
SharedSoundFormat &sharedSoundFormat()
{
    // Built on the first call, which C++ makes thread-safe, so callers need no set-up order.
    static SharedSoundFormat format;
    return format;
}

void resetSharedSoundFormat()
{
    SharedSoundFormat &shared = sharedSoundFormat();
    // The stored alignment and byte rate may now disagree with these three; sharedPcmFormat
    // derives its own.
    shared.channels.store(2, std::memory_order_relaxed);
    shared.samplesPerSecond.store(44100, std::memory_order_relaxed);
    shared.bitsPerSample.store(16, std::memory_order_relaxed);
}

void storeSharedSoundFormat(const WAVEFORMATEX &format)
{
    SharedSoundFormat &shared = sharedSoundFormat();
    shared.formatTag.store(format.wFormatTag, std::memory_order_relaxed);
    shared.channels.store(format.nChannels, std::memory_order_relaxed);
    shared.samplesPerSecond.store(format.nSamplesPerSec, std::memory_order_relaxed);
    shared.averageBytesPerSecond.store(format.nAvgBytesPerSec, std::memory_order_relaxed);
    shared.blockAlignment.store(format.nBlockAlign, std::memory_order_relaxed);
    shared.bitsPerSample.store(format.wBitsPerSample, std::memory_order_relaxed);
    shared.extraSize.store(format.cbSize, std::memory_order_relaxed);
}

WAVEFORMATEX sharedPcmFormat()
{
    const SharedSoundFormat &shared = sharedSoundFormat();
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = shared.channels.load(std::memory_order_relaxed);
    format.nSamplesPerSec = shared.samplesPerSecond.load(std::memory_order_relaxed);
    format.wBitsPerSample = shared.bitsPerSample.load(std::memory_order_relaxed);
    // Must precede the byte rate, which uses it: 2 x 16 / 8 = 4, then 4 x 44100 = 176400.
    format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;
    return format;
}
