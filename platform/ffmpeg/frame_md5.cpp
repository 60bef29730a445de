// MD5 checksums of pictures in the form FFmpeg's framemd5 muxer prints them.
#include "platform/ffmpeg/frame_md5.h"

#include "platform/ffmpeg/av_handles.h"

extern "C" {
#include <libavutil/md5.h>
}

namespace platform {

namespace {

// High four bits first, so the byte 0x3a becomes "3a".
std::string toHex(const uint8_t (&digest)[16])
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex(32, '0');
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return hex;
}

} // namespace

std::string md5Hex(const uint8_t *data, size_t bytes)
{
    uint8_t digest[16];
    av_md5_sum(digest, data, bytes);
    return toHex(digest);
}

// Feeding the rows one by one gives the same digest as one contiguous block without padding. The
// offset is computed in ptrdiff_t, so tall pictures do not overflow int and a negative pitch steps
// backwards through memory. The result is empty when the MD5 context cannot be allocated.
std::string pictureMd5Hex(const uint8_t *topRow, int32_t pitchBytes, int rowBytes, int rows)
{
    AvBufferPtr<AVMD5> md5(av_md5_alloc());
    if (!md5)
        return {};
    av_md5_init(md5.get());
    for (int y = 0; y < rows; ++y)
        av_md5_update(md5.get(), topRow + static_cast<ptrdiff_t>(y) * pitchBytes,
                      static_cast<size_t>(rowBytes));
    uint8_t digest[16];
    av_md5_final(md5.get(), digest);
    return toHex(digest);
}

} // namespace platform
