// The audio renderer's sound thread: the QAudioSink's life, push-mode writes and the drain of
// what the device could not take at once.
#include "platform/audio/audio_renderer_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace platform {
namespace {

// While bytes wait for room in the device's buffer they are offered again this often; well
// under the sink's own buffer length, so that it never runs dry because of us.
constexpr int kDrainPeriodMs = 5;

} // namespace

// Everything here belongs to the sound thread: the object is moved there, and its members are
// touched only by calls posted to it.
struct AudioOutput::SoundSide : QObject {
    explicit SoundSide(AudioOutput *owner) : owner_(owner) {}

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
    QMetaObject::invokeMethod(sound_, [this] { sound_->close(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete sound_;
}

void AudioOutput::open(const WAVEFORMATEX &format)
{
    QAudioFormat f;
    f.setSampleRate(static_cast<int>(format.nSamplesPerSec));
    f.setChannelCount(format.nChannels);
    f.setSampleFormat(QAudioFormat::Int16);
    QMetaObject::invokeMethod(sound_, [this, f] { sound_->open(f); }, Qt::QueuedConnection);
}

void AudioOutput::write(QByteArray bytes)
{
    QMetaObject::invokeMethod(sound_, [this, b = std::move(bytes)] { sound_->write(b); }, Qt::QueuedConnection);
}

void AudioOutput::stop()
{
    QMetaObject::invokeMethod(sound_, [this] { sound_->stop(); }, Qt::QueuedConnection);
}

void AudioOutput::close()
{
    QMetaObject::invokeMethod(sound_, [this] { sound_->close(); }, Qt::QueuedConnection);
}

} // namespace platform
