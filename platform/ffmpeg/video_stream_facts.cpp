// What the video reader decides about a file before decoding: which stream, its frame rate,
// how many frames it has, and whether its frame size fits a 32-bit surface.
#include "platform/ffmpeg/video_stream_facts.h"
#include "platform/ffmpeg/user_media_file.h"

#include "platform/ffmpeg/media_result.h"

#include <algorithm>
#include <climits>
#include <cstring>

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

namespace {

// An AVI index entry's time stamp is the chunk's place in the stream, at the stream's rate;
// chunks without data are frames left out (or, in a B-frame remux, a time slot of half a frame)
// and are not frames. Without B-frames that place is also the frame's presentation time; with
// them (no time stamps at all in the file) only the count is certain. Empty when the index
// does not cover every chunk the header counts (a file cut before its index, whose demuxer
// indexes only what it has read so far).
VideoFrameScan scanAviIndex(AVStream &stream)
{
    VideoFrameScan scan;
    const int entries = avformat_index_get_entries_count(&stream);
    if (entries <= 0 || entries < stream.nb_frames)
        return scan;
    scan.frameCount = 0;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry *entry = avformat_index_get_entry(&stream, i);
        if (entry == nullptr || entry->size <= 0 || (entry->flags & AVINDEX_DISCARD_FRAME) != 0)
            continue;
        ++scan.frameCount;
        scan.presentationTs.push_back(entry->timestamp);
    }
    if (stream.codecpar->video_delay > 0)
        scan.presentationTs.clear();
    return scan;
}

VideoFrameScan scanPackets(const char *utf8Path, int streamIndex)
{
    VideoFrameScan scan;
    AVFormatContext *raw = nullptr;
    if (openUserMediaFile(&raw, utf8Path) < 0)
        return scan;
    InputFormatPtr demuxer(raw);
    // Stream numbers follow the order in which the demuxer meets the streams, the same for a
    // second open of the same file once the header has been analysed the same way.
    if (avformat_find_stream_info(demuxer.get(), nullptr) < 0 ||
        streamIndex >= static_cast<int>(demuxer->nb_streams))
        return scan;
    for (unsigned i = 0; i < demuxer->nb_streams; ++i)
        demuxer->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return scan;
    scan.frameCount = 0;
    bool everyTimeKnown = true;
    bool everyDecodingTimeKnown = true;
    while (av_read_frame(demuxer.get(), packet.get()) >= 0) {
        if (packet->stream_index == streamIndex && packet->size > 0 &&
            (packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
            ++scan.frameCount;
            everyTimeKnown = everyTimeKnown && packet->pts != AV_NOPTS_VALUE;
            everyDecodingTimeKnown = everyDecodingTimeKnown && packet->dts != AV_NOPTS_VALUE;
            if (everyTimeKnown)
                scan.presentationTs.push_back(packet->pts);
            if (everyDecodingTimeKnown)
                scan.decodingTs.push_back(packet->dts);
        }
        av_packet_unref(packet.get());
    }
    if (!everyTimeKnown)
        scan.presentationTs.clear();
    if (everyTimeKnown || !everyDecodingTimeKnown)
        scan.decodingTs.clear();
    return scan;
}

} // namespace

VideoFrameScan scanVideoFrames(const char *utf8Path, AVFormatContext &format, int streamIndex)
{
    AVStream &stream = *format.streams[streamIndex];
    VideoFrameScan scan;
    if (format.iformat != nullptr && std::strcmp(format.iformat->name, "avi") == 0)
        scan = scanAviIndex(stream);
    if (scan.frameCount < 0)
        scan = scanPackets(utf8Path, streamIndex);
    std::sort(scan.presentationTs.begin(), scan.presentationTs.end());
    std::sort(scan.decodingTs.begin(), scan.decodingTs.end());
    return scan;
}

} // namespace platform
