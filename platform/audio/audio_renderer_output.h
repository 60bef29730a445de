// The audio renderer's sound thread: a QThread of its own on which a QAudioSink plays what the
// streaming thread hands over.
#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QThread>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>

#include "platform/graph/media_type.h"

namespace platform {

// Every call but the destructor only posts to the sound thread and returns at once; the posted
// calls run in the order they were made. The sink and its buffers are touched on the sound
// thread alone. Construct and destroy on any thread but the sound thread; a QCoreApplication
// must exist meanwhile.
class AudioOutput {
public:
    AudioOutput();
    // Closes the sink on the sound thread, waits for it, and ends the thread.
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    // Opens a sink for 16-bit PCM in `format` on the default output device; with no device,
    // writes are dropped.
    void open(const WAVEFORMATEX &format);
    // Queues `bytes` (whole frames) for the sink, starting it again after a stop.
    void write(QByteArray bytes);
    // Stops the sink and drops what it had not played; the format stays for the next write.
    void stop();
    // Stops the sink and forgets the format: writes are dropped until the next open.
    void close();

    // Bytes the device took (sound thread writes, any thread reads).
    long long bytesPlayed() const { return bytesPlayed_.load(std::memory_order_acquire); }
    // Whether the last open found an output device (sound thread writes, any thread reads).
    bool hasDevice() const { return hasDevice_.load(std::memory_order_acquire); }

private:
    struct SoundSide;
    // A call handed to the sound thread. The queue has its own lock, so the hand-off between
    // the threads is a plain mutex that the thread checkers see (Qt's event queue is not).
    struct Command {
        enum class Kind { Open, Write, Stop, Close } kind = Kind::Stop;
        QAudioFormat format;
        QByteArray bytes;
        std::promise<void> *done = nullptr; // set once the command has run, when someone waits
    };
    void post(Command command);

    QThread thread_;
    std::mutex commandsLock_;
    std::deque<Command> commands_; // guarded by commandsLock_; run in order on the sound thread
    SoundSide *sound_;             // lives on the sound thread; deleted after it ended
    std::atomic<long long> bytesPlayed_{0};
    std::atomic<bool> hasDevice_{false};
};

} // namespace platform
