// RendererFilter: what the default video and audio renderers share: the wait for each sample's
// time on the graph clock, completion at the end of the stream, and a bounded record of the
// samples they took.
#pragma once

#include "platform/graph/layer_filter.h"
#include "platform/graph/sample_clock_wait.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

class LayerInputPin;

// A filter with one input pin whose samples are taken at their times.
//
// Threads:
// - waitUntilDue, recordTaken and endOfStream run on the upstream streaming thread.
//   waitUntilDue waits (no lock held but the wait's own, which the state changes and
//   beginFlush take only to wake it): in Paused until Run; in Running until the clock reaches
//   start + sample start (at once without a clock, a sample time, or when that time has
//   passed). Stop and beginFlush release it at once; it then answers false and the sample must
//   not be taken.
// - endOfStream sends EC_COMPLETE (S_OK, this filter) while running; received while paused it
//   is sent on Run; Stop and beginFlush forget it.
// - beginFlush: the input pin's onBeginFlush (any thread the flush comes from).
// - takenCount and takenSince: any thread; the record has its own lock, held only to copy.
// The state hooks of LayerFilter are taken here; a renderer adds to them with stopRendering
// and pauseRendering (filter lock held, as for the hooks they come from).
class RendererFilter : public LayerFilter {
public:
    // How many of the last samples taken are kept for takenSince. The record never grows
    // beyond this, however long the graph plays.
    static constexpr std::size_t kKeptSamples = 256;

    // Samples taken since the renderer was made.
    std::uint64_t takenCount() const;
    // The samples taken after the first `from`, oldest first. Only the last kKeptSamples are
    // kept: when more than that were taken since `from`, the list starts with the oldest kept.
    std::vector<SampleTiming> takenSince(std::uint64_t from) const;

protected:
    explicit RendererFilter(REFCLSID clsid);
    ~RendererFilter() override;

    // The wait described above for `sample`, whose time (if any) is read here; `pin` is the
    // renderer's input pin, whose flush also ends the wait. True when the sample is due.
    bool waitUntilDue(IMediaSample *sample, const LayerInputPin &pin, SampleTiming &timing);
    // Adds a sample the renderer took to the record.
    void recordTaken(const SampleTiming &timing);
    HRESULT endOfStream();
    // Forgets a pending completion and releases a waiting sample, then flushRendering.
    void beginFlush();

    // Additions to Stop (after the wait was released), to Pause (before it is woken) and to
    // BeginFlush (after the wait was released). Nothing here.
    virtual void stopRendering() {}
    virtual void pauseRendering(FILTER_STATE /*from*/) {}
    virtual void flushRendering() {}

private:
    HRESULT onStop() final;
    HRESULT onPause(FILTER_STATE from) final;
    HRESULT onRun(REFERENCE_TIME start) final;

    SampleClockWait due_; // the streaming thread's wait for each sample's time
    std::atomic<bool> endOfStreamPending_{false};

    mutable std::mutex recordLock_;
    std::array<SampleTiming, kKeptSamples> recent_{}; // recordLock_; a ring, taken_ % size next
    std::uint64_t taken_ = 0;                         // recordLock_
};

} // namespace platform
