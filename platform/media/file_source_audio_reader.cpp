// FileAudioReader: the sound stream's packets re-timed to the file's origin, or its samples
// decoded and converted to interleaved 16-bit PCM with libswresample.
#include "platform/media/file_source_audio_reader.h"
#include "platform/ffmpeg/user_media_file.h"

#include <algorithm>

#include "platform/ffmpeg/av_result.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/ffmpeg/video_stream_facts.h"
#include "platform/media/avi_stream_header.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace platform {
namespace {

// Reads one sound stream of a file and yields it either as packets with repaired timestamps or as
// 16-bit PCM, both counted from the origin that open works out. open chooses the stream, finds out
// which of the two forms is possible and measures origin and length; these results survive rewind,
// which reopens only the demuxer. readPacket and decodeMore both draw on nextStreamPacket and so
// share one read position: a run should use one of them, with rewind before changing over. The
// decoder and the resampler are created when decoding first needs them.
constexpr AVRational kHns = {1, 10000000};
// Damaged frames are skipped, as FFmpeg's tools do; this many in a row is a broken stream.
constexpr int kMaxConsecutiveDecodeErrors = 64;

// Whether the stream can go into an AVI unchanged.
bool aviTakes(AVCodecID codec)
{
    const AVOutputFormat *avi = av_guess_format("avi", nullptr, nullptr);
    // The query can also answer with a negative value for unknown, so only an exact 1 counts as
    // yes.
    return avi && avformat_query_codec(avi, codec, FF_COMPLIANCE_NORMAL) == 1 &&
           aviCopyKeepsSoundReadable(codec);
}

} // namespace

const AVCodecParameters *FileAudioReader::streamParameters() const
{
    // The pointer belongs to the open demuxer, so it must not be kept across rewind; the
    // parameters in pcm_ do outlast it.
    return format_->streams[streamIndex_]->codecpar;
}

AVRational FileAudioReader::streamTimeBase() const { return format_->streams[streamIndex_]->time_base; }

int FileAudioReader::sampleRate() const { return pcm_->sample_rate; }

int FileAudioReader::channels() const { return pcm_->ch_layout.nb_channels; }

