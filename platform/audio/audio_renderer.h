// The default audio renderer: one 16-bit PCM input pin whose Receive waits for each sample's
// time on the graph clock and then hands the sound to a QAudioSink on the default output device.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/graph/renderer_filter.h"

inline constexpr CLSID CLSID_DSoundRender = {
    0x79376820, 0x07D0, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

namespace platform {

// Creator for the class table (CLSID_DSoundRender; ClassCreator form): a new renderer asked for
// `iid` (IID_IUnknown, IID_IPersist, IID_IMediaFilter, IID_IBaseFilter). `out` is cleared
// first. E_POINTER, E_OUTOFMEMORY, E_NOINTERFACE.
HRESULT createAudioRenderer(REFIID iid, void **out);
// The same in the graph manager's FilterMaker form, for its table of renderers.
HRESULT makeAudioRendererFilter(IBaseFilter **filter);

// One sample the renderer consumed: its start time, the stream time when it was consumed (clock
// time minus the run's start; the sample time when there is no clock or no sample time), and
// whether it came too late to be waited for.
struct AudioConsumption {
    REFERENCE_TIME sampleStart;
    REFERENCE_TIME consumedAt;
    bool late;
};

class AudioOutput;

// The renderer. Its input pin "In" takes MEDIATYPE_Audio / MEDIASUBTYPE_PCM /
// FORMAT_WaveFormatEx with WAVE_FORMAT_PCM, 16 bits, 1 to 8 channels and a consistent block
// alignment, and proposes no types.
//
// Threads:
// - The renderer owns a sound thread (a QThread with its event loop) on which the QAudioSink
//   is made, written (push mode) and destroyed; every other thread reaches it only by queued
//   calls, never waiting for it, except the destructor, which waits for it to finish. A
//   QCoreApplication must exist while a renderer does.
// - Pause from Stopped opens the sink on the default output device (none when QMediaDevices
//   lists no output; samples are then still consumed at their times, only not heard). Stop
//   closes it; BeginFlush stops it and drops what it had not played yet, and the next sample
//   starts it again.
// - Receive and EndOfStream run on the upstream streaming thread. Receive waits as
//   RendererFilter::waitUntilDue says (no lock held but the wait's own): in Paused until Run; in
//   Running until the clock reaches start + sample start (at once without a clock, a sample
//   time, or when that time has passed). Stop and BeginFlush release it at once; it then
//   answers S_FALSE without consuming the sample.
// - EndOfStream sends EC_COMPLETE (S_OK, this filter) while running; received while paused it
//   is sent on Run; Stop and a flush forget it (RendererFilter::endOfStream).
// The last Release may come from any thread but the sound thread.
class AudioRenderer final : public RendererFilter {
public:
    // A new renderer with one reference; empty when memory runs out.
    static ComPtr<AudioRenderer> create();

    // Samples consumed since the renderer was made. Any thread.
    std::uint64_t consumedCount() const { return takenCount(); }
    // The samples consumed after the first `from`, in order; only the last
    // RendererFilter::kKeptSamples are kept (see takenSince). Any thread.
    std::vector<AudioConsumption> consumed(std::uint64_t from = 0) const;
    // Bytes the output device took since the renderer was made. Any thread.
    long long bytesPlayed() const;
    // Whether the sink opened by the last Pause from Stopped reached an output device. Only
    // meaningful once the sound thread handled the open; any thread.
    bool hasOutputDevice() const;
    IPin *inputPin() const;

private:
    class InputPin;
    friend class InputPin;

    AudioRenderer();
    ~AudioRenderer() override;

    void stopRendering() override;
    void pauseRendering(FILTER_STATE from) override;
    void flushRendering() override;

    HRESULT render(IMediaSample *sample);

    InputPin *pin_;
    std::unique_ptr<AudioOutput> output_; // thread-safe by queued calls
};

} // namespace platform
