// The audio capture filter: records one audio input device and pushes 16-bit PCM samples of
// about 0.1 s from its capture pin, dated on the graph clock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/audio_capture_timing.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/capture_graph_builder_interfaces.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/media_type.h"
#include "platform/graph/sample_clock_wait.h"

class QAudioDevice;

inline constexpr CLSID CLSID_AudioRecord = {
    0xE30629D2, 0x27E5, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}};

// What IKsPropertySet answers for a property set, or a property of a known set, that the object
// does not have (the published codes).
inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = static_cast<HRESULT>(0x80070490u);
inline constexpr HRESULT E_PROP_SET_UNSUPPORTED = static_cast<HRESULT>(0x80070492u);

namespace platform {

class AudioInput;
struct CapturedChunk;

// The filter. Its one output pin "Capture" is of category PIN_CATEGORY_CAPTURE: the pin's
// IKsPropertySet answers Get and QuerySupported (KSPROPERTY_SUPPORT_GET) for AMPROPSETID_Pin /
// AMPROPERTY_PIN_CATEGORY; Get with a null value gives the size only, a value smaller than a
// GUID E_UNEXPECTED; Set is refused (E_NOTIMPL); other sets and properties give
// E_PROP_SET_UNSUPPORTED and E_PROP_ID_UNSUPPORTED. The pin proposes, and takes, one type only:
// MEDIATYPE_Audio / MEDIASUBTYPE_PCM / FORMAT_WaveFormatEx, 16 bits, in the device's preferred
// rate and channel count (44100 Hz stereo when the device names none).
//
// Samples: a tenth of a second each (rate / 10 frames; the last of a recording may be shorter), media times
// the frame numbers of the recording (contiguous from 0 over every running span of one Pause-to-Stop), sample
// times the stream times (graph clock minus the run's start) that the frame count gives. A sample is
// delivered once the graph clock has reached its end, never before: a device that hands over
// sound ahead of time (some deliver seconds at once) is paced to the clock, and what it gave
// beyond the clock when the filter stops is not part of the recording. A device that falls
// behind the clock by more than a sample has its next sample dated by when it was read
// instead, marked as a discontinuity. Without a clock the times follow the frame count alone
// and samples go out as they come.
//
// States and threads:
// - Pause from Stopped with the pin connected opens the device with QAudioSource on a sound
//   thread of the filter's own (platform/audio/audio_capture_input.h) and starts the streaming
//   thread (unconnected, the filter changes state and records nothing); a device that
//   cannot be opened makes Pause (and Run from Stopped) fail with E_FAIL, or VFW_E_TIMEOUT when
//   the sound thread does not answer, and leaves the filter stopped.
// - Paused: nothing is delivered and nothing the device records meanwhile is kept. Run resumes
//   the recording where it stopped (the graph carries its stream time on from the pause);
//   Pause from Running holds it again.
// - A device lost while open (the sound server gone, the device removed) leaves the recording
//   running on silence of the running length, and sends EC_DEVICE_LOST (param1 this filter,
//   param2 0) to the graph once, from the filter's sound thread.
// - Stop from Running first ends the recording at that moment (AudioInput::finish): it waits,
//   at most AudioInput::kFinishBoundMs, for what the device still holds of the time up to the
//   stop and delivers it, the last sample shorter when the time ends inside one, so the
//   recording lasts exactly its running time. Then it closes the device, releases the streaming
//   thread's wait and waits for the thread to end (it ends within one downstream Receive);
//   nothing is delivered once Stop has returned. Stop from Paused drops the partial sample.
// - The frames follow the running time of the steady clock, not the device's own sample clock
//   (platform/audio/audio_capture_input.h): a device that runs fast or slow does not make the
//   recording drift against pictures paced by the clock.
// - The streaming thread delivers downstream without any lock; a Receive that answers other
//   than S_OK stops the deliveries until the next Pause or Run.
// IAudioCaptureTiming (platform/audio/audio_capture_timing.h) sets a silent lead-in and the
// length at which Stop ends the recording, so that a take's sound track lines up with its
// pictures.
// Stop, Pause and Run are serialised by a lock of their own, taken before the filter lock; the
// streaming thread never takes it. A QCoreApplication must exist while a filter does. The last
// Release may come from any thread but the filter's own.
class AudioCaptureFilter final : public LayerFilter {
public:
    // A new filter for `device` (null: the system's default input) with one reference; empty
    // when memory runs out.
    static ComPtr<AudioCaptureFilter> create(const QAudioDevice &device);

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    IPin *capturePin() const;
    // The format the pin proposes.
    const WAVEFORMATEX &format() const { return format_; }

private:
    class CapturePin;
    friend class CapturePin;
    // IAudioCaptureTiming, a part of the filter with the filter's identity.
    class Timing final : public IAudioCaptureTiming {
    public:
        explicit Timing(AudioCaptureFilter &filter) : filter_(filter) {}
        HRESULT QueryInterface(REFIID iid, void **out) override { return filter_.QueryInterface(iid, out); }
        ULONG AddRef() override { return filter_.AddRef(); }
        ULONG Release() override { return filter_.Release(); }
        HRESULT SetLeadIn(REFERENCE_TIME durationHns) override;
        HRESULT SetEndLength(REFERENCE_TIME lengthHns) override;

    private:
        AudioCaptureFilter &filter_;
    };

    explicit AudioCaptureFilter(const QAudioDevice &device);
    ~AudioCaptureFilter() override;

    HRESULT queryFilterInterface(REFIID iid, void **out) override;
    HRESULT onStop() override;
    HRESULT onPause(FILTER_STATE from) override;
    HRESULT onRun(REFERENCE_TIME start) override;

    // Joins a streaming thread that has been told to end. Filter lock not held.
    void endStreaming();
    void streamingLoop();
    void deliverChunk(CapturedChunk &chunk);

    WAVEFORMATEX format_{};
    int chunkFrames_ = 0;
    CapturePin *pin_;
    std::unique_ptr<AudioInput> input_; // thread-safe by its locked queues
    SampleClockWait due_;               // the streaming thread's wait for each sample's end

    std::mutex lifeLock_;              // serialises Stop, Pause and Run; before the filter lock
    std::thread streaming_;            // lifeLock_ (started under the filter lock as well)
    std::atomic<bool> refused_{false}; // downstream refused a sample: streaming thread and state changes
    std::atomic<REFERENCE_TIME> leadInHns_{0};     // any thread; read by Pause from Stopped
    std::atomic<REFERENCE_TIME> endLengthHns_{-1}; // any thread; read and reset by Stop
    Timing timing_{*this};

    // The streaming thread's own: where the contiguous times stand.
    REFERENCE_TIME anchorTime_ = 0;
    long long anchorFrame_ = 0;
    bool anchored_ = false;
    bool discontinuity_ = true;
};

// Creator in the ClassCreator form for one device: a new filter asked for `iid`. `out` is
// cleared first. E_POINTER, E_OUTOFMEMORY, E_NOINTERFACE.
HRESULT createAudioCaptureFilter(const QAudioDevice &device, REFIID iid, void **out);

} // namespace platform
