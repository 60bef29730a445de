// Demuxing and decoding of a file's video stream: packets in, frames out in presentation
// order, seeks to a time stamp and rewinds to the first frame.
#include "platform/ffmpeg/video_decoder.h"
#include "platform/ffmpeg/user_media_file.h"

#include "platform/ffmpeg/av_result.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/ffmpeg/video_stream_facts.h"

namespace platform {

namespace {
// A decoder that reports errors without asking for input is stuck; beyond this many in a
// row the stream counts as broken instead of looping for ever.
constexpr int kMaxConsecutiveDecodeErrors = 64;
} // namespace

HRESULT VideoDecoder::open(const char *utf8Path, int decoderThreads)
{
    close();
    if (utf8Path == nullptr)
        return E_POINTER;
    path_ = utf8Path;
    decoderThreads_ = decoderThreads > 0 ? decoderThreads : 1;
    const HRESULT hr = openInput();
    if (FAILED(hr))
        close();
    return hr;
}

void VideoDecoder::close()
{
    codec_.reset();
    format_.reset();
    packet_.reset();
    streamIndex_ = -1;
    draining_ = false;
    drainedResult_ = S_OK;
}

HRESULT VideoDecoder::openInput()
{
    codec_.reset();
    format_.reset();

    AVFormatContext *raw = nullptr;
    int err = openUserMediaFile(&raw, path_);
    if (err < 0)
        return hresultFromAvError(err, VFW_E_UNKNOWN_FILE_TYPE);
    format_.reset(raw);

    err = avformat_find_stream_info(format_.get(), nullptr);
    if (err < 0)
        return hresultFromAvError(err, VFW_E_INVALID_FILE_FORMAT);

    streamIndex_ = findVideoStream(*format_);
    if (streamIndex_ < 0)
        return MS_E_NOSTREAM;
    AVStream &st = stream();
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (static_cast<int>(i) != streamIndex_)
            format_->streams[i]->discard = AVDISCARD_ALL;
    }

    // Refuse an absurd declared size before the decoder allocates for it; an unknown size
    // (0) is checked again on the first decoded frame.
    if (st.codecpar->width > 0 && st.codecpar->height > 0) {
        const HRESULT sizeCheck = checkFrameSize(st.codecpar->width, st.codecpar->height);
        if (FAILED(sizeCheck))
            return sizeCheck;
    }

    const AVCodec *decoder = avcodec_find_decoder(st.codecpar->codec_id);
    if (decoder == nullptr)
        return VFW_E_UNSUPPORTED_STREAM;
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_)
        return E_OUTOFMEMORY;
    err = avcodec_parameters_to_context(codec_.get(), st.codecpar);
    if (err < 0)
        return hresultFromAvError(err, VFW_E_UNSUPPORTED_STREAM);
    codec_->pkt_timebase = st.time_base;
    codec_->thread_count = decoderThreads_;
    err = avcodec_open2(codec_.get(), decoder, nullptr);
    if (err < 0) {
        codec_.reset();
        return hresultFromAvError(err, VFW_E_UNSUPPORTED_STREAM);
    }

    if (!packet_) {
        packet_.reset(av_packet_alloc());
        if (!packet_) {
            codec_.reset();
            return E_OUTOFMEMORY;
        }
    }
    // The same choice FFmpeg's players make: formats whose time stamps may be discontinuous
    // are reliably rewound by byte position only.
    byteRewind_ = (format_->iformat->flags & AVFMT_TS_DISCONT) != 0;
    draining_ = false;
    drainedResult_ = S_OK;
    return S_OK;
}

HRESULT VideoDecoder::receive(AVFrame &frame)
{
    if (!codec_)
        return E_UNEXPECTED;
    int decodeErrors = 0;
    for (;;) {
        int err = avcodec_receive_frame(codec_.get(), &frame);
        if (err == 0)
            return S_OK;
        if (err == AVERROR_EOF)
            return draining_ ? drainedResult_ : MS_S_ENDOFSTREAM;
        if (err != AVERROR(EAGAIN)) {
            // A damaged picture: FFmpeg's tools skip it and go on, and so do we.
            if (++decodeErrors > kMaxConsecutiveDecodeErrors)
                return hresultFromAvError(err, VFW_E_INVALID_FILE_FORMAT);
            continue;
        }
        if (draining_)
            return drainedResult_;

        err = av_read_frame(format_.get(), packet_.get());
        if (err == AVERROR(EAGAIN))
            continue;
        if (err < 0) {
            // Cut-off and damaged files end where their readable data ends; anything else is
            // a real failure, reported once the frames already decoded have come out.
            drainedResult_ = (err == AVERROR_EOF || err == AVERROR_INVALIDDATA)
                                 ? MS_S_ENDOFSTREAM
                                 : hresultFromAvError(err, E_FAIL);
            draining_ = true;
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == streamIndex_) {
            err = avcodec_send_packet(codec_.get(), packet_.get());
            if (err == AVERROR(ENOMEM)) {
                av_packet_unref(packet_.get());
                return E_OUTOFMEMORY;
            }
            // Any other refusal is a damaged packet, dropped like the ffmpeg command does.
        }
        av_packet_unref(packet_.get());
    }
}

void VideoDecoder::restartDecoding()
{
    avcodec_flush_buffers(codec_.get());
    draining_ = false;
    drainedResult_ = S_OK;
}

HRESULT VideoDecoder::seekBackwardTo(int64_t ts)
{
    if (!codec_)
        return E_UNEXPECTED;
    const int err = av_seek_frame(format_.get(), streamIndex_, ts, AVSEEK_FLAG_BACKWARD);
    if (err < 0)
        return hresultFromAvError(err, E_FAIL);
    restartDecoding();
    return S_OK;
}

HRESULT VideoDecoder::rewind()
{
    if (!codec_)
        return E_UNEXPECTED;
    int err = 0;
    if (byteRewind_) {
        err = av_seek_frame(format_.get(), -1, 0, AVSEEK_FLAG_BYTE);
    } else {
        const AVStream &st = stream();
        const int64_t start = st.start_time != AV_NOPTS_VALUE ? st.start_time : 0;
        err = av_seek_frame(format_.get(), streamIndex_, start, AVSEEK_FLAG_BACKWARD);
    }
    if (err < 0)
        return reopen();
    restartDecoding();
    return S_OK;
}

HRESULT VideoDecoder::reopen()
{
    if (path_.empty())
        return E_UNEXPECTED;
    const HRESULT hr = openInput();
    if (FAILED(hr))
        close();
    return hr;
}

} // namespace platform
