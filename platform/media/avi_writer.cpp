// The AVI writer: libavformat's avi muxer on a file descriptor of ours.
#include "platform/media/avi_writer.h"

#include "platform/media/av_result.h"
#include "platform/media/media_result.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Packets go through libavformat into a file descriptor by way of three callbacks, and an HRESULT
// comes back from each step. The state moves from Closed to Open to Writing to Finished, and calls
// made in the wrong state are refused. A written packet is cloned, moved to the muxer's time base,
// then either muxed or queued until the master stream has got far enough. The first error sticks
// in failure_ and stops later packets; ioErrno_ carries errors out of the callbacks, which can
// only hand the muxer a code.
constexpr int kIoBufferBytes = 64 * 1024;

HRESULT hresultFromErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return kHrDiskFull;
    // A read-only file system, or a path that names a folder, counts as refused access.
    case EROFS:
    case EISDIR:
        return kHrAccessDenied;
    default:
        return hresultFromAvError(AVERROR(error), E_FAIL);
    }
}

// Decoding time comes first because packets arrive in decoding order, where pts can jump back and
// forth. The result is still AV_NOPTS_VALUE when both are missing, so callers check for it.
int64_t packetStart(const AVPacket &packet) { return packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts; }

} // namespace

AviWriter::~AviWriter()
{
    // Unfinished: the muxer's buffered packets are lost, the file stays as far as it got.
    format_.reset();
    io_.reset();
    closeFile();
}

void AviWriter::closeFile()
{
    if (fd_ >= 0) {
        // A close can report a late write error; it is kept only if no earlier errno explains the
        // failure.
        if (::close(fd_) != 0 && ioErrno_ == 0)
            ioErrno_ = errno;
        fd_ = -1;
    }
}

HRESULT AviWriter::fail(HRESULT hr)
{
    // The first failure wins: a later one is dropped, and the caller gets the earlier code back.
    if (SUCCEEDED(failure_))
        failure_ = hr;
    return failure_;
}

// An I/O error seen by our callbacks is the cause and says most (a full disk); otherwise the
// muxer's own code.
HRESULT AviWriter::ioResult(int avResult)
{
    if (ioErrno_ != 0)
        return fail(hresultFromErrno(ioErrno_));
    // Writes are buffered, so one can fail while the muxer call itself reports success; the
    // context's own error field still shows it.
    if (io_ && io_->error < 0)
        return fail(hresultFromAvError(io_->error, E_FAIL));
    if (avResult < 0)
        return fail(hresultFromAvError(avResult, E_FAIL));
    return S_OK;
}

int AviWriter::readCallback(void *opaque, uint8_t *buffer, int size)
{
    auto *self = static_cast<AviWriter *>(opaque);
    for (;;) {
        const ssize_t got = ::read(self->fd_, buffer, static_cast<size_t>(size));
        if (got > 0)
            return static_cast<int>(got);
        if (got == 0)
            return AVERROR_EOF;
        if (errno != EINTR) {
            if (self->ioErrno_ == 0)
                self->ioErrno_ = errno;
            return AVERROR(errno);
        }
    }
}

int AviWriter::writeCallback(void *opaque, uint8_t *buffer, int size)
{
    auto *self = static_cast<AviWriter *>(opaque);
    int written = 0;
    while (written < size) {
        // A write may take only part of the data: if 40000 of 65536 bytes go out, the next round
        // offers the remaining 25536.
        const ssize_t put = ::write(self->fd_, buffer + written, static_cast<size_t>(size - written));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            if (self->ioErrno_ == 0)
                self->ioErrno_ = error;
            return AVERROR(error);
        }
        written += static_cast<int>(put);
    }
    return written;
}

int64_t AviWriter::seekCallback(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<AviWriter *>(opaque);
    // This is a question about the file's size, not a move, so the file position stays where it
    // is.
    if (whence == AVSEEK_SIZE) {
        struct stat status {};
        if (::fstat(self->fd_, &status) != 0)
            return AVERROR(errno);
        return status.st_size;
    }
    // AVSEEK_FORCE is a libavformat hint bit that lseek does not know, so it is masked out.
    const off_t position = ::lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
    if (position < 0) {
        const int error = errno;
        if (self->ioErrno_ == 0)
            self->ioErrno_ = error;
        return AVERROR(error);
    }
    return position;
}

