// Demuxing and decoding of a file's video stream: packets in, frames out in presentation
// order, seeks to a time stamp and rewinds to the first frame.
#pragma once

#include "platform/com/hresult.h"
#include "platform/ffmpeg/av_handles.h"

#include <string>

namespace platform {

// The most frame threads a decoder that feeds a render or a conversion uses
// (threadsForThisMachine(kMaxDecoderThreads)): past 8 H.264 decoding gains little and holds more
// pictures.
constexpr int kMaxDecoderThreads = 8;

// Owns the demuxer, the decoder and one reusable packet. Not thread-safe: VideoReader
// serialises every call. A failed call leaves the decoder closed (open, reopen) or at an
// undefined position that the next rewind repairs (seekBackwardTo).

class VideoDecoder {
public:
    VideoDecoder() = default;
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // Opens the file, picks its video stream and opens a decoder for it with `decoderThreads`
    // threads (1: on the calling thread only). Fails with kHrFileNotFound, kHrAccessDenied,
    // VFW_E_UNKNOWN_FILE_TYPE (not a media file, or empty), VFW_E_INVALID_FILE_FORMAT
    // (a header that cannot be analysed), MS_E_NOSTREAM (no video stream),
    // VFW_E_UNSUPPORTED_STREAM (no decoder), DDERR_TOOBIGSIZE (the declared frame size) or
    // E_OUTOFMEMORY.
    HRESULT open(const char *utf8Path, int decoderThreads);
    void close();
    bool isOpen() const { return codec_ != nullptr; }

    // The next decoded frame in presentation order, into `frame` (which is unreferenced first):
    // S_OK; MS_S_ENDOFSTREAM when the stream is drained (damaged or cut-off data ends the
    // stream there, as it does for FFmpeg's own tools); or, after the frames decoded before it,
    // the failure that stopped the input early (a read error, no memory).
    HRESULT receive(AVFrame &frame);

    // Moves the demuxer to the last key frame at or before `ts` (in the stream's time base) and
    // flushes the decoder. A failure leaves the position undefined: rewind next.
    HRESULT seekBackwardTo(int64_t ts);
    // Back to the first packet: by byte offset 0 for formats whose time stamps may jump (MPEG
    // program and transport streams, where a time stamp seek lands on the next I-frame), by the
    // start time for the others (an AVI must never be byte-seeked: it jumps to the end).
    HRESULT rewind();
    // Opens the file afresh: the exact state right after open, whatever a seek left behind.
    HRESULT reopen();

    // Whether the format is one without an index, whose time stamp seeks find their key
    // frame by searching the data (MPEG program and transport streams): they tend to land
    // after the time asked for.
    bool seeksBySearching() const { return byteRewind_; }

    AVFormatContext &format() { return *format_; }
    const AVFormatContext &format() const { return *format_; }
    AVStream &stream() { return *format_->streams[streamIndex_]; }
    const AVStream &stream() const { return *format_->streams[streamIndex_]; }
    int streamIndex() const { return streamIndex_; }
    const std::string &path() const { return path_; }

private:
    HRESULT openInput();
    void restartDecoding();

    std::string path_;
    int decoderThreads_ = 1;
    InputFormatPtr format_;
    CodecContextPtr codec_;
    PacketPtr packet_;
    int streamIndex_ = -1;
    bool byteRewind_ = false;
    // The demuxer has no more packets and the decoder has been told to drain.
    bool draining_ = false;
    // What receive() reports once drained: end of stream, or the read failure that ended it.
    HRESULT drainedResult_ = S_OK;
};

} // namespace platform
