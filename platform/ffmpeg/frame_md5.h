// MD5 checksums of pictures in the form FFmpeg's framemd5 muxer prints them, for tools and
// tests that compare our frames with the ffmpeg command's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Lower-case hexadecimal MD5 of `bytes` bytes at `data`.
std::string md5Hex(const uint8_t *data, size_t bytes);

// MD5 of a picture's rows, top-down, `rowBytes` bytes of each row taken and the padding up to
// `pitchBytes` left out: what `ffmpeg -f framemd5` prints for a packed picture.
std::string pictureMd5Hex(const uint8_t *topRow, int32_t pitchBytes, int rowBytes, int rows);

} // namespace platform
