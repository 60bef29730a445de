// The multiplexer's use of libavformat: the avi muxer writing through an AVIOContext whose
// callbacks go to the file writer's byte stream.
#pragma once

#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/output_container.h"
#include "platform/graph/mux_interfaces.h"

namespace platform {

// The tag an AVI stream of these parameters is written with: theirs when the "avi" muxer knows it
// for their codec (an encoder's chosen four-character tag, or a passed-through stream's own),
// otherwise 0, which lets the muxer pick its own tag for the codec.
unsigned int aviStreamTag(const AVOutputFormat *format, const AVCodecParameters *parameters);

// One file from open to finish. Not thread-safe: the multiplexer holds its muxing lock around
// every call. Calls in order: open, addStream for each stream, writeHeader, writePacket any
// number of times, finish. The first failure is remembered and returned by every later call, so
// a file that could not be written whole is never reported as finished.
class AviStreamMuxer {
public:
    AviStreamMuxer() = default;
    ~AviStreamMuxer() = default;
    AviStreamMuxer(const AviStreamMuxer &) = delete;
    AviStreamMuxer &operator=(const AviStreamMuxer &) = delete;

    // Keeps a reference to `sink` until finish or reset. The container's libavformat muxer
    // writes the file; an MP4 gets its index at the front (faststart), which finish moves there
    // by reading the file back through the sink (mux_read_back.h).
    HRESULT open(IByteStreamSink *sink, OutputContainer container = OutputContainer::Avi);
    // VFW_E_TYPE_NOT_ACCEPTED when the container's muxer cannot hold the codec.
    HRESULT addStream(const AVCodecParameters *parameters, AVRational timeBase, int *streamIndex);
    HRESULT writeHeader();
    // `packet` in the stream's addStream time base; the muxer takes its reference.
    HRESULT writePacket(int streamIndex, PacketPtr packet);
    // Drains the muxer's interleaving queue, writes the idx1 index and patches the header.
    HRESULT finish();
    // Forgets everything (the file stays as far as it got).
    void reset();

    bool isWriting() const { return state_ == State::Writing; }
    bool isOpen() const { return state_ != State::Closed; }
    HRESULT failure() const { return failure_; }
    // Whether the failure came back from the byte stream (the file writer has reported it).
    bool failedInSink() const { return sinkFailure_ != S_OK; }

private:
    static int readCallback(void *opaque, uint8_t *buffer, int size);
    static int writeCallback(void *opaque, uint8_t *buffer, int size);
    static int64_t seekCallback(void *opaque, int64_t offset, int whence);

    HRESULT fail(HRESULT hr);
    HRESULT ioResult(int avResult);

    enum class State { Closed, Open, Writing, Finished };
    State state_ = State::Closed;
    ComPtr<IByteStreamSink> sink_;
    std::int64_t position_ = 0;
    HRESULT sinkFailure_ = S_OK;
    OutputContainer container_ = OutputContainer::Avi;
    OutputFormatPtr format_;
    IoContextPtr io_;
    std::vector<AVRational> inputTimeBases_;
    HRESULT failure_ = S_OK;
};

} // namespace platform