HRESULT FileAudioReader::open(const std::string &utf8Path)
{
    path_ = utf8Path;
    HRESULT hr = openInput();
    if (FAILED(hr))
        return hr;
    const AVStream &st = *format_->streams[streamIndex_];
    const AVCodecParameters &par = *st.codecpar;
    passThrough_ = aviTakes(par.codec_id);

    pcm_.reset(avcodec_parameters_alloc());
    if (!pcm_)
        return E_OUTOFMEMORY;
    pcm_->codec_type = AVMEDIA_TYPE_AUDIO;
    pcm_->codec_id = AV_CODEC_ID_PCM_S16LE;
    pcm_->format = AV_SAMPLE_FMT_S16;
    pcm_->sample_rate = par.sample_rate;
    av_channel_layout_default(&pcm_->ch_layout, par.ch_layout.nb_channels);
    pcm_->block_align = par.ch_layout.nb_channels * 2;
    pcm_->bits_per_coded_sample = 16;
    // For 48000 Hz stereo this is 48000 * 4 * 8 = 1536000 bits a second.
    pcm_->bit_rate = static_cast<int64_t>(par.sample_rate) * pcm_->block_align * 8;
    // The rate and channel checks come first, so a decoder is tried only for a stream the PCM
    // format can describe. Opening it here is just a trial.
    decodable_ = par.sample_rate > 0 && par.ch_layout.nb_channels > 0 && par.ch_layout.nb_channels <= 8 &&
                 SUCCEEDED(openDecoder());
    // The trial decoder is dropped, so a packet run holds none; decodeMore opens its own.
    decoder_.reset();
    if (!passThrough_ && !decodable_)
        return MS_E_NOSTREAM;

    // Time 0 of the whole source is where its pictures start.
    const int video = findVideoStream(*format_);
    // AVRational{1, AV_TIME_BASE} below rather than AV_TIME_BASE_Q, a C compound literal that
    // clang's pedantic C++ warns about.
    if (video >= 0 && format_->streams[video]->start_time != AV_NOPTS_VALUE) {
        const AVStream &pictures = *format_->streams[video];
        // Pictures starting at 126000 in a 1/90000 time base, which is 1.4 s, put the origin at
        // 67200 for sound in 1/48000.
        originTs_ = av_rescale_q(pictures.start_time, pictures.time_base, st.time_base);
        // One picture's time is the allowance for early packets: at 25 frames a second it is 1920
        // units of 1/48000. Without a known rate it stays 0.
        const AVRational rate = av_guess_frame_rate(format_.get(), format_->streams[video], nullptr);
        if (rate.num > 0 && rate.den > 0)
            keptBeforeOriginTs_ = av_rescale_q(1, av_inv_q(rate), st.time_base);
    } else if (st.start_time != AV_NOPTS_VALUE)
        originTs_ = st.start_time;
    else if (format_->start_time != AV_NOPTS_VALUE)
        originTs_ = av_rescale_q(format_->start_time, AVRational{1, AV_TIME_BASE}, st.time_base);
    int64_t endHns = 0;
    if (st.duration != AV_NOPTS_VALUE && st.duration > 0) {
        const int64_t start = st.start_time != AV_NOPTS_VALUE ? st.start_time : originTs_;
        // Measured from the origin, not from the stream's own start: 10 s of sound that begins 0.5
        // s after the pictures gives 10.5 s.
        endHns = av_rescale_q(start + st.duration - originTs_, st.time_base, kHns);
    } else if (format_->duration > 0) {
        endHns = av_rescale_q(format_->duration, AVRational{1, AV_TIME_BASE}, kHns);
    }
    // Sound that ends before the origin would give a negative length, which becomes 0.
    durationHns_ = std::max<int64_t>(endHns, 0);
    return S_OK;
}

HRESULT FileAudioReader::openInput()
{
    // The old demuxer is released first, and with it whatever streamParameters returned earlier.
    format_.reset();
    AVFormatContext *raw = nullptr;
    int err = openUserMediaFile(&raw, path_);
    if (err < 0)
        return hresultFromAvError(err, VFW_E_UNKNOWN_FILE_TYPE);
    format_.reset(raw);
    err = avformat_find_stream_info(format_.get(), nullptr);
    if (err < 0)
        return hresultFromAvError(err, VFW_E_INVALID_FILE_FORMAT);
    streamIndex_ = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (streamIndex_ < 0)
        return MS_E_NOSTREAM;
    // The other streams are discarded only after probing, because open still needs the video
    // stream's start time and frame rate.
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex_)
            format_->streams[i]->discard = AVDISCARD_ALL;
    return S_OK;
}

HRESULT FileAudioReader::openDecoder()
{
    const AVStream &st = *format_->streams[streamIndex_];
    const AVCodec *codec = avcodec_find_decoder(st.codecpar->codec_id);
    if (!codec)
        return VFW_E_UNSUPPORTED_STREAM;
    // The frame and packet are made anew along with the decoder, and all three are checked
    // together.
    decoder_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!decoder_ || !frame_ || !packet_)
        return E_OUTOFMEMORY;
    int err = avcodec_parameters_to_context(decoder_.get(), st.codecpar);
    if (err >= 0) {
        // Tells the decoder the unit of the packet timestamps it is given.
        decoder_->pkt_timebase = st.time_base;
        err = avcodec_open2(decoder_.get(), codec, nullptr);
    }
    if (err < 0) {
        decoder_.reset();
        return hresultFromAvError(err, VFW_E_UNSUPPORTED_STREAM);
    }
    resampler_.reset();
    draining_ = false;
    return S_OK;
}

