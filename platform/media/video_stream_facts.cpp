// What the video reader decides about a file before decoding: which stream, its frame rate,
// how many frames it has, and whether its frame size fits a 32-bit surface.
#include "platform/media/video_stream_facts.h"
#include "platform/media/user_media_file.h"

#include "platform/media/media_result.h"

#include <climits>

namespace platform {

HRESULT checkFrameSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return VFW_E_INVALID_FILE_FORMAT;
    if (width > kMaxFrameSide || height > kMaxFrameSide)
        return DDERR_TOOBIGSIZE;
    // The buffer's rows are padded to 64 bytes; its whole size must stay addressable by the
    // 32-bit pitch arithmetic of the callers.
    const int64_t pitch = (static_cast<int64_t>(width) * 4 + 63) / 64 * 64;
    if (pitch * height > INT32_MAX)
        return DDERR_TOOBIGSIZE;
    return S_OK;
}

int findVideoStream(AVFormatContext &format)
{
    const int best = av_find_best_stream(&format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best >= 0 && (format.streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
        return best;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream *st = format.streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

AVRational videoFrameRate(AVFormatContext &format, AVStream &stream)
{
    // The codec context's frame rate stays 0 after avcodec_parameters_to_context; the stream
    // and the demuxer's guess are what know it.
    AVRational rate = av_guess_frame_rate(&format, &stream, nullptr);
    if (rate.num > 0 && rate.den > 0)
        return rate;
    rate = stream.avg_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        return rate;
    return AVRational{0, 1};
}

int64_t countVideoFrames(const char *utf8Path, AVFormatContext &format, int streamIndex)
{
    const AVStream *stream = format.streams[streamIndex];
    if (stream->nb_frames > 0)
        return stream->nb_frames;

    AVFormatContext *raw = nullptr;
    if (openUserMediaFile(&raw, utf8Path) < 0)
        return -1;
    InputFormatPtr scan(raw);
    // Stream numbers follow the order in which the demuxer meets the streams, the same for a
    // second open of the same file once the header has been analysed the same way.
    if (avformat_find_stream_info(scan.get(), nullptr) < 0 ||
        streamIndex >= static_cast<int>(scan->nb_streams))
        return -1;
    for (unsigned i = 0; i < scan->nb_streams; ++i)
        scan->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return -1;
    int64_t count = 0;
    while (av_read_frame(scan.get(), packet.get()) >= 0) {
        if (packet->stream_index == streamIndex && packet->size > 0)
            ++count;
        av_packet_unref(packet.get());
    }
    return count;
}

} // namespace platform
