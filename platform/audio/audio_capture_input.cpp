// The audio capture filter's sound thread: the QAudioSource's life, its push-mode reads and the
// cutting of what they bring into chunks of equal length.
#include "platform/audio/audio_capture_input.h"

#include <QAudioSource>
#include <QCoreApplication>
#include <QEvent>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/graph/graph_codes.h"

namespace platform {
namespace {

// How often the source is read: well under a chunk, so that a chunk is handed over soon after
// its last frame came.
constexpr int kPollPeriodMs = 20;
// How long the device's lag behind the running time is watched before it is taken as the
// device's latency, and then between two corrections.
constexpr auto kDriftWindow = std::chrono::seconds(5);

// `in` frames of interleaved 16-bit sound stretched or squeezed into `out` frames by linear
// interpolation; both at least 2.
QByteArray resampled(const QByteArray &bytes, int channels, long long in, long long out)
{
    QByteArray result(static_cast<qsizetype>(out * channels) * 2, '\0');
    const auto *from = reinterpret_cast<const std::int16_t *>(bytes.constData());
    auto *to = reinterpret_cast<std::int16_t *>(result.data());
    const double step = static_cast<double>(in - 1) / static_cast<double>(out - 1);
    for (long long i = 0; i < out; ++i) {
        const double at = static_cast<double>(i) * step;
        const long long j = std::min(static_cast<long long>(at), in - 2);
        const double f = at - static_cast<double>(j);
        for (int c = 0; c < channels; ++c) {
            const double a = from[j * channels + c], b = from[(j + 1) * channels + c];
            to[i * channels + c] = static_cast<std::int16_t>(std::lround(a + (b - a) * f));
        }
    }
    return result;
}

// Wakes the sound thread to run the commands queued for it.
const QEvent::Type kRunCommands = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

// Everything here belongs to the sound thread: the object is moved there, and its members are
// touched only by calls posted to it.
struct AudioInput::SoundSide : QObject {
    SoundSide(AudioInput *owner, const QAudioDevice &device, const QAudioFormat &format, int chunkFrames,
              std::function<void()> deviceLost)
        : owner_(owner), device_(device), format_(format), chunkFrames_(chunkFrames),
          deviceLost_(std::move(deviceLost))
    {}

