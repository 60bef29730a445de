// A video encoder fed with the editor's 32-bit frames or planar YUV 4:2:0 pictures: converts
// them to the encoder's pixel format when it differs and hands out the packets for an AVI stream.
#pragma once

#include "platform/com/hresult.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/encoder_feed.h"
#include "platform/ffmpeg/sliced_scaler.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The time base of a stream whose frames last `frameDurationHns` (100-ns units, truncated from
// a frame rate): the simplest rate whose truncated duration is this one (1/15 for 666666,
// 100/2997 for 333667), so the file tells the rate the user chose rather than a fraction with a
// huge denominator. Never a denominator above 65535 (MPEG-4 Part 2 refuses those).
AVRational frameTimeBase(int64_t frameDurationHns);

// The most threads an encoder uses unless told otherwise (threadsForThisMachine(kMaxEncoderThreads)):
// past 16 the encoders gain little and some refuse more (x264 caps its frame threads).
constexpr int kMaxEncoderThreads = 16;

// One video encoder. Not thread-safe: one thread at a time (the compressor's streaming thread)
// makes the calls. The encoding itself runs on a thread of the encoder's own, one frame behind
// the calls, so the caller's conversion of the next frame and its delivery of the packets
// overlap it; the packets reach the sink on the caller's thread, during a later encode or the
// drain.
class VideoEncoder {
public:
    // Receives every packet, in decode order, with pts, dts and duration in timeBase() and the
    // key flag set on key frames. The packet is the encoder's; the sink references or copies
    // what it keeps. A failure result stops the encoder: encode and drain return it.
    using PacketSink = std::function<HRESULT(const AVPacket &packet)>;

    VideoEncoder() = default;
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder &) = delete;
    VideoEncoder &operator=(const VideoEncoder &) = delete;

    // Opens the FFmpeg encoder `encoderName` for width x height frames (even sizes suit every
    // encoder). bitRate in bits per second, 0 for the encoder's own sound quality default;
    // keyFrameEvery 0 for the encoder's default distance between key frames. No B-frames: an
    // AVI carries no presentation times. E_INVALIDARG for bad sizes or duration,
    // VFW_E_NOT_FOUND for an unknown encoder, E_FAIL when the encoder refuses the settings.
    // On failure the encoder stays closed.
    HRESULT open(const std::string &encoderName, int width, int height, int64_t frameDurationHns,
                 int64_t bitRate, int keyFrameEvery, PacketSink sink);

    // Encodes one frame: height rows of width pixels, top row first, 4 bytes a pixel in the order
    // B, G, R, X (X ignored), rows packed. frameIndex is the frame's number from 0, its pts in
    // timeBase(). E_UNEXPECTED when not open or already drained.
    HRESULT encode(const uint32_t *bgrxTopDownRows, int64_t frameIndex);

    // The same for rows that are not packed or lie bottom-up in memory: topRow is the picture's
    // top row and each next row lies strideBytes further on (negative for a bottom-up bitmap,
    // whose top row is its last), so no copy is needed to turn the picture over. E_INVALIDARG
    // for a stride shorter than a row; otherwise results as above.
    HRESULT encode(const uint8_t *topRow, ptrdiff_t strideBytes, int64_t frameIndex);

    // Encodes one planar YUV 4:2:0 frame at the limited (video) range: planes Y, U, V, the
    // first width x height bytes, the others (width / 2) x (height / 2), each row `strides`
    // bytes apart, top row first. An encoder that takes yuv420p gets the planes copied as they
    // are; any other is fed through a conversion. Results as encode's.
    HRESULT encodeYuv420(const uint8_t *const planes[3], const int strides[3], int64_t frameIndex);

    // Sends the end of the stream and delivers the packets the encoder still holds. After it,
    // encode refuses; a second drain does nothing.
    HRESULT drain();

    // The encoder's own worker threads for the next open: 0 (the default) for
    // threadsForThisMachine(kMaxEncoderThreads), 1 for none. Threads never change the stream's frames, their
    // types or their count; they may change how a picture is cut into slices.
    void setThreadCount(int threads) { threadCount_ = threads; }

    // Whether the next open puts the codec's global header (H.264's SPS and PPS) into its
    // extradata (AV_CODEC_FLAG_GLOBAL_HEADER), as the MP4 and Matroska muxers want; off by
    // default, which keeps the headers in the stream as an AVI carries them.
    void setGlobalHeader(bool wanted) { globalHeader_ = wanted; }

    bool isOpen() const { return context_ != nullptr; }
    // What the muxer's stream needs (codec, picture size and format, extradata); valid after open,
    // owned by the encoder.
    const AVCodecParameters *codecParameters() const { return parameters_.get(); }
    AVRational timeBase() const;

private:
    HRESULT sendFrame(AVFrame *frame, int64_t frameIndex);
    HRESULT feedFailure();
    // Hands packets_ (taken from the feed, with its result `encoded`) to the sink.
    HRESULT deliver(HRESULT encoded);

    CodecContextPtr context_; // the feed's from open on
    SlicedScaler scaler_;
    SlicedScaler yuvScaler_; // from yuv420p, opened at the first YUV frame when needed
    CodecParametersPtr parameters_;
    // Declared after the context, so it (and its thread) goes first.
    std::unique_ptr<EncoderFeed> feed_;
    std::vector<PacketPtr> packets_; // taken from the feed, on their way to the sink
    AVRational timeBase_{0, 1};
    int quality_ = 0;
    AVPixelFormat encoderFormat_ = AV_PIX_FMT_NONE;
    PacketSink sink_;
    int threadCount_ = 0;
    bool globalHeader_ = false;
    int conversionThreads_ = 1;
    int width_ = 0;
    int height_ = 0;
    bool copyDirect_ = false;  // the encoder takes our bytes as they are (bgra/bgr0)
    bool forceOpaque_ = false; // bgra: the X byte becomes 255 so no reader sees transparency
    bool drained_ = false;
    HRESULT failure_ = S_OK;
};

} // namespace platform