HRESULT FileAudioReader::rewind()
{
    // A fresh demuxer is exact for every container; seeking back is not (MPEG streams land on
    // a later packet, an AVI must not be byte-seeked).
    decoder_.reset();
    resampler_.reset();
    // Left at the old value, it would make readPacket push the times of the new run past the end
    // of the last one.
    lastDts_ = INT64_MIN;
    draining_ = false;
    flushed_ = false;
    started_ = false;
    // The origin and the length are not touched here; they were measured by open and hold for the
    // same file.
    nextSample_ = 0;
    return openInput();
}

HRESULT FileAudioReader::nextStreamPacket(AVPacket &packet)
{
    for (;;) {
        const int err = av_read_frame(format_.get(), &packet);
        // Damaged or cut-off data ends the stream where it breaks, as in FFmpeg's tools.
        if (err == AVERROR_EOF || err == AVERROR_INVALIDDATA)
            return S_FALSE;
        if (err < 0)
            return hresultFromAvError(err, VFW_E_INVALID_FILE_FORMAT);
        // The check is still needed despite the discard settings, since some containers reveal
        // further streams while being read.
        if (packet.stream_index == streamIndex_)
            return S_OK;
        av_packet_unref(&packet);
    }
}

HRESULT FileAudioReader::readPacket(AVPacket &packet)
{
    for (;;) {
        const HRESULT hr = nextStreamPacket(packet);
        if (hr != S_OK)
            return hr;
        // Either timestamp stands in for a missing one. If both are missing, the packet is placed
        // one unit after the last dts, or at 0 when it is the first.
        int64_t pts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        int64_t dts = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
        if (pts == AV_NOPTS_VALUE) {
            pts = dts = lastDts_ == INT64_MIN ? 0 : lastDts_ + 1;
        } else {
            pts -= originTs_;
            dts -= originTs_;
        }
        const int64_t duration = std::max<int64_t>(packet.duration, 0);
        // Packets that end less than a frame before the origin stay: an encoder's priming (AAC's
        // first packet, the first WMA packet, which end where the pictures start) is part of the
        // stream a copy must keep whole, and a decoder needs it to start right. Older sound goes:
        // an AVI starts every stream at 0, so it would play late against the pictures.
        const int64_t end = duration > 0 ? pts + duration : pts + 1;
        if (end < -keptBeforeOriginTs_) {
            av_packet_unref(&packet);
            continue;
        }
        // The order matters: dts is first brought down to pts, then raised above the last one, and
        // pts is lifted last so that it does not fall below dts. After a last dts of 100, a packet
        // with both times at 98 leaves with 101 and 101.
        dts = std::min(dts, pts);
        if (lastDts_ != INT64_MIN && dts <= lastDts_)
            dts = lastDts_ + 1;
        pts = std::max(pts, dts);
        lastDts_ = dts;
        packet.pts = pts;
        packet.dts = dts;
        packet.duration = duration;
        return S_OK;
    }
}

HRESULT FileAudioReader::decodeMore(std::vector<uint8_t> &pcm, int64_t *firstSample)
{
    if (!decoder_) {
        const HRESULT hr = openDecoder();
        if (FAILED(hr))
            return hr;
    }
    const std::size_t before = pcm.size();
    int decodeErrors = 0;
    // Frames are taken out first, and a packet is fed in only when the decoder asks for more. The
    // loop goes on until samples have been appended, since a frame lying wholly before the origin
    // adds none.
    for (;;) {
        const int err = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (err == 0) {
            const HRESULT hr = appendFrame(*frame_, pcm, firstSample);
            // Released before the result is checked, so the frame's buffers are freed on failure
            // too.
            av_frame_unref(frame_.get());
            if (FAILED(hr))
                return hr;
            // A good frame clears the count, so only an unbroken run of errors within one call
            // ends the stream: 64 are passed over and the next one fails. Receiving and sending
            // errors share the count.
            decodeErrors = 0;
            if (pcm.size() > before)
                return S_OK;
            continue;
        }
        if (err == AVERROR_EOF) {
            if (resampler_ && !flushed_) {
                // A rate conversion holds back a few samples until told the input has ended.
                flushed_ = true;
                const HRESULT hr = convert(nullptr, 0, pcm, firstSample);
                if (FAILED(hr))
                    return hr;
            }
            // Samples released by the flush are reported as a normal success; the next call then
            // finds nothing and returns S_FALSE.
            return pcm.size() > before ? S_OK : S_FALSE;
        }
        if (err != AVERROR(EAGAIN)) {
            if (++decodeErrors > kMaxConsecutiveDecodeErrors)
                return hresultFromAvError(err, VFW_E_INVALID_FILE_FORMAT);
            continue;
        }
        if (draining_)
            return S_FALSE;
        const HRESULT hr = nextStreamPacket(*packet_);
        if (FAILED(hr))
            return hr;
        if (hr == S_FALSE) {
            draining_ = true;
            // A null packet starts draining: the decoder gives up the frames it still holds and
            // then reports the end.
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent < 0 && sent != AVERROR(EAGAIN) && ++decodeErrors > kMaxConsecutiveDecodeErrors)
            return hresultFromAvError(sent, VFW_E_INVALID_FILE_FORMAT);
    }
}

