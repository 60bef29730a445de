// The audio renderer's sound thread: the QAudioSink's life, push-mode writes and the drain of
// what the device could not take at once.
#include "platform/audio/audio_renderer_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>
#include <QTimer>

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
namespace {

// While bytes wait for room in the device's buffer they are offered again this often; well
// under the sink's own buffer length, so that it never runs dry because of us.
constexpr int kDrainPeriodMs = 5;

// Wakes the sound thread to run the commands queued for it.
const QEvent::Type kRunCommands = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace


// Everything here belongs to the sound thread: the object is moved there, and its members are
// touched only by calls posted to it.
struct AudioOutput::SoundSide : QObject {
    explicit SoundSide(AudioOutput *owner) : owner_(owner) {}

    bool event(QEvent *event) override
    {
        if (event->type() != kRunCommands)
            return QObject::event(event);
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
            case Command::Kind::Open: open(command.format); break;
            case Command::Kind::Write: write(command.bytes); break;
            case Command::Kind::Stop: stop(); break;
            case Command::Kind::Close: close(); break;
            }
            if (command.done)
                command.done->set_value();
        }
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
        pending_.append(bytes);
        drain();
    }

    void stop()
    {
        if (timer_)
            timer_->stop();
        pending_.clear();
        if (sink_)
            sink_->stop();
        sink_.reset();
        io_ = nullptr;
    }

    void close()
    {
        stop();
        timer_.reset();
        format_.reset();
    }

private:
    bool start()
    {
        sink_ = std::make_unique<QAudioSink>(device_, *format_);
        io_ = sink_->start();
        if (!io_ || sink_->error() != QAudio::NoError) {
            // The device refused the format or went away: this run is heard no more, but the
            // samples are still consumed at their times.
            sink_.reset();
            io_ = nullptr;
            device_ = QAudioDevice();
            owner_->hasDevice_.store(false, std::memory_order_release);
            return false;
        }
        if (!timer_) {
            timer_ = std::make_unique<QTimer>();
            timer_->setInterval(kDrainPeriodMs);
            QObject::connect(timer_.get(), &QTimer::timeout, this, [this] { drain(); });
        }
        return true;
    }

    void drain()
    {
        while (io_ && !pending_.isEmpty()) {
            const qsizetype room = std::min<qsizetype>(sink_->bytesFree(), pending_.size());
            if (room <= 0)
                break;
            const qint64 written = io_->write(pending_.constData(), room);
            if (written <= 0)
                break;
            pending_.remove(0, static_cast<qsizetype>(written));
            owner_->bytesPlayed_.fetch_add(written, std::memory_order_acq_rel);
        }
        if (pending_.isEmpty())
            timer_->stop();
        else if (!timer_->isActive())
            timer_->start();
    }

    AudioOutput *const owner_;
    std::optional<QAudioFormat> format_;
    QAudioDevice device_;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice *io_ = nullptr; // the sink's
    std::unique_ptr<QTimer> timer_;
    QByteArray pending_;
};

AudioOutput::AudioOutput() : sound_(new SoundSide(this))
{
    thread_.setObjectName(QStringLiteral("Audio renderer"));
    sound_->moveToThread(&thread_);
    thread_.start();
}

AudioOutput::~AudioOutput()
{
    // The sink and its timer must go on the thread they were made on.
    std::promise<void> closed;
    post({Command::Kind::Close, {}, {}, &closed});
    closed.get_future().wait();
    thread_.quit();
    thread_.wait();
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

void AudioOutput::write(QByteArray bytes)
{
    post({Command::Kind::Write, {}, std::move(bytes), nullptr});
}

void AudioOutput::stop()
{
    post({Command::Kind::Stop, {}, {}, nullptr});
}

void AudioOutput::close()
{
    post({Command::Kind::Close, {}, {}, nullptr});
}

} // namespace platform