HRESULT AviWriter::open(const std::string &path)
{
    if (state_ != State::Closed)
        return E_UNEXPECTED;
    if (path.empty())
        return E_INVALIDARG;

    OutputFormatPtr format;
    {
        AVFormatContext *raw = nullptr;
        if (avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr) < 0 || raw == nullptr)
            return E_FAIL;
        format.reset(raw);
    }
    AvBufferPtr<uint8_t> buffer(static_cast<uint8_t *>(av_malloc(kIoBufferBytes)));
    if (!buffer)
        return E_OUTOFMEMORY;

    // Opening truncates an existing file, so the muxer context and buffer are allocated first: if
    // either fails, the old content is untouched.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return hresultFromErrno(errno);
    fd_ = fd;

    // A seek callback makes the context seekable, which is what lets the muxer go back to write
    // the true lengths into the header and append the idx1 index.
    io_.reset(avio_alloc_context(buffer.get(), kIoBufferBytes, 1, this, &AviWriter::readCallback,
                                 &AviWriter::writeCallback, &AviWriter::seekCallback));
    if (!io_) {
        closeFile();
        return E_OUTOFMEMORY;
    }
    buffer.release(); // the I/O context owns it now
    format->pb = io_.get();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // An AVI dates packets by their place in the file: a shift to make some negative time
    // non-negative would only insert empty chunks into the other streams.
    format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    format_ = std::move(format);
    state_ = State::Open;
    return S_OK;
}

