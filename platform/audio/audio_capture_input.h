// The audio capture filter's sound thread: a QThread of its own on which a QAudioSource records
// a device in push mode and cuts what it reads into equal chunks for the streaming thread.
#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "platform/com/hresult.h"

namespace platform {

// A piece of the recording: `frames` whole sample frames, the first of which is number
// `firstFrame` of the recording (counted from the open, over the running spans only), and the
// moment the last of them was read from the device.
struct CapturedChunk {
    QByteArray bytes;
    long long firstFrame = 0;
    long long frames = 0;
    std::chrono::steady_clock::time_point lastFrameRead;
};

// Calls reach the sound thread through a locked command queue; the source, its device and the
// partial chunk are touched on the sound thread alone. Chunks come back through a second locked
// queue that takeChunk waits on. Construct and destroy on any thread but the sound thread; a
// QCoreApplication must exist meanwhile.
//
// Between open and close the source records, but only what it reads while resumed becomes
// chunks: suspended, the source is held and anything it still hands over is dropped, so a
// paused span leaves no frames behind. The frame count carries on across suspensions.
//
// The recording keeps to the running time of the steady clock, which also paces the pictures
// recorded beside it: a device's own sample clock runs a little fast or slow, and a device may
// hand over a backlog recorded before it was resumed. So the frames handed over never run ahead
// of the running time (a surplus is recorded earlier than this recording and goes, oldest first),
// and their lag behind it is held at what it was over the first seconds (the device's latency):
// a lag that grows or shrinks by more than kDriftDeadbandMs is taken back by stretching or
// squeezing the reads that follow by at most one frame in kMaxCorrectionShare, through linear
// interpolation, which no ear notices.
//
// A device lost while open (the sound server gone, the microphone pulled out: QAudioSource
// stops with an error and deletes its reader) does not end the recording: from then on the
// chunks carry silence, as many frames as the running spans since the open last, so that the
// recording keeps its length. `deviceLost` is called once per open when that happens, on the
// sound thread; it must not call back into this object.
class AudioInput {
public:
    // `device` null stands for the system's default input, as QAudioSource takes it.
    // `chunkFrames` (at least 1) frames of `format` (16-bit PCM) make a chunk.
    AudioInput(const QAudioDevice &device, const QAudioFormat &format, int chunkFrames,
               std::function<void()> deviceLost = {});
    // Closes the source on the sound thread, waits for it, and ends the thread.
    ~AudioInput();
    AudioInput(const AudioInput &) = delete;
    AudioInput &operator=(const AudioInput &) = delete;

    // Opens the device and starts recording, suspended, from frame 0; the first `leadInFrames`
    // frames are silence, counted as running time already passed. Waits for the sound thread,
    // at most kOpenBoundMs: S_OK; E_FAIL when QAudioSource cannot open the device (it is closed
    // again); VFW_E_TIMEOUT when the sound thread does not answer in time.
    HRESULT open(long long leadInFrames = 0);
    // Chunks flow from here (from the next read on).
    void resume();
    // No more chunks until resume; a partial chunk is kept and completed after resume.
    void suspend();
    // Ends a resumed recording at `endFrames` frames (below 0: the running time reached now), so
    // that it holds every frame recorded up to that point: waits, at most kFinishBoundMs, for
    // the device to hand over what it still holds of that time (its latency) or for the time to
    // come, pads with silence what it has not handed over by then, leaves out what lies beyond,
    // and queues the rest as a last chunk, shorter than the others when the time ends inside one
    // (frames already handed over stay). takeChunk then hands over what is queued and answers false.
    // Suspended or closed, nothing is added and the partial chunk stays out. VFW_E_TIMEOUT when the sound
    // thread does not answer within kFinishBoundMs + kOpenBoundMs, else S_OK.
    HRESULT finish(long long endFrames = -1);
    // Stops the source and forgets every chunk not yet taken; takeChunk answers false at once
    // from here until the next open.
    void close();

    // The streaming thread: waits for the next chunk. False once closed, or once finished and
    // every chunk taken.
    bool takeChunk(CapturedChunk &chunk);

    static constexpr int kOpenBoundMs = 5000;
    static constexpr int kFinishBoundMs = 500;
    static constexpr int kDriftDeadbandMs = 5;
    static constexpr int kMaxCorrectionShare = 200;

private:
    struct SoundSide;
    struct Command {
        enum class Kind { Open, Resume, Suspend, Finish, Close } kind = Kind::Close;
        std::shared_ptr<std::promise<HRESULT>> done; // set once the command has run, when someone waits
        long long frames = -1;                       // Open: the lead-in; Finish: the end
    };
    void post(Command command);

    QThread thread_;
    std::mutex commandsLock_;
    std::deque<Command> commands_; // commandsLock_; run in order on the sound thread
    SoundSide *sound_;             // lives on the sound thread; deleted after it ended

    // The hand-over to the streaming thread. The sound thread takes the lock for a whole read,
    // so a read is either kept entirely or dropped entirely by a suspension.
    std::mutex chunksLock_;
    std::condition_variable chunkReady_;
    std::deque<CapturedChunk> chunks_; // chunksLock_
    bool resumed_ = false;             // chunksLock_
    bool closed_ = true;               // chunksLock_
    bool finished_ = false;            // chunksLock_: the last chunk is queued
};

} // namespace platform
