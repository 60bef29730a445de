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

    // Opens the device and starts recording, suspended, from frame 0. Waits for the sound
    // thread, at most kOpenBoundMs: S_OK; E_FAIL when QAudioSource cannot open the device (it
    // is closed again); VFW_E_TIMEOUT when the sound thread does not answer in time.
    HRESULT open();
    // Chunks flow from here (from the next read on).
    void resume();
    // No more chunks until resume; a partial chunk is kept and completed after resume.
    void suspend();
    // Stops the source and forgets every chunk not yet taken; takeChunk answers false at once
    // from here until the next open.
    void close();

    // The streaming thread: waits for the next chunk. False once closed.
    bool takeChunk(CapturedChunk &chunk);

    static constexpr int kOpenBoundMs = 5000;

private:
    struct SoundSide;
    struct Command {
        enum class Kind { Open, Resume, Suspend, Close } kind = Kind::Close;
        std::shared_ptr<std::promise<HRESULT>> done; // set once the command has run, when someone waits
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
};

} // namespace platform
