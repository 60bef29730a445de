// The audio renderer's sound thread: the QAudioSink's life and the bytes it pulls.
#include "platform/audio/audio_renderer_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
namespace {

// Wakes the sound thread to run the commands queued for it.
const QEvent::Type kRunCommands = static_cast<QEvent::Type>(QEvent::registerEventType());

// What the sink pulls from: the bytes handed over that the device has not taken yet. The sink
// reads in pull mode rather than being written to, because a pushed-to sink that runs dry asks
// the sound server to drain with a callback to itself that is never cancelled, and a sink
// destroyed before that callback comes is used after it was freed. This source never reports its
// end, so a sink that runs dry waits for more instead of draining.
class PendingSound : public QIODevice {
public:
    explicit PendingSound(std::atomic<long long> &taken) : taken_(taken)
    {
        // Unbuffered: the sink takes exactly what it reads, nothing is read ahead into a buffer.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return false; }
    qint64 bytesAvailable() const override { return bytes_.size() + QIODevice::bytesAvailable(); }

    void append(const QByteArray &bytes)
    {
        bytes_.append(bytes);
        emit readyRead();
    }
    void clear() { bytes_.clear(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qsizetype count = static_cast<qsizetype>(std::min<qint64>(maxSize, bytes_.size()));
        if (count <= 0)
            return 0;
        std::memcpy(data, bytes_.constData(), static_cast<std::size_t>(count));
        bytes_.remove(0, count);
        taken_.fetch_add(count, std::memory_order_acq_rel);
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::atomic<long long> &taken_;
    QByteArray bytes_;
};

} // namespace

// Everything here belongs to the sound thread: the object is moved there, and its members are
// touched only by calls posted to it.
struct AudioOutput::SoundSide : QObject {
    explicit SoundSide(AudioOutput *owner) : owner_(owner) {}

    bool event(QEvent *event) override
    {
        if (event->type() != kRunCommands)
            return QObject::event(event);
        // Destroying a sink runs this thread's events: a command must not start in the middle of
        // another (a write would start a sink that the close under way then leaves reading from
        // a freed source). The commands queued meanwhile are run below once the current one is
        // done, in their order.
        if (runningCommands_)
            return true;
        runningCommands_ = true;
        for (;;) {
            Command command;
            {
                std::lock_guard guard(owner_->commandsLock_);
                if (owner_->commands_.empty())
                    break;
                command = std::move(owner_->commands_.front());
                owner_->commands_.pop_front();
            }
            switch (command.kind) {
            case Command::Kind::Open:
                open(command.format);
                break;
            case Command::Kind::Write:
                write(command.bytes);
                break;
            case Command::Kind::Stop:
                stop();
                break;
            case Command::Kind::Close:
                close();
                break;
            }
            if (command.done)
                command.done->set_value();
        }
        runningCommands_ = false;
        return true;
    }

    void open(const QAudioFormat &format)
    {
        close();
        format_ = format;
        device_ = QMediaDevices::defaultAudioOutput();
        owner_->hasDevice_.store(!device_.isNull(), std::memory_order_release);
    }

    void write(const QByteArray &bytes)
    {
        if (!format_ || device_.isNull())
            return;
        if (!sink_ && !start())
            return;
        pending_->append(bytes);
    }

    void stop()
    {
        if (sink_)
            sink_->stop();
        sink_.reset();
        if (pending_)
            pending_->clear();
    }

    void close()
    {
        stop();
        pending_.reset();
        format_.reset();
    }

private:
    bool start()
    {
        if (!pending_)
            pending_ = std::make_unique<PendingSound>(owner_->bytesPlayed_);
        sink_ = std::make_unique<QAudioSink>(device_, *format_);
        sink_->start(pending_.get());
        if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
            // The device refused the format or went away: this run is heard no more, but the
            // samples are still consumed at their times.
            sink_.reset();
            device_ = QAudioDevice();
            owner_->hasDevice_.store(false, std::memory_order_release);
            return false;
        }
        return true;
    }

    AudioOutput *const owner_;
    bool runningCommands_ = false;
    std::optional<QAudioFormat> format_;
    QAudioDevice device_;
    std::unique_ptr<PendingSound> pending_; // outlives sink_, which reads from it
    std::unique_ptr<QAudioSink> sink_;
};

AudioOutput::AudioOutput() : sound_(new SoundSide(this))
{
    thread_.setObjectName(QStringLiteral("Audio renderer"));
    sound_->moveToThread(&thread_);
    thread_.start();
}

AudioOutput::~AudioOutput()
{
    // The sink and its source must go on the thread they were made on.
    std::promise<void> closed;
    post({Command::Kind::Close, {}, {}, &closed});
    closed.get_future().wait();
    thread_.quit();
    thread_.wait();
    // The sound thread's last look at the queue (finding it empty) came after it answered the
    // close; QThread::wait orders it before what follows, but inside Qt, where a race detector
    // does not see it. Taking the lock once makes the order plain.
    {
        const std::lock_guard guard(commandsLock_);
    }
    delete sound_;
}

void AudioOutput::post(Command command)
{
    {
        std::lock_guard guard(commandsLock_);
        commands_.push_back(std::move(command));
    }
    QCoreApplication::postEvent(sound_, new QEvent(kRunCommands));
}

void AudioOutput::open(const WAVEFORMATEX &format)
{
    QAudioFormat f;
    f.setSampleRate(static_cast<int>(format.nSamplesPerSec));
    f.setChannelCount(format.nChannels);
    f.setSampleFormat(QAudioFormat::Int16);
    post({Command::Kind::Open, f, {}, nullptr});
}

void AudioOutput::write(QByteArray bytes) { post({Command::Kind::Write, {}, std::move(bytes), nullptr}); }

void AudioOutput::stop() { post({Command::Kind::Stop, {}, {}, nullptr}); }

void AudioOutput::close() { post({Command::Kind::Close, {}, {}, nullptr}); }

} // namespace platform
