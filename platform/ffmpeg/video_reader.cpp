// Frame-accurate reading of a video file into a 32-bit X8R8G8B8 buffer: the locked facade over
// FrameCursor that the playback and user-interface threads share.
#include "platform/ffmpeg/video_reader.h"

#include <utility>

#include "platform/ffmpeg/frame_cursor.h"
#include "platform/ffmpeg/frame_timing.h"

#include <climits>

namespace platform {

// Runs one FrameCursor under a mutex and keeps copies of its facts, which the getters read without
// locking. Opening and closing refresh all the copies, a decode only the frame index. A lock on
// the frame hands the held mutex to the caller, so decodes and seeks on another thread wait until
// it is released.
VideoReader::VideoReader() : cursor_(std::make_unique<FrameCursor>()) {}

VideoReader::~VideoReader() = default;

void VideoReader::copyFacts()
{
    open_ = cursor_->isOpen();
    width_ = cursor_->width();
    height_ = cursor_->height();
    timePerFrameHns_ = cursor_->timePerFrameHns();
    frameCount_ = cursor_->frameCount();
    startOffsetFrames_ = cursor_->startOffsetFrames();
    currentFrameIndex_.store(cursor_->currentIndex(), std::memory_order_relaxed);
}

HRESULT VideoReader::open(const char *utf8Path)
{
    std::lock_guard lock(mutex_);
    const HRESULT hr = cursor_->open(utf8Path, decoderThreads_);
    // Also runs after a failed open, so the copies never describe the file opened before.
    copyFacts();
    return hr;
}

void VideoReader::close()
{
    std::lock_guard lock(mutex_);
    cursor_->close();
    copyFacts();
}

HRESULT VideoReader::decodeNextFrame()
{
    std::lock_guard lock(mutex_);
    const HRESULT hr = cursor_->decodeNext();
    currentFrameIndex_.store(cursor_->currentIndex(), std::memory_order_relaxed);
    return hr;
}

HRESULT VideoReader::seek(int64_t timeHns)
{
    std::lock_guard lock(mutex_);
    if (!cursor_->isOpen())
        return E_UNEXPECTED;
    if (timeHns < 0)
        return E_INVALIDARG;
    const int64_t tpf = cursor_->timePerFrameHns();
    // A time less than one frame below INT64_MAX goes straight to the end, leaving room to round
    // without overflow. With tpf 333667, time 667334 selects frame 2.
    const int64_t target = timeHns > INT64_MAX - tpf ? cursor_->frameCount() : frameAtTimeHns(timeHns, tpf);
    return cursor_->seekToFrame(target);
}

LockedFrame::LockedFrame(std::unique_lock<std::mutex> lock, const uint8_t *bits, int32_t pitchBytes)
    : lock_(std::move(lock)), bits_(bits), pitchBytes_(pitchBytes)
{}

LockedFrame::LockedFrame(LockedFrame &&other) noexcept
    : lock_(std::move(other.lock_)), bits_(std::exchange(other.bits_, nullptr)),
      pitchBytes_(std::exchange(other.pitchBytes_, 0))
{}

LockedFrame &LockedFrame::operator=(LockedFrame &&other) noexcept
{
    // Moving onto itself could otherwise unlock the mutex while bits_ still points into the
    // buffer.
    if (this != &other) {
        lock_ = std::move(other.lock_); // releases the lock held so far
        bits_ = std::exchange(other.bits_, nullptr);
        pitchBytes_ = std::exchange(other.pitchBytes_, 0);
    }
    return *this;
}

LockedFrame VideoReader::lockFrame()
{
    std::unique_lock lock(mutex_);
    // The mutex stays held whichever argument is evaluated first, because the move only passes its
    // ownership on.
    return LockedFrame(std::move(lock), cursor_->surface().bits(), cursor_->surface().pitchBytes());
}

} // namespace platform