HRESULT AviWriter::addStream(const AVCodecParameters *parameters, AVRational timeBase, int *streamIndex)
{
    if (streamIndex != nullptr)
        *streamIndex = -1;
    if (state_ != State::Open)
        return E_UNEXPECTED;
    if (parameters == nullptr || streamIndex == nullptr)
        return E_POINTER;
    if (timeBase.num <= 0 || timeBase.den <= 0)
        return E_INVALIDARG;
    // Only 1 means the muxer takes the codec; 0 and negative answers are both refused.
    if (avformat_query_codec(format_->oformat, parameters->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        return VFW_E_TYPE_NOT_ACCEPTED;

    AVStream *stream = avformat_new_stream(format_.get(), nullptr);
    if (stream == nullptr)
        return E_OUTOFMEMORY;
    if (avcodec_parameters_copy(stream->codecpar, parameters) < 0)
        return E_OUTOFMEMORY;
    // Set after the copy, which would otherwise overwrite it with the encoder's own tag.
    stream->codecpar->codec_tag = aviStreamTag(format_->oformat, parameters);
    stream->time_base = timeBase;
    // One tick is taken as one frame: a time base of 1/25 gives 25 frames a second.
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO)
        stream->avg_frame_rate = av_inv_q(timeBase);
    inputTimeBases_.push_back(timeBase);
    *streamIndex = stream->index;
    return S_OK;
}

HRESULT AviWriter::setMasterStream(int streamIndex)
{
    if (state_ != State::Open)
        return E_UNEXPECTED;
    if (streamIndex < -1 || streamIndex >= static_cast<int>(inputTimeBases_.size()))
        return E_INVALIDARG;
    masterStream_ = streamIndex;
    return S_OK;
}

HRESULT AviWriter::writeHeader()
{
    if (state_ != State::Open)
        return E_UNEXPECTED;
    if (inputTimeBases_.empty())
        return E_UNEXPECTED;
    const int written = avformat_write_header(format_.get(), nullptr);
    const HRESULT hr = ioResult(written);
    if (FAILED(hr))
        return hr;
    state_ = State::Writing;
    return S_OK;
}

bool AviWriter::startsAfterMasterEnd(int streamIndex, const AVPacket &packet) const
{
    if (masterStream_ < 0 || streamIndex == masterStream_)
        return false;
    // Until the master stream has delivered a packet with a time there is no end to compare with,
    // so the others wait.
    if (!masterStarted_)
        return true;
    const int64_t start = packetStart(packet);
    if (start == AV_NOPTS_VALUE)
        return false;
    // The two times are compared across their units. If the master ends at tick 250 of 1/25 s,
    // sound in 1/44100 s starting at tick 441000 is held, and at 440999 it passes.
    return av_compare_ts(start, format_->streams[streamIndex]->time_base, masterEnd_,
                         format_->streams[masterStream_]->time_base) >= 0;
}

HRESULT AviWriter::mux(int streamIndex, PacketPtr packet)
{
    packet->stream_index = streamIndex;
    // Takes the packet's reference whatever the outcome.
    const int written = av_interleaved_write_frame(format_.get(), packet.get());
    return ioResult(written);
}

HRESULT AviWriter::releaseHeldPackets()
{
    // Only the front is tested, so a packet that must wait also holds back those behind it,
    // whatever their stream.
    while (!held_.empty() && !startsAfterMasterEnd(held_.front().streamIndex, *held_.front().packet)) {
        Pending next = std::move(held_.front());
        held_.pop_front();
        const HRESULT hr = mux(next.streamIndex, std::move(next.packet));
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT AviWriter::writePacket(int streamIndex, const AVPacket &packet)
{
    if (FAILED(failure_))
        return failure_;
    if (state_ != State::Writing)
        return E_UNEXPECTED;
    if (streamIndex < 0 || streamIndex >= static_cast<int>(inputTimeBases_.size()))
        return E_INVALIDARG;

    PacketPtr copy(av_packet_clone(&packet));
    if (!copy)
        return fail(E_OUTOFMEMORY);
    // The clone has its own time fields, so the caller's packet keeps its times.
    av_packet_rescale_ts(copy.get(), inputTimeBases_[streamIndex], format_->streams[streamIndex]->time_base);

    if (streamIndex == masterStream_) {
        const int64_t start = packetStart(*copy);
        if (start != AV_NOPTS_VALUE) {
            const int64_t end = start + std::max<int64_t>(copy->duration, 0);
            // The end only moves forward, so a packet that ends earlier cannot shorten the master
            // stream.
            if (!masterStarted_ || end > masterEnd_)
                masterEnd_ = end;
            masterStarted_ = true;
        }
        const HRESULT hr = mux(streamIndex, std::move(copy));
        if (FAILED(hr))
            return hr;
        // The end may just have moved, so packets that waited for it can follow now.
        return releaseHeldPackets();
    }
    if (startsAfterMasterEnd(streamIndex, *copy) || !held_.empty()) {
        // Keeps the stream's own order: nothing overtakes a packet already held.
        held_.push_back(Pending{streamIndex, std::move(copy)});
        return releaseHeldPackets();
    }
    return mux(streamIndex, std::move(copy));
}

HRESULT AviWriter::finish()
{
    if (state_ == State::Finished)
        return failure_;
    if (state_ != State::Writing) {
        if (FAILED(failure_))
            return failure_;
        return E_UNEXPECTED;
    }
    // Set before the trailer is written, so a second finish returns the stored result instead of
    // writing again.
    state_ = State::Finished;
    // What is still held starts after the master stream's end: it is not part of the file.
    held_.clear();
    // After a failure no trailer is attempted.
    if (SUCCEEDED(failure_)) {
        const int written = av_write_trailer(format_.get());
        ioResult(written);
    }
    if (io_) {
        // The flush returns nothing; its errors show only in ioErrno_ and the context, which the
        // next call reads.
        avio_flush(io_.get());
        ioResult(0);
    }
    // The muxer points at the I/O context, whose callbacks use fd_, so they are released in that
    // order.
    format_.reset();
    io_.reset();
    closeFile();
    // closeFile returns nothing, so an error from closing is picked up here, before the result is
    // given.
    if (ioErrno_ != 0)
        fail(hresultFromErrno(ioErrno_));
    return failure_;
}

} // namespace platform
