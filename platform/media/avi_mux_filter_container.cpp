// The multiplexer's IOutputContainer: which container the next file is written in.
#include "platform/media/avi_mux_filter.h"

#include "platform/graph/graph_codes.h"
#include "platform/graph/media_type.h"
#include "platform/media/encoded_stream_info.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <iterator>

namespace platform {
namespace {

// The codec a media type names: its subtype's FOURCC or wave format tag, as the RIFF tables
// know them; none when they do not.
AVCodecID codecOfType(const AM_MEDIA_TYPE &type)
{
    // RGB32 has to be answered by name: its subtype GUID does not begin with a FOURCC, so the RIFF
    // lookup below could not find it.
    if (type.majortype == MEDIATYPE_Video && type.subtype == MEDIASUBTYPE_RGB32)
        return AV_CODEC_ID_RAWVIDEO;
    if (type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_PCM)
        return AV_CODEC_ID_PCM_S16LE;
    // av_codec_get_id walks a null-terminated list of tag tables, hence the trailing nullptr in
    // both arrays.
    const AVCodecTag *const video[] = {avformat_get_riff_video_tags(), nullptr};
    const AVCodecTag *const audio[] = {avformat_get_riff_audio_tags(), nullptr};
    if (type.majortype == MEDIATYPE_Video)
        return av_codec_get_id(video, type.subtype.Data1);
    if (type.majortype == MEDIATYPE_Audio)
        return av_codec_get_id(audio, type.subtype.Data1);
    return AV_CODEC_ID_NONE;
}

} // namespace

bool AviMux::containerTakes(const AM_MEDIA_TYPE &type, IEncodedStreamInfo *peer) const
{
    const OutputContainer container = container_.load(std::memory_order_relaxed);
    if (container == OutputContainer::Avi)
        return true;
    AVCodecID codec = codecOfType(type);
    // The peer's parameters are only a fallback for a subtype the tables do not know; a codec
    // named by the media type wins.
    if (codec == AV_CODEC_ID_NONE && peer != nullptr && peer->codecParameters() != nullptr)
        codec = peer->codecParameters()->codec_id;
    const AVOutputFormat *format = av_guess_format(containerMuxerName(container), nullptr, nullptr);
    // avformat_query_codec returns a negative value when the muxer cannot tell, so comparing with
    // 1 refuses such codecs along with the unsupported ones.
    return codec != AV_CODEC_ID_NONE && format != nullptr &&
           avformat_query_codec(format, codec, FF_COMPLIANCE_NORMAL) == 1;
}

HRESULT AviMux::SetOutputContainer(OutputContainer container)
{
    const auto value = static_cast<std::size_t>(container);
    // The unsigned cast lets one comparison catch both ends: a negative value becomes a huge one
    // and fails here too.
    if (value >= std::size(kOutputContainers))
        return E_INVALIDARG;
    // The state test and the store share one hold of the lock. The value is atomic as well because
    // containerTakes and GetOutputContainer read it without taking the lock.
    std::lock_guard lock(filterLock());
    if (state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    container_.store(container, std::memory_order_relaxed);
    return S_OK;
}

HRESULT AviMux::GetOutputContainer(OutputContainer *container)
{
    if (!container)
        return E_POINTER;
    *container = container_.load(std::memory_order_relaxed);
    return S_OK;
}

} // namespace platform
