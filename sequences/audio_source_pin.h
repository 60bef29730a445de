// AudioSourcePin: the audio source's output pin, which offers the process-wide PCM format and
// time-stamps every 4096-byte sample it has the sound callback fill.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "filters/push_pin_base.h"
#include "sequences/audio_source_control.h"
#include "sequences/tone_settings.h"

class AudioSourceFilter;

// Threads and locks:
// - The graph's threads connect, activate and propose types under the filter's state lock;
//   the connection hooks (finishConnection, onActivate) also take the pin lock.
// - The streaming thread runs fillSample with the state lock and then the pin lock held,
//   callback included, so a setter or a state change waits for the sample in hand. The
//   filter's Stop does not hold the state lock while it waits for this thread, so the fill
//   simply waits for the lock. Lock order: state lock, then pin lock.
// - sampleCallback is set by the owner without a lock, also while the graph runs: atomic.
// - sampleTime, mediaTime and firstSampleSent are guarded by the pin lock.
//
// The ADPCM output mode is announced (the control interface accepts and persists it) but not
// produced: converting the samples would take an encoder outside this subsystem, and nothing in
// the program asks for it. In that mode the pin offers no media type (E_NOTIMPL), so connecting
// fails instead of delivering PCM labelled as ADPCM.
class AudioSourcePin final : public filters::PushPinBase {
public:
    // Resets the process-wide stream format. `*result` receives the framework's result of
    // adding the pin to `filter`.
    AudioSourcePin(HRESULT *result, AudioSourceFilter *filter);

    // PCM from the shared format, 18-byte block; E_OUTOFMEMORY; E_NOTIMPL in ADPCM mode.
    HRESULT singleType(filters::MediaTypeValue *type) override;
    // The framework's allocator agreement, then the media times restart at 0.
    HRESULT finishConnection(IPin *peer) override;
    // The framework's activation (which starts the streaming thread), then the times restart.
    HRESULT onActivate() override;
    // Buffers of 4096 bytes, as many as hold half a second of the connected format (at least
    // one); the allocator's failure as it is, E_FAIL when it grants smaller buffers.
    HRESULT sizeBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *requested) override;
    // Clears the sample, hands it to the callback, and stamps its time, media time and flags.
    HRESULT fillSample(IMediaSample *sample) override;

    ToneSettings &toneSettings() { return tone; }
    void setSampleCallback(SoundSampleCallback callback)
    {
        sampleCallback.store(callback, std::memory_order_release);
    }

    static constexpr LONG kSampleBytes = 4096;

private:
    friend class AudioSourceFilter; // destroys a pin its array could not take
    ~AudioSourcePin() override;

    std::mutex pinLock;
    std::int64_t sampleTime = 0; // 100-ns units
    bool firstSampleSent = false;
    std::int64_t mediaTime = 0; // sample frames
    ToneSettings tone;
    std::atomic<SoundSampleCallback> sampleCallback{nullptr};
};
