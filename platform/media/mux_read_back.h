// Reading a file back while it is being written: what the MP4 muxer needs to move its index to
// the front of the file at the end (movflags=+faststart), on the file writer's byte stream.
#pragma once

#include "platform/graph/mux_interfaces.h"

#include <cstdint>

struct AVFormatContext;

namespace platform {

// An AVIOContext seek on `sink` from `position` (SEEK_SET, SEEK_CUR, SEEK_END, AVSEEK_SIZE, with
// or without AVSEEK_FORCE): the new position, which `position` takes, or the file's size for
// AVSEEK_SIZE; a negative AVERROR when the sink fails or the place is before the start.
int64_t seekOnSink(IByteStreamSink &sink, std::int64_t &position, int64_t offset, int whence);

// Gives `format` an io_open that opens, for reading only, an I/O context of its own position
// on `sink`, and the io_close2 that frees it. The format context must not outlive the sink
// (the multiplexer's muxer holds both and drops the context first). Any other opening (a
// second file, writing) is refused with EPERM.
void enableReadBack(AVFormatContext &format, IByteStreamSink *sink);

} // namespace platform
