// The multiplexer's placement and interleaving rules, apart from FFmpeg and threads: where a
// stream's sample lies in the file's timeline, which input must wait for the others, and what
// becomes of a packet of a stream other than the master.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// One file's schedule, in 100-ns units. Not thread-safe: the multiplexer holds its muxing lock
// around every call. Streams are numbered 0..streams-1 in the file's order.
//
// Places: an AVI dates a chunk by its place in its stream, so an encoder's priming (an MP3
// stream whose first packet starts before 0) still takes room at the stream's start; a stream's
// place is its start time plus that priming, fixed by its first sample.
//
// Pacing: a stream's progress is the end of the last sample it delivered, or the start of the
// sample it offers now, whichever is later (a stream waiting at a gap has nothing before it). An
// offered sample must wait while it starts more than kMaxLeadHns beyond the progress of another
// stream that has not ended. The offer that starts earliest never waits, so the streams cannot
// all wait at once. Release is the graph's stop: nothing waits any more, and an offer that would
// have had to wait is dropped instead (the graph releases the waits before it stops the
// sources, and a stream let go then would run ahead of the others into the file's end).
//
// Master: with a master stream, another stream's packet that starts at or after the master's
// end is dropped; one that starts beyond what the master has written so far is held until the
// master passes it (then written) or ends before it (then dropped).
class AviMuxSchedule {
public:
    static constexpr std::int64_t kMaxLeadHns = 10'000'000;

    enum class Placement { Write, Hold, Drop };

    // A new file; `master` is a stream number or -1 (none).
    void reset(int streams, int master);

    int streams() const { return static_cast<int>(streams_.size()); }
    int master() const { return master_; }

    // The place of a sample of `stream` that starts at `startHns`.
    std::int64_t placeOf(int stream, std::int64_t startHns);

    // Pacing.
    void offer(int stream, std::int64_t place);
    bool mustWait(int stream) const;
    // After release: whether the offered sample is one that would have had to wait.
    bool droppedAfterRelease(int stream) const { return released_ && leadsTooFar(stream); }
    // The offered sample went in (written or held) and reaches `placeEnd`.
    void delivered(int stream, std::int64_t placeEnd);
    // The offered sample was refused (a flush).
    void withdraw(int stream);
    void ended(int stream);
    bool hasEnded(int stream) const { return streams_[index(stream)].ended; }
    void release() { released_ = true; }
    bool released() const { return released_; }

    // Master.
    Placement placement(int stream, std::int64_t place) const;
    // A packet of the master stream was written up to `placeEnd`.
    void masterWrote(std::int64_t placeEnd);
    // Whether a held packet at `place` may now be written.
    bool masterPassed(std::int64_t place) const { return place < masterWritten_; }
    bool masterEnded() const { return masterEnded_; }
    std::int64_t masterWritten() const { return masterWritten_; }
    // The master's end is where its written samples reach.
    void masterEndedAt(std::int64_t placeEnd);

private:
    struct Stream {
        bool primed = false;
        std::int64_t priming = 0;
        std::int64_t deliveredEnd = 0;
        bool offering = false;
        std::int64_t offered = 0;
        bool ended = false;
    };
    static std::size_t index(int stream) { return static_cast<std::size_t>(stream); }
    std::int64_t progress(const Stream &s) const;

    std::vector<Stream> streams_;
    int master_ = -1;
    bool leadsTooFar(int stream) const;

    bool released_ = false;
    bool masterEnded_ = false;
    std::int64_t masterEnd_ = 0;
    std::int64_t masterWritten_ = 0;
};

} // namespace platform