    bool event(QEvent *event) override
    {
        if (event->type() != kRunCommands)
            return QObject::event(event);
        // Destroying a source runs this thread's events: a command must not start in the middle
        // of another (an open inside a close would be left unread by the close's end). The
        // commands queued meanwhile are run below once the current one is done, in their order.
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
            HRESULT result = S_OK;
            switch (command.kind) {
            case Command::Kind::Open:
                result = open(command.frames);
                break;
            case Command::Kind::Resume:
                resume();
                break;
            case Command::Kind::Suspend:
                suspend();
                break;
            case Command::Kind::Finish:
                // Answered once the last chunk is queued, from read() or the deadline.
                finish(command.frames, std::move(command.done));
                break;
            case Command::Kind::Close:
                close();
                break;
            }
            if (command.done)
                command.done->set_value(result);
        }
        runningCommands_ = false;
        return true;
    }

private:
    HRESULT open(long long leadInFrames)
    {
        close();
        leadIn_ = std::max(0LL, leadInFrames);
        partial_ = QByteArray(static_cast<qsizetype>(leadIn_) * format_.bytesPerFrame(), '\0');
        source_ = std::make_unique<QAudioSource>(device_, format_);
        io_ = source_->start();
        if (!io_ || source_->error() != QAudio::NoError) {
            close();
            return E_FAIL;
        }
        // On a lost device the source stops with an error and deletes io_ (which the pointer
        // then forgets): the recording carries on in silence.
        QObject::connect(source_.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError)
                markLost();
        });
        // The source signals only once per fragment of its device, which a device of long
        // blocks makes seconds apart: the poll keeps the reads short and regular.
        QObject::connect(io_, &QIODevice::readyRead, this, [this] { read(); });
        poll_ = std::make_unique<QTimer>();
        poll_->setInterval(kPollPeriodMs);
        QObject::connect(poll_.get(), &QTimer::timeout, this, [this] { read(); });
        poll_->start();
        // Held until the graph runs; read() drops whatever still comes meanwhile.
        source_->suspend();
        return S_OK;
    }

    void resume()
    {
        if (!source_)
            return;
        if (!lost_)
            source_->resume();
        if (!runningSince_)
            runningSince_ = std::chrono::steady_clock::now();
    }

    void suspend()
    {
        if (!source_)
            return;
        if (!lost_)
            source_->suspend();
        if (runningSince_)
            ranBefore_ += std::chrono::steady_clock::now() - *runningSince_;
        runningSince_.reset();
    }

    void close()
    {
        poll_.reset();
        if (source_) {
            // Its own stop is not a loss.
            QObject::disconnect(source_.get(), nullptr, this, nullptr);
            source_->stop(); // also ends io_, which the source owns
        }
        source_.reset();
        io_ = nullptr;
        partial_.clear();
        frames_ = 0;
        leadIn_ = 0;
        lost_ = false;
        runningSince_.reset();
        ranBefore_ = {};
        windowStart_.reset();
        windowLag_ = LLONG_MAX;
        latency_.reset();
        correction_ = 0;
        endFinish();
        finishDeadline_.reset();
    }

    void finish(long long endFrames, std::shared_ptr<std::promise<HRESULT>> done)
    {
        {
            std::lock_guard lock(owner_->chunksLock_);
            if (!source_ || owner_->closed_ || !owner_->resumed_ || !runningSince_) {
                owner_->finished_ = true;
                owner_->chunkReady_.notify_all();
                if (done)
                    done->set_value(S_OK);
                return;
            }
        }
        finishAt_ = endFrames >= 0 ? endFrames : runningFrames(std::chrono::steady_clock::now());
        finishing_ = std::move(done);
        if (!finishDeadline_) {
            finishDeadline_ = std::make_unique<QTimer>();
            finishDeadline_->setSingleShot(true);
            QObject::connect(finishDeadline_.get(), &QTimer::timeout, this, [this] { completeFinish(); });
        }
        finishDeadline_->start(kFinishBoundMs);
        read();
    }

    // The recording cut at finishAt_ frames: what the device did not hand over in time is
    // silence, what came beyond is not part of it.
    void completeFinish()
    {
        if (!finishAt_)
            return;
        const int frameBytes = format_.bytesPerFrame();
        {
            std::lock_guard lock(owner_->chunksLock_);
            if (!owner_->closed_) {
                const qsizetype lastBytes =
                    static_cast<qsizetype>(std::max(0LL, *finishAt_ - frames_)) * frameBytes;
                if (partial_.size() > lastBytes)
                    partial_.truncate(lastBytes);
                else
                    partial_.append(QByteArray(lastBytes - partial_.size(), '\0'));
                const auto now = std::chrono::steady_clock::now();
                const qsizetype chunkBytes = static_cast<qsizetype>(chunkFrames_) * frameBytes;
                while (!partial_.isEmpty()) {
                    CapturedChunk chunk;
                    chunk.bytes = partial_.left(chunkBytes);
                    chunk.firstFrame = frames_;
                    chunk.frames = chunk.bytes.size() / frameBytes;
                    chunk.lastFrameRead = now;
                    partial_.remove(0, chunk.bytes.size());
                    frames_ += chunk.frames;
                    owner_->chunks_.push_back(std::move(chunk));
                }
            }
            owner_->finished_ = true;
        }
        owner_->chunkReady_.notify_all();
        endFinish();
    }

    void endFinish()
    {
        // Stopped, not deleted: this may run inside the timer's own signal.
        if (finishDeadline_)
            finishDeadline_->stop();
        finishAt_.reset();
        if (finishing_)
            finishing_->set_value(S_OK);
        finishing_.reset();
    }

    void markLost()
    {
        if (lost_ || !source_)
            return;
        lost_ = true;
        io_ = nullptr;
        if (deviceLost_)
            deviceLost_();
    }

    // The frames the running spans since the open stand for, up to `now`.
    long long runningFrames(std::chrono::steady_clock::time_point now) const
    {
        auto ran = ranBefore_;
        if (runningSince_)
            ran += now - *runningSince_;
        return leadIn_ +
               static_cast<long long>(std::chrono::duration<double>(ran).count() * format_.sampleRate());
    }

    void read()
    {
        if (!source_)
            return;
        if (!io_)
            markLost(); // deleted without a signal seen yet
        const auto readAt = std::chrono::steady_clock::now();
        const int frameBytes = format_.bytesPerFrame();
        QByteArray bytes;
        if (!lost_) {
            bytes = io_->readAll();
        } else {
            // Silence up to the running time; what the device had handed over ahead of it
            // already counts.
            const long long owed = runningFrames(readAt) - frames_ - partial_.size() / frameBytes;
            if (owed > 0)
                bytes = QByteArray(static_cast<qsizetype>(owed) * frameBytes, '\0');
        }
        if (bytes.isEmpty() && !finishAt_)
            return;
        const qsizetype chunkBytes = static_cast<qsizetype>(chunkFrames_) * frameBytes;
        std::unique_lock lock(owner_->chunksLock_);
        if (owner_->closed_ || !owner_->resumed_ || owner_->finished_)
            return;
        keepToTheClock(bytes, runningFrames(readAt), readAt);
        partial_.append(bytes);
        bool any = false;
        while (partial_.size() >= chunkBytes) {
            // The frames after this chunk came in the same read, so its last frame was read
            // that much earlier than the read's end.
            const long long after = (partial_.size() - chunkBytes) / frameBytes;
            CapturedChunk chunk;
            chunk.bytes = partial_.left(chunkBytes);
            chunk.firstFrame = frames_;
            chunk.frames = chunkFrames_;
            chunk.lastFrameRead =
                readAt -
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(after) / format_.sampleRate()));
            partial_.remove(0, chunkBytes);
            frames_ += chunkFrames_;
            owner_->chunks_.push_back(std::move(chunk));
            any = true;
        }
        if (any)
            owner_->chunkReady_.notify_all();
        if (finishAt_ && frames_ + partial_.size() / frameBytes >= *finishAt_) {
            lock.unlock();
            completeFinish();
        }
    }

    // Holds this read's frames to the running time `running` (see the class comment).
    void keepToTheClock(QByteArray &bytes, long long running, std::chrono::steady_clock::time_point readAt)
    {
        const int frameBytes = format_.bytesPerFrame();
        const long long had = frames_ + partial_.size() / frameBytes;
        long long in = bytes.size() / frameBytes;
        if (correction_ != 0 && in >= kMaxCorrectionShare) {
            const long long most = in / kMaxCorrectionShare;
            const long long step = std::clamp(correction_, -most, most);
            bytes = resampled(bytes, format_.channelCount(), in, in + step);
            correction_ -= step;
            in += step;
        }
        const long long surplus = had + in - running;
        if (surplus > 0) {
            const long long dropped = std::min(surplus, in);
            bytes.remove(0, static_cast<qsizetype>(dropped) * frameBytes);
            in -= dropped;
        }
        // Finishing, nothing beyond the end goes in: the newest frames are the ones left out.
        if (finishAt_ && had + in > *finishAt_) {
            const long long kept = std::max(0LL, *finishAt_ - had);
            bytes.truncate(static_cast<qsizetype>(kept) * frameBytes);
            in = kept;
        }
        if (lost_ || finishAt_)
            return;
        // The lowest lag of a window is the device's latency then, read right after a block came.
        const long long lag = running - had - in;
        if (!windowStart_)
            windowStart_ = readAt;
        windowLag_ = std::min(windowLag_, lag);
        if (readAt - *windowStart_ < kDriftWindow)
            return;
        if (!latency_) {
            latency_ = windowLag_;
        } else {
            const long long drift = windowLag_ - *latency_;
            const long long deadband = static_cast<long long>(format_.sampleRate()) * kDriftDeadbandMs / 1000;
            correction_ = std::abs(drift) > deadband ? drift : 0;
        }
        windowStart_ = readAt;
        windowLag_ = LLONG_MAX;
    }

    AudioInput *const owner_;
    bool runningCommands_ = false;
    const QAudioDevice device_;
    const QAudioFormat format_;
    const int chunkFrames_;
    const std::function<void()> deviceLost_;
    std::unique_ptr<QAudioSource> source_;
    QPointer<QIODevice> io_;       // the source's; null once it deleted it on a loss
    std::unique_ptr<QTimer> poll_; // reads while open
    QByteArray partial_;           // less than a chunk, waiting for the next reads
    long long frames_ = 0;         // frames handed over since the open
    long long leadIn_ = 0;         // silent frames the recording opens with
    bool lost_ = false;            // the device went away since the open: silence from then
    // Holding the recording to the running time: the window in which the lowest lag is sought,
    // the latency the first window found, and the frames still to add (or, below 0, take out).
    std::optional<std::chrono::steady_clock::time_point> windowStart_;
    long long windowLag_ = LLONG_MAX;
    std::optional<long long> latency_;
    long long correction_ = 0;
    // A finish under way: the frame count it ends at, its deadline and its waiting caller.
    std::optional<long long> finishAt_;
    std::unique_ptr<QTimer> finishDeadline_; // made at the first finish, kept till the end
    std::shared_ptr<std::promise<HRESULT>> finishing_;
    // The running time since the open: the spans before the current one, and its start.
    std::chrono::steady_clock::duration ranBefore_{};
    std::optional<std::chrono::steady_clock::time_point> runningSince_;
};

