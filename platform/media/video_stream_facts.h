// What the video reader decides about a file before decoding: which stream, its frame rate,
// how many frames it has, and whether its frame size fits a 32-bit surface.
#pragma once

#include "platform/com/hresult.h"
#include "platform/media/av_handles.h"

#include <cstdint>

namespace platform {

// Largest width or height the reader accepts; also width × height × 4 must fit an int32.
inline constexpr int kMaxFrameSide = 16384;

// S_OK for a size a 32-bit surface can hold; VFW_E_INVALID_FILE_FORMAT for an empty size,
// DDERR_TOOBIGSIZE beyond kMaxFrameSide or when a row-aligned buffer would overflow int32.
HRESULT checkFrameSize(int width, int height);

// Index of the file's main video stream (cover pictures of sound files do not count), or -1.
int findVideoStream(AVFormatContext &format);

// The stream's nominal frame rate; {0, 1} when the file does not tell one.
AVRational videoFrameRate(AVFormatContext &format, AVStream &stream);

// Number of frames, exactly: the container's own count where it keeps one (AVI, MP4), else the
// video packets counted in a scan of the whole file through a second, private demuxer (MPEG
// program streams and Matroska keep none, and their duration × rate can be a few frames off).
// Returns a negative number when the scan cannot open the file again.
int64_t countVideoFrames(const char *utf8Path, AVFormatContext &format, int streamIndex);

} // namespace platform
