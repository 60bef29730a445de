// Frame-accurate reading of a video file into a 32-bit X8R8G8B8 buffer: the editor's video
// stream and surface.
#pragma once

#include "platform/com/hresult.h"
#include "platform/ffmpeg/media_result.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

class FrameCursor;

// Opens a video file (AVI, MPEG program stream, MP4, Matroska, anything FFmpeg reads), tells
// its frame size, time per frame and duration, decodes frame after frame in presentation order
// into its own buffer, and seeks to any frame exactly: after seek(timePerFrameHns() × n) the
// next decodeNextFrame() delivers the very picture that the (n+1)-th decodeNextFrame() after
// open() delivers, forward or backward, with or without B-frames.
//
// Frames are numbered from 0 in the order decoding from the start delivers them, and counted
// from the frames really in the file (never from a header's count or duration × rate). Where
// the file's nominal rate names every frame's presentation time right (a constant rate), frame
// n is the one n frame durations after the first; otherwise (a variable rate) frame n is the
// n-th frame shown, and timePerFrameHns() is the mean frame duration, so that
// seek(timePerFrameHns() × n) still selects frame n.
//
// Threads: decodeNextFrame, seek and lockFrame may be called from two threads (the playback
// thread and the user-interface thread's seek); an internal mutex serialises them. lockFrame
// returns a LockedFrame that holds that mutex until it is destroyed (or moved from and the
// target destroyed), so the thread that holds one makes no other call on this reader meanwhile;
// a seek or decode from the other thread waits until it is gone. open() and close() must not overlap any
// other call; the facts (width() to frameCount()) are fixed by a successful open() and may
// then be read from any thread without locking, once the opening thread has handed the reader
// over (through an event, for instance).
class VideoReader;

// The reader's buffer, locked: holds the reader's mutex and the buffer's address and pitch for
// as long as it lives, and releases the mutex when destroyed. Movable, not copyable; a
// moved-from LockedFrame holds nothing. It must not outlive its reader.
class LockedFrame {
public:
    LockedFrame(LockedFrame &&other) noexcept;
    LockedFrame &operator=(LockedFrame &&other) noexcept;
    LockedFrame(const LockedFrame &) = delete;
    LockedFrame &operator=(const LockedFrame &) = delete;
    ~LockedFrame() = default;

    // Top-down rows of the reader's width() × 4 bytes, pitchBytes() apart; null when the
    // reader is not open (the mutex is still held) or when moved from.
    const uint8_t *bits() const { return bits_; }
    int32_t pitchBytes() const { return pitchBytes_; }

private:
    friend class VideoReader;
    LockedFrame(std::unique_lock<std::mutex> lock, const uint8_t *bits, int32_t pitchBytes);

    std::unique_lock<std::mutex> lock_;
    const uint8_t *bits_ = nullptr;
    int32_t pitchBytes_ = 0;
};

class VideoReader {
public:
    VideoReader();
    ~VideoReader();
    VideoReader(const VideoReader &) = delete;
    VideoReader &operator=(const VideoReader &) = delete;

    // Decoder threads for the next open(); 1, the default, decodes on the calling thread only.
    void setDecoderThreads(int count) { decoderThreads_ = count > 0 ? count : 1; }

    // Opens the file (a UTF-8 path) and decodes its first frame, ready for the first
    // decodeNextFrame(). A reader that was open is closed first. Results (media_result.h):
    //   S_OK
    //   E_POINTER                  null path
    //   kHrFileNotFound            no such file
    //   kHrAccessDenied            the file cannot be read
    //   VFW_E_UNKNOWN_FILE_TYPE    not a media file (text, an empty file, unknown data)
    //   MS_E_NOSTREAM              a media file without video (a WAV, an MP3)
    //   VFW_E_UNSUPPORTED_STREAM   no decoder for its video codec
    //   VFW_E_INVALID_FILE_FORMAT  the video has no frame rate, not a single decodable frame, or
    //                              a duration that 64 bits of 100-ns units cannot hold
    //   DDERR_TOOBIGSIZE           wider or higher than 16384 pixels (kMaxFrameSide)
    //   E_OUTOFMEMORY
    // On failure the reader is closed. Files other than AVIs with an index take a scan of
    // their video packets at open to count and time their frames (see scanVideoFrames).
    HRESULT open(const char *utf8Path);
    void close();
    bool isOpen() const { return open_; }

    // Decoded frame size in pixels.
    int width() const { return width_; }
    int height() const { return height_; }
    // One frame in 100-ns units, rounded to the nearest unit (29.97 fps gives 333667); at a
    // variable rate the mean over the file's frames.
    int64_t timePerFrameHns() const { return timePerFrameHns_; }
    // frameCount() × timePerFrameHns(), so that durationHns() / timePerFrameHns() is exactly
    // the frame count.
    int64_t durationHns() const { return frameCount_ * timePerFrameHns_; }
    // Frames in the file: an AVI's index entries that hold data, or the video packets a scan
    // finds (a damaged file may deliver fewer).
    int64_t frameCount() const { return frameCount_; }

    // Decodes the next frame into the buffer: S_OK; MS_S_ENDOFSTREAM (a success code that is
    // not S_OK) after the last frame, with the buffer unchanged, as long as no seek follows;
    // E_UNEXPECTED when not open; or a failure (a read error, E_OUTOFMEMORY) with the buffer
    // unchanged.
    HRESULT decodeNextFrame();

    // Makes frame frameAtTimeHns(timeHns, timePerFrameHns()) the next one decodeNextFrame()
    // delivers: the nearest frame, halves going to the later one, so timePerFrameHns() × n
    // selects frame n. A time that selects frame frameCount() or later selects the end: the
    // next decode reports MS_S_ENDOFSTREAM. The buffer is not changed. Results: S_OK; E_INVALIDARG for a
    // negative time; E_UNEXPECTED when not open; a read failure.
    HRESULT seek(int64_t timeHns);

    // The buffer, top-down rows of width() × 4 bytes B, G, R, X (X = 0xFF), pitchBytes() apart
    // (pitch ≥ width() × 4), held with the reader's lock by the returned LockedFrame until it
    // is destroyed; see Threads above. Before the first decodeNextFrame() the buffer is opaque
    // black. Its bits are null when not open (the lock is still taken while it lives).
    [[nodiscard]] LockedFrame lockFrame();

    // Number of the frame in the buffer (0 for the first), -1 before the first decode. For
    // tools and tests; any thread.
    int64_t currentFrameIndex() const { return currentFrameIndex_.load(std::memory_order_relaxed); }
    // Frames from the container's start time to the first frame's time stamp: the time stamp,
    // in frames, that FFmpeg's own tools give frame 0 (1 in an AVI with B-frames, whose first
    // frame carries the second one's decode time). For tools that print such time stamps.
    int64_t startOffsetFrames() const { return startOffsetFrames_; }

private:
    void copyFacts();

    std::mutex mutex_;
    int decoderThreads_ = 1;
    // Decoding and seeking (frame_cursor.h), guarded by mutex_.
    std::unique_ptr<FrameCursor> cursor_;

    // Copies of the cursor's facts, written only by open and close (see Threads above).
    bool open_ = false;
    int width_ = 0;
    int height_ = 0;
    int64_t timePerFrameHns_ = 0;
    int64_t frameCount_ = 0;
    int64_t startOffsetFrames_ = 0;
    // Written under mutex_ after every decode and seek, read without it by currentFrameIndex().
    std::atomic<int64_t> currentFrameIndex_{-1};
};

} // namespace platform