HRESULT FileAudioReader::appendFrame(AVFrame &frame, std::vector<uint8_t> &pcm, int64_t *firstSample)
{
    const int rate = sampleRate();
    if (!resampler_) {
        // Made from the first frame: some decoders tell their real layout and format only there.
        SwrContext *raw = nullptr;
        int err =
            swr_alloc_set_opts2(&raw, &pcm_->ch_layout, AV_SAMPLE_FMT_S16, rate, &frame.ch_layout,
                                static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        // Ownership is taken before the error check, so the context is released on the failure
        // path as well.
        resampler_.reset(raw);
        if (err >= 0)
            err = swr_init(resampler_.get());
        if (err < 0) {
            resampler_.reset();
            return hresultFromAvError(err, VFW_E_UNSUPPORTED_STREAM);
        }
    }
    int64_t skip = 0;
    // Until a sample has been kept, each frame works out its start from its own timestamp; after
    // that, samples are numbered by count alone.
    if (!started_) {
        const int64_t ts = frame.best_effort_timestamp;
        int64_t start =
            ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts - originTs_, streamTimeBase(), AVRational{1, rate});
        if (start < 0) {
            // A frame of 1024 samples starting at -600 skips 600 and keeps 424, numbered from 0.
            skip = -start;
            start = 0;
        }
        nextSample_ = start;
    }
    return convert(const_cast<const uint8_t **>(frame.extended_data), frame.nb_samples, pcm, firstSample,
                   skip);
}

HRESULT FileAudioReader::convert(const uint8_t **input, int samples, std::vector<uint8_t> &pcm,
                                 int64_t *firstSample, int64_t skip)
{
    // An upper bound that includes samples held inside the resampler, so the output buffer is
    // large enough for the flush too.
    const int capacity = swr_get_out_samples(resampler_.get(), samples);
    if (capacity <= 0)
        return S_OK;
    const std::size_t frameBytes = static_cast<std::size_t>(channels()) * 2;
    std::vector<uint8_t> converted(static_cast<std::size_t>(capacity) * frameBytes);
    uint8_t *out = converted.data();
    // Interleaved output has a single plane, so one pointer is enough.
    const int got = swr_convert(resampler_.get(), &out, capacity, input, samples);
    if (got < 0)
        return hresultFromAvError(got, E_FAIL);
    const int64_t keep = got - skip;
    // Nothing is left when the whole frame lies before the origin. started_ then stays false, and
    // the next frame computes its own skip.
    if (keep <= 0)
        return S_OK;
    // With samples already waiting in pcm, the caller knows their start, so the number is left
    // alone. It must be read before nextSample_ advances below.
    if (pcm.empty() && firstSample)
        *firstSample = nextSample_;
    const auto from =
        converted.begin() + static_cast<std::ptrdiff_t>(skip * static_cast<int64_t>(frameBytes));
    pcm.insert(pcm.end(), from, from + static_cast<std::ptrdiff_t>(keep * static_cast<int64_t>(frameBytes)));
    nextSample_ += keep;
    started_ = true;
    return S_OK;
}

} // namespace platform
