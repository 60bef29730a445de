// The sample size an AVI stream header declares for a stream, and the sound an AVI copies.
#include "platform/media/avi_stream_header.h"

namespace platform {

// Two values the avi muxer needs for a sound stream are worked out here from its codec parameters
// alone, and a third test says which codec may be copied. No state is kept. Parameters of other
// media types pass through unchanged.
int aviBlockAlign(const AVCodecParameters &parameters)
{
    if (parameters.codec_type != AVMEDIA_TYPE_AUDIO)
        return parameters.block_align;
    switch (parameters.codec_id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
    case AV_CODEC_ID_DTS:
    case AV_CODEC_ID_VORBIS:
        return 0;
    default:
        return parameters.block_align;
    }
}

int64_t aviBitRate(const AVCodecParameters &parameters)
{
    if (parameters.codec_type != AVMEDIA_TYPE_AUDIO || parameters.bit_rate > 0 ||
        parameters.block_align <= 0 || parameters.frame_size <= 0 || parameters.sample_rate <= 0)
        return parameters.bit_rate;
    // Blocks of 1024 bytes holding 2048 samples at 44100 Hz give 1024 × 8 × 44100 / 2048 = 176400
    // bits a second. The 64-bit start keeps the product from overflowing.
    return int64_t{parameters.block_align} * 8 * parameters.sample_rate / parameters.frame_size;
}

bool aviCopyKeepsSoundReadable(AVCodecID codec) { return codec != AV_CODEC_ID_VORBIS; }

} // namespace platform