AudioInput::AudioInput(const QAudioDevice &device, const QAudioFormat &format, int chunkFrames,
                       std::function<void()> deviceLost)
    : sound_(new SoundSide(this, device, format, chunkFrames < 1 ? 1 : chunkFrames, std::move(deviceLost)))
{
    thread_.setObjectName(QStringLiteral("Audio capture"));
    sound_->moveToThread(&thread_);
    thread_.start();
}

AudioInput::~AudioInput()
{
    close();
    // The source must go on the thread it was made on.
    auto closed = std::make_shared<std::promise<HRESULT>>();
    std::future<HRESULT> done = closed->get_future();
    post({Command::Kind::Close, closed});
    done.wait();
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

void AudioInput::post(Command command)
{
    {
        std::lock_guard guard(commandsLock_);
        commands_.push_back(std::move(command));
    }
    QCoreApplication::postEvent(sound_, new QEvent(kRunCommands));
}

HRESULT AudioInput::open(long long leadInFrames)
{
    {
        std::lock_guard lock(chunksLock_);
        chunks_.clear();
        resumed_ = false;
        closed_ = false;
        finished_ = false;
    }
    auto opened = std::make_shared<std::promise<HRESULT>>();
    std::future<HRESULT> result = opened->get_future();
    post({Command::Kind::Open, opened, leadInFrames});
    HRESULT hr = VFW_E_TIMEOUT;
    if (result.wait_for(std::chrono::milliseconds(kOpenBoundMs)) == std::future_status::ready)
        hr = result.get();
    if (FAILED(hr))
        close();
    return hr;
}

void AudioInput::resume()
{
    {
        std::lock_guard lock(chunksLock_);
        resumed_ = true;
    }
    post({Command::Kind::Resume, nullptr});
}

void AudioInput::suspend()
{
    {
        std::lock_guard lock(chunksLock_);
        resumed_ = false;
    }
    post({Command::Kind::Suspend, nullptr});
}

HRESULT AudioInput::finish(long long endFrames)
{
    auto finished = std::make_shared<std::promise<HRESULT>>();
    std::future<HRESULT> result = finished->get_future();
    post({Command::Kind::Finish, finished, endFrames});
    if (result.wait_for(std::chrono::milliseconds(kFinishBoundMs + kOpenBoundMs)) !=
        std::future_status::ready)
        return VFW_E_TIMEOUT;
    return result.get();
}

void AudioInput::close()
{
    {
        std::lock_guard lock(chunksLock_);
        closed_ = true;
        resumed_ = false;
        chunks_.clear();
    }
    chunkReady_.notify_all();
    post({Command::Kind::Close, nullptr});
}

bool AudioInput::takeChunk(CapturedChunk &chunk)
{
    std::unique_lock lock(chunksLock_);
    chunkReady_.wait(lock, [this] { return closed_ || finished_ || !chunks_.empty(); });
    if (closed_ || chunks_.empty())
        return false;
    chunk = std::move(chunks_.front());
    chunks_.pop_front();
    return true;
}

} // namespace platform
