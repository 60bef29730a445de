// Read-only I/O contexts on the file writer's byte stream for the muxer's own reopening.
#include "platform/media/mux_read_back.h"

#include "platform/ffmpeg/av_handles.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <memory>
#include <new>

namespace platform {
namespace {

// Lets libavformat reopen, for reading, the output that is still being written to a byte stream
// sink. enableReadBack stores the sink in the format context and installs the open and close
// callbacks; each opened context then reads and seeks through a ReadBack with its own position, so
// it does not disturb the writer's. A context from openReadBack must be closed by closeReadBack,
// which frees all its parts.
constexpr int kReadBufferBytes = 64 * 1024;

struct ReadBack {
    IByteStreamSink *sink;
    std::int64_t position = 0;
};

int readPacket(void *opaque, uint8_t *buffer, int size)
{
    auto *self = static_cast<ReadBack *>(opaque);
    std::int32_t got = 0;
    if (FAILED(self->sink->readAt(self->position, buffer, size, &got)))
        return AVERROR(EIO);
    // An AVIO read callback reports the end of data by AVERROR_EOF, not by a count of 0.
    if (got == 0)
        return AVERROR_EOF;
    self->position += got;
    return got;
}

int64_t seekTo(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<ReadBack *>(opaque);
    return seekOnSink(*self->sink, self->position, offset, whence);
}

int openReadBack(AVFormatContext *format, AVIOContext **pb, const char *, int flags, AVDictionary **)
{
    *pb = nullptr;
    if ((flags & AVIO_FLAG_WRITE) != 0 || format->opaque == nullptr)
        return AVERROR(EPERM);
    auto readBack = std::unique_ptr<ReadBack>(new (std::nothrow)
                                                  ReadBack{static_cast<IByteStreamSink *>(format->opaque)});
    // Until the I/O context exists, both smart pointers own their objects, so each early return
    // frees them.
    AvBufferPtr<uint8_t> buffer(static_cast<uint8_t *>(av_malloc(kReadBufferBytes)));
    if (!readBack || !buffer)
        return AVERROR(ENOMEM);
    AVIOContext *io =
        avio_alloc_context(buffer.get(), kReadBufferBytes, 0, readBack.get(), &readPacket, nullptr, &seekTo);
    if (io == nullptr)
        return AVERROR(ENOMEM);
    buffer.release();   // the I/O context owns it now
    readBack.release(); // freed by closeReadBack
    *pb = io;
    return 0;
}

int closeReadBack(AVFormatContext *, AVIOContext *pb)
{
    if (pb == nullptr)
        return 0;
    // The ReadBack is reachable only through the context, so it goes first. The buffer is freed
    // through `pb->buffer`, because libavformat may have replaced the one allocated at opening,
    // and avio_context_free does not free it.
    delete static_cast<ReadBack *>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return 0;
}

} // namespace

// `position` changes only on a successful move, not for a size query or an error. Example: offset
// -10 from the end of a 100-byte file gives 90; places past the end are accepted.
int64_t seekOnSink(IByteStreamSink &sink, std::int64_t &position, int64_t offset, int whence)
{
    std::int64_t size = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return SUCCEEDED(sink.size(&size)) ? size : AVERROR(EIO);
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += position;
        break;
    case SEEK_END:
        if (FAILED(sink.size(&size)))
            return AVERROR(EIO);
        offset += size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    position = offset;
    return offset;
}

void enableReadBack(AVFormatContext &format, IByteStreamSink *sink)
{
    // openReadBack takes this pointer back as an IByteStreamSink, so `opaque` must hold nothing
    // else while the callbacks are installed.
    format.opaque = sink;
    format.io_open = &openReadBack;
    format.io_close2 = &closeReadBack;
}

} // namespace platform
