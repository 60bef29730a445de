// What the video reader decides about a file before decoding: which stream, its frame rate,
// how many frames it has, and whether its frame size fits a 32-bit surface.
#pragma once

#include "platform/com/hresult.h"
#include "platform/ffmpeg/av_handles.h"

#include <cstdint>
#include <vector>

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

// The real frames of a video stream: how many there are and, where every one carries a time
// stamp, their presentation time stamps in ascending order.
struct VideoFrameScan {
    // Negative when the file could not be scanned.
    int64_t frameCount = -1;
    // Empty when some frame has no presentation time stamp (MPEG program streams leave it out
    // of some packets); then only the count is known.
    std::vector<int64_t> presentationTs;
    // Then the decoding time stamps, ascending, where every frame has one: they still tell
    // whether the rate is constant.
    std::vector<int64_t> decodingTs;
};

// Counts the frames exactly, from the frames themselves and never from a header's count or a
// duration × rate: an AVI's index, without its empty chunks (a B-frame MP4 remuxed into AVI
// has an empty chunk after every frame, a variable-rate AVI one for every frame left out), or
// else the non-empty video packets of a scan of the whole file through a second, private
// demuxer (MPEG program streams and Matroska keep no count, and their duration × rate can be a
// few frames off; MP4 edit lists may drop packets from the presentation).
VideoFrameScan scanVideoFrames(const char *utf8Path, AVFormatContext &format, int streamIndex);

} // namespace platform
