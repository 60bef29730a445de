// The multiplexer's avi muxer on the file writer's byte stream.
#include "platform/media/avi_mux_filter_muxer.h"

#include "platform/ffmpeg/av_result.h"
#include "platform/media/avi_stream_header.h"
#include "platform/media/mux_read_back.h"

namespace platform {
namespace {

// Writes one media file through libavformat into a byte stream supplied by the caller. The I/O
// context made in open turns libavformat's reads, writes and seeks into positioned calls on the
// sink, with position_ as the file pointer they share. The stream, header and packet calls feed
// the format context, and finish writes the trailer and lets go of both contexts and the sink. A
// callback can only return an AVERROR, so it leaves the sink's HRESULT in sinkFailure_, from where
// ioResult moves it into the lasting failure_.
constexpr int kIoBufferBytes = 64 * 1024;

} // namespace

unsigned int aviStreamTag(const AVOutputFormat *format, const AVCodecParameters *parameters)
{
    const unsigned int tag = parameters->codec_tag;
    // The tag must map back to this very codec: one that the muxer's table lists for a different
    // codec is dropped just like an unlisted one.
    if (tag == 0 || format->codec_tag == nullptr ||
        av_codec_get_id(format->codec_tag, tag) != parameters->codec_id)
        return 0;
    return tag;
}

HRESULT AviStreamMuxer::fail(HRESULT hr)
{
    // Only a success is overwritten, so after fail(A) a call of fail(B) still returns A.
    if (SUCCEEDED(failure_))
        failure_ = hr;
    return failure_;
}

// The byte stream's own code says most (a full disk); otherwise the muxer's.
HRESULT AviStreamMuxer::ioResult(int avResult)
{
    if (FAILED(sinkFailure_))
        return fail(sinkFailure_);
    // The I/O context remembers a write error, so a failure while its buffer was being emptied
    // shows up here even if the muxer call itself returned success.
    if (io_ && io_->error < 0)
        return fail(hresultFromAvError(io_->error, E_FAIL));
    if (avResult < 0)
        return fail(hresultFromAvError(avResult, E_FAIL));
    return S_OK;
}

int AviStreamMuxer::readCallback(void *opaque, uint8_t *buffer, int size)
{
    auto *self = static_cast<AviStreamMuxer *>(opaque);
    std::int32_t got = 0;
    const HRESULT hr = self->sink_->readAt(self->position_, buffer, size, &got);
    if (FAILED(hr)) {
        if (SUCCEEDED(self->sinkFailure_))
            self->sinkFailure_ = hr;
        return AVERROR(EIO);
    }
    // A successful read of no bytes is the end of the file, which libavformat expects as
    // AVERROR_EOF and not as 0.
    if (got == 0)
        return AVERROR_EOF;
    // A short read moves the position only by what arrived, so the next read continues there.
    self->position_ += got;
    return got;
}

int AviStreamMuxer::writeCallback(void *opaque, uint8_t *buffer, int size)
{
    auto *self = static_cast<AviStreamMuxer *>(opaque);
    const HRESULT hr = self->sink_->writeAt(self->position_, buffer, size);
    if (FAILED(hr)) {
        if (SUCCEEDED(self->sinkFailure_))
            self->sinkFailure_ = hr;
        return AVERROR(EIO);
    }
    self->position_ += size;
    return size;
}

int64_t AviStreamMuxer::seekCallback(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<AviStreamMuxer *>(opaque);
    return seekOnSink(*self->sink_, self->position_, offset, whence);
}

HRESULT AviStreamMuxer::open(IByteStreamSink *sink, OutputContainer container)
{
    // A finished muxer is refused as well: reset has to come between two files.
    if (state_ != State::Closed)
        return E_UNEXPECTED;
    if (!sink)
        return E_POINTER;
    // Held locally until every step has succeeded, so an early return frees it and leaves the
    // state Closed.
    OutputFormatPtr format;
    {
        AVFormatContext *raw = nullptr;
        if (avformat_alloc_output_context2(&raw, nullptr, containerMuxerName(container), nullptr) < 0 ||
            raw == nullptr)
            return E_FAIL;
        format.reset(raw);
    }
    // Must come from av_malloc, because libavformat may free or replace the I/O context's buffer
    // itself.
    AvBufferPtr<uint8_t> buffer(static_cast<uint8_t *>(av_malloc(kIoBufferBytes)));
    if (!buffer)
        return E_OUTOFMEMORY;
    // The seek callback makes the context seekable: without it the muxer writes no idx1 index
    // and leaves the header's lengths unpatched.
    io_.reset(avio_alloc_context(buffer.get(), kIoBufferBytes, 1, this, &AviStreamMuxer::readCallback,
                                 &AviStreamMuxer::writeCallback, &AviStreamMuxer::seekCallback));
    if (!io_)
        return E_OUTOFMEMORY;
    buffer.release(); // the I/O context owns it now
    sink_.reset(sink);
    position_ = 0;
    sinkFailure_ = S_OK;
    failure_ = S_OK;
    format->pb = io_.get();
    // Tells libavformat that pb belongs to the caller and is not its to close.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // An AVI dates packets by their place in the file: shifting a negative first time (an MP3
    // encoder's priming) would only insert empty chunks into the other streams.
    if (container == OutputContainer::Avi)
        format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    else
        enableReadBack(*format, sink);
    container_ = container;
    format_ = std::move(format);
    inputTimeBases_.clear();
    state_ = State::Open;
    return S_OK;
}

HRESULT AviStreamMuxer::addStream(const AVCodecParameters *parameters, AVRational timeBase, int *streamIndex)
{
    *streamIndex = -1;
    if (state_ != State::Open)
        return E_UNEXPECTED;
    if (timeBase.num <= 0 || timeBase.den <= 0)
        return E_INVALIDARG;
    if (avformat_query_codec(format_->oformat, parameters->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        return VFW_E_TYPE_NOT_ACCEPTED;
    AVStream *stream = avformat_new_stream(format_.get(), nullptr);
    if (stream == nullptr || avcodec_parameters_copy(stream->codecpar, parameters) < 0)
        return fail(E_OUTOFMEMORY);
    if (container_ != OutputContainer::Avi)
        stream->codecpar->codec_tag = 0; // MP4 and Matroska name the codec their own way
    else if (parameters->codec_id != AV_CODEC_ID_RAWVIDEO)
        stream->codecpar->codec_tag = aviStreamTag(format_->oformat, parameters);
    if (container_ == OutputContainer::Avi) {
        stream->codecpar->block_align = aviBlockAlign(*parameters);
        stream->codecpar->bit_rate = aviBitRate(*parameters);
    }
    stream->time_base = timeBase;
    // The frame rate is the inverse of the time base, 1/25 giving 25/1, which holds when one tick
    // lasts one frame.
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO)
        stream->avg_frame_rate = av_inv_q(timeBase);
    // libavformat numbers new streams from 0 in order, so this vector and format_->streams share
    // their indices; writePacket relies on that.
    inputTimeBases_.push_back(timeBase);
    *streamIndex = stream->index;
    return S_OK;
}

HRESULT AviStreamMuxer::writeHeader()
{
    // Unlike the order check in addStream this goes through fail, so a header requested without
    // streams also makes later writePacket calls fail.
    if (state_ != State::Open || inputTimeBases_.empty())
        return fail(E_UNEXPECTED);
    OptionDictionary options;
    // For the web: a player can start before the whole file has come.
    if (container_ == OutputContainer::Mp4)
        av_dict_set(options.address(), "movflags", "+faststart", 0);
    const HRESULT hr = ioResult(avformat_write_header(format_.get(), options.address()));
    if (FAILED(hr))
        return hr;
    // Reached only once the header is written, which keeps finish from writing a trailer to a file
    // that has none.
    state_ = State::Writing;
    return S_OK;
}

HRESULT AviStreamMuxer::writePacket(int streamIndex, PacketPtr packet)
{
    if (FAILED(failure_))
        return failure_;
    if (state_ != State::Writing)
        return E_UNEXPECTED;
    if (streamIndex < 0 || streamIndex >= static_cast<int>(inputTimeBases_.size()))
        return E_INVALIDARG;
    // The header may have changed the stream's time base (an MP3 stream's becomes 32/1225).
    av_packet_rescale_ts(packet.get(), inputTimeBases_[static_cast<std::size_t>(streamIndex)],
                         format_->streams[streamIndex]->time_base);
    packet->stream_index = streamIndex;
    // The call may queue this packet and write earlier ones, so an error returned here can belong
    // to a packet passed in before.
    return ioResult(av_interleaved_write_frame(format_.get(), packet.get()));
}

HRESULT AviStreamMuxer::finish()
{
    // A repeated finish reports the first one's outcome and touches nothing.
    if (state_ == State::Finished)
        return failure_;
    if (state_ != State::Writing)
        return FAILED(failure_) ? failure_ : E_UNEXPECTED;
    state_ = State::Finished;
    // After a failure the trailer is skipped, but the contexts and the sink are still released
    // below.
    if (SUCCEEDED(failure_))
        ioResult(av_write_trailer(format_.get()));
    if (io_) {
        // Bytes still in the buffer reach the sink only now; ioResult(0) then picks up a failure
        // of that last write.
        avio_flush(io_.get());
        ioResult(0);
    }
    // Released user before used: the format context points at the I/O context, whose callbacks use
    // the sink.
    format_.reset();
    io_.reset();
    sink_ = nullptr;
    return failure_;
}

// Writes no trailer, so an unfinished file stays incomplete. This is the only way back to Closed,
// and it also clears a remembered failure.
void AviStreamMuxer::reset()
{
    format_.reset();
    io_.reset();
    sink_ = nullptr;
    inputTimeBases_.clear();
    state_ = State::Closed;
    failure_ = S_OK;
    sinkFailure_ = S_OK;
}

} // namespace platform
