// Capability checks against the FFmpeg libraries linked in.
#include "platform/ffmpeg/ffmpeg_runtime.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace platform {

bool muxerAcceptsAnyVideoEncoder(const char *muxerName)
{
    if (!muxerName)
        return false;
    const AVOutputFormat *muxer = av_guess_format(muxerName, nullptr, nullptr);
    if (!muxer)
        return false;

    void *iterator = nullptr;
    while (const AVCodec *codec = av_codec_iterate(&iterator)) {
        if (codec->type != AVMEDIA_TYPE_VIDEO || !av_codec_is_encoder(codec))
            continue;
        // 1 yes, 0 no, negative when the muxer cannot tell: only a firm yes counts.
        if (avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) == 1)
            return true;
    }
    return false;
}

bool aviWritingAvailable()
{
    static const bool available = muxerAcceptsAnyVideoEncoder("avi");
    return available;
}

void quietFfmpegLog() { av_log_set_level(AV_LOG_ERROR); }

} // namespace platform
