// The file source's planar YUV 4:2:0 pictures: the decoder's own frames when they already are
// yuv420p, one conversion otherwise.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "platform/com/hresult.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/frame_timing.h"
#include "platform/ffmpeg/sliced_scaler.h"
#include "platform/ffmpeg/video_decoder.h"
#include "platform/kernel/thread.h"

namespace platform {

// Decodes a file's video stream from its first frame on, frame after frame in the order the
// frame cursor numbers them, into I420 pictures of a fixed size (even sides): the Y plane of
// width x height bytes, then U and V of (width / 2) x (height / 2) each, rows packed, at the
// limited range encoders expect. A decoded yuv420p frame of that size is copied as it is;
// other formats (full-range JPEG YUV, 4:2:2, RGB) and other sizes go through swscale once.
//
// Decoding runs ahead on a thread of the reader's own, a few frames at most, so that it overlaps
// the conversion and whatever downstream does with the picture (a compressor encodes it on the
// caller's thread). The calls themselves are not thread-safe: the video pin's streaming thread
// makes them. The decoding thread parks when it is far enough ahead or at the stream's end,
// and is stopped by the next start and by destruction.
class FileYuvReader {
public:
    // How many decoded pictures wait for the caller at most: enough to cover a slow frame of the
    // decoder while downstream works on the last one.
    static constexpr int kPicturesAhead = 3;

    FileYuvReader() = default;
    ~FileYuvReader();
    FileYuvReader(const FileYuvReader &) = delete;
    FileYuvReader &operator=(const FileYuvReader &) = delete;

    // Opens the file on the first call, and afresh on every later one, so the next frame is
    // the first; then decoding starts. Failures are VideoDecoder::open's, E_OUTOFMEMORY.
    HRESULT start(const std::string &utf8Path, int width, int height, int decoderThreads);

    // The next picture into `target` (pictureBytes() bytes) and, where `time` is given, its
    // time stamp and duration: S_OK, MS_S_ENDOFSTREAM, or a failure (E_UNEXPECTED before start).
    HRESULT next(uint8_t *target, FrameTime *time = nullptr);

    std::size_t pictureBytes() const
    {
        return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3 / 2;
    }

private:
    HRESULT convert(const AVFrame &frame, uint8_t *const planes[3], const int strides[3]);
    unsigned decodeAhead();
    void stopDecoding();

    // The decoding thread's while it runs; the caller's (start) once it has been joined.
    VideoDecoder decoder_;
    Thread decoding_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<FramePtr> ready_; // lock_: decoded, not yet taken
    HRESULT ended_ = S_OK;       // lock_: what ended decoding (MS_S_ENDOFSTREAM, a failure)
    bool quit_ = false;          // lock_: the thread is asked to leave

    // The caller's.
    bool started_ = false;
    int width_ = 0;
    int height_ = 0;

    // The conversion of one kind of decoded frame, kept while the frames stay of that kind.
    SlicedScaler scaler_;
};

} // namespace platform
