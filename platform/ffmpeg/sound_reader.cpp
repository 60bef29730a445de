// SoundReader: demuxing, decoding and resampling of a file's sound into fixed-size blocks of
// interleaved 16-bit PCM.
#include "platform/ffmpeg/sound_reader.h"
#include "platform/ffmpeg/user_media_file.h"

#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/av_result.h"
#include "platform/ffmpeg/media_result.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Damaged packets are skipped, as FFmpeg's tools do; this many in a row is a broken stream,
// which ends where the damage began.
constexpr int kMaxConsecutiveDecodeErrors = 64;
constexpr int kMaxSampleRate = 384000;
constexpr int kMaxChannels = 8;
// A decoded frame is converted in pieces of at most about this many output sample frames (1 MiB
// at 8 channels): a frame at a low rate, a few Hz as a damaged header may say, is hours of sound
// at the rate asked for, and converted whole it would take gigabytes at once.
constexpr std::int64_t kMaxConvertedFrames = 1 << 16;

} // namespace

struct SoundReader::Decoding {
    InputFormatPtr format;
    int stream = -1;
    CodecContextPtr decoder;
    SwrContextPtr resampler;
    FramePtr frame;
    PacketPtr packet;
    int outRate = 0;
    AVChannelLayout outLayout{};
    // The input the resampler was made for; a frame that differs makes a new one.
    int inFormat = -1;
    int inRate = 0;
    AVChannelLayout inLayout{};

    // Converted bytes not yet handed out, from `pendingAt` on.
    std::vector<std::uint8_t> pending;
    std::size_t pendingAt = 0;
    bool inputEnded = false; // the demuxer is done and the decoder has been told to drain
    bool draining = false;   // the decoder is done; what the resampler holds comes out piece by piece
    bool finished = false;   // nothing more will come
    int decodeErrors = 0;
    // `frame` holds a decoded frame whose samples from `frameAt` on are still to be converted;
    // when it needs a new resampler, the old one is drained first.
    bool frameHeld = false;
    bool frameNeedsResampler = false;
    int frameAt = 0;
    std::vector<const std::uint8_t *> framePlanes;

    ~Decoding()
    {
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&inLayout);
    }

    std::size_t pendingBytes() const { return pending.size() - pendingAt; }
    int outFrameBytes() const { return outLayout.nb_channels * 2; }

    HRESULT openInput(const std::string &path);
    HRESULT openDecoder();
    HRESULT makeResampler(const AVFrame &from);
    HRESULT convert(const std::uint8_t **input, int samples, bool *more = nullptr);
    HRESULT convertHeldFrame();
    HRESULT produceMore();
    void endInput();
};

HRESULT SoundReader::Decoding::openInput(const std::string &path)
{
    AVFormatContext *raw = nullptr;
    int err = openUserMediaFile(&raw, path);
    if (err < 0)
        return hresultFromAvError(err, VFW_E_UNKNOWN_FILE_TYPE);
    format.reset(raw);
    err = avformat_find_stream_info(format.get(), nullptr);
    if (err < 0)
        return hresultFromAvError(err, VFW_E_INVALID_FILE_FORMAT);
    stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0)
        return MS_E_NOSTREAM;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != stream)
            format->streams[i]->discard = AVDISCARD_ALL;
    return S_OK;
}

HRESULT SoundReader::Decoding::openDecoder()
{
    const AVStream &st = *format->streams[stream];
    const AVCodec *codec = avcodec_find_decoder(st.codecpar->codec_id);
    // A rate beyond what any output may have is a damaged header: swresample would spend minutes
    // building a filter bank for the absurd ratio.
    if (codec == nullptr || st.codecpar->sample_rate <= 0 || st.codecpar->sample_rate > kMaxSampleRate ||
        st.codecpar->ch_layout.nb_channels <= 0)
        return VFW_E_UNSUPPORTED_STREAM;
    decoder.reset(avcodec_alloc_context3(codec));
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!decoder || !frame || !packet)
        return E_OUTOFMEMORY;
    int err = avcodec_parameters_to_context(decoder.get(), st.codecpar);
    if (err >= 0) {
        decoder->pkt_timebase = st.time_base;
        err = avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (err < 0)
        return hresultFromAvError(err, VFW_E_UNSUPPORTED_STREAM);
    return S_OK;
}

HRESULT SoundReader::Decoding::makeResampler(const AVFrame &from)
{
    // The same limit as the stream's own rate at open, for a frame that changes it. Without a
    // resampler the next frame tries again rather than going through one made for other input.
    if (from.sample_rate <= 0 || from.sample_rate > kMaxSampleRate) {
        resampler.reset();
        return VFW_E_UNSUPPORTED_STREAM;
    }
    av_channel_layout_uninit(&inLayout);
    // Raw PCM often comes without a channel order; take the usual one for its count.
    if (from.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || from.ch_layout.nb_channels <= 0) {
        const int count =
            from.ch_layout.nb_channels > 0 ? from.ch_layout.nb_channels : decoder->ch_layout.nb_channels;
        av_channel_layout_default(&inLayout, count);
    } else if (av_channel_layout_copy(&inLayout, &from.ch_layout) < 0) {
        return E_OUTOFMEMORY;
    }
    inFormat = from.format;
    inRate = from.sample_rate;
    SwrContext *raw = nullptr;
    int err = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, outRate, &inLayout,
                                  static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr);
    resampler.reset(raw);
    if (err >= 0)
        err = swr_init(resampler.get());
    if (err < 0) {
        resampler.reset();
        return hresultFromAvError(err, VFW_E_UNSUPPORTED_STREAM);
    }
    return S_OK;
}

// Converts `samples` input samples and appends at most about one piece of output to the pending
// bytes; null input drains what the resampler still holds, one piece a call, and `*more` says
// whether it may hold more. swr_get_out_samples counts all the input it holds as if it came out
// at once: at a ratio of thousands that is far more than the new input's share.
HRESULT SoundReader::Decoding::convert(const std::uint8_t **input, int samples, bool *more)
{
    if (more)
        *more = false;
    if (!resampler)
        return S_OK;
    const int bound = swr_get_out_samples(resampler.get(), samples);
    if (bound < 0)
        return hresultFromAvError(bound, E_FAIL);
    const int room = static_cast<int>(
        std::min<std::int64_t>(bound, std::int64_t{samples} * outRate / inRate + kMaxConvertedFrames));
    if (pendingAt > 0 && pendingAt >= pending.size() / 2) {
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingAt));
        pendingAt = 0;
    }
    const std::size_t at = pending.size();
    pending.resize(at + static_cast<std::size_t>(room) * outFrameBytes());
    std::uint8_t *out = pending.data() + at;
    const int converted = swr_convert(resampler.get(), &out, room, input, samples);
    if (converted < 0) {
        pending.resize(at);
        return hresultFromAvError(converted, E_FAIL);
    }
    pending.resize(at + static_cast<std::size_t>(converted) * outFrameBytes());
    if (more)
        *more = converted > 0 && converted == room;
    return S_OK;
}

void SoundReader::Decoding::endInput()
{
    inputEnded = true;
    avcodec_send_packet(decoder.get(), nullptr);
}

// Converts the next piece of the held frame, and lets the frame go once it is all converted.
HRESULT SoundReader::Decoding::convertHeldFrame()
{
    if (frameNeedsResampler) {
        // What the old resampler still holds belongs before the new input.
        bool more = false;
        HRESULT hr = convert(nullptr, 0, &more);
        if (SUCCEEDED(hr) && more)
            return S_OK;
        frameNeedsResampler = false;
        hr = makeResampler(*frame);
        if (FAILED(hr)) {
            av_frame_unref(frame.get());
            frameHeld = false;
            return hr;
        }
    }
    const AVSampleFormat sampleFormat = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(sampleFormat) != 0;
    const std::size_t sampleBytes = static_cast<std::size_t>(av_get_bytes_per_sample(sampleFormat));
    const int channels = inLayout.nb_channels;
    const std::int64_t piece = std::max<std::int64_t>(1, kMaxConvertedFrames * inRate / outRate);
    const int samples = static_cast<int>(std::min<std::int64_t>(frame->nb_samples - frameAt, piece));
    const std::size_t offset = static_cast<std::size_t>(frameAt) * sampleBytes * (planar ? 1 : channels);
    framePlanes.resize(planar ? static_cast<std::size_t>(channels) : 1);
    for (std::size_t i = 0; i < framePlanes.size(); ++i)
        framePlanes[i] = frame->extended_data[i] + offset;
    const HRESULT hr = convert(framePlanes.data(), samples);
    frameAt += samples;
    if (FAILED(hr) || frameAt >= frame->nb_samples) {
        av_frame_unref(frame.get());
        frameHeld = false;
    }
    return hr;
}

// Decodes until one more piece of sound has been converted (S_OK) or the stream is over (S_FALSE).
HRESULT SoundReader::Decoding::produceMore()
{
    if (frameHeld)
        return convertHeldFrame();
    if (draining) {
        bool more = false;
        convert(nullptr, 0, &more);
        return more ? S_OK : S_FALSE;
    }
    for (;;) {
        int err = avcodec_receive_frame(decoder.get(), frame.get());
        if (err == 0) {
            decodeErrors = 0;
            if (frame->nb_samples <= 0) {
                av_frame_unref(frame.get());
                continue;
            }
            frameHeld = true;
            frameAt = 0;
            frameNeedsResampler = !resampler || frame->format != inFormat || frame->sample_rate != inRate ||
                                  frame->ch_layout.nb_channels != inLayout.nb_channels;
            return convertHeldFrame();
        }
        if (err == AVERROR_EOF || (err == AVERROR(EAGAIN) && inputEnded)) {
            draining = true;
            return produceMore();
        }
        if (err != AVERROR(EAGAIN)) {
            if (++decodeErrors > kMaxConsecutiveDecodeErrors) {
                draining = true;
                return produceMore();
            }
            continue;
        }
        err = av_read_frame(format.get(), packet.get());
        if (err < 0) {
            // The end of the file, or data that cannot be read any further: the stream ends.
            endInput();
            continue;
        }
        if (packet->stream_index != stream) {
            av_packet_unref(packet.get());
            continue;
        }
        err = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (err < 0 && err != AVERROR(EAGAIN) && ++decodeErrors > kMaxConsecutiveDecodeErrors)
            endInput();
    }
}

SoundReader::SoundReader() = default;
SoundReader::~SoundReader() = default;

HRESULT SoundReader::open(const std::string &utf8Path, int sampleRate, int channels)
{
    close();
    if (sampleRate <= 0 || sampleRate > kMaxSampleRate || channels <= 0 || channels > kMaxChannels)
        return E_INVALIDARG;
    auto decoding = std::make_unique<Decoding>();
    decoding->outRate = sampleRate;
    av_channel_layout_default(&decoding->outLayout, channels);
    HRESULT hr = decoding->openInput(utf8Path);
    if (SUCCEEDED(hr))
        hr = decoding->openDecoder();
    if (FAILED(hr))
        return hr;
    decoding_ = std::move(decoding);
    return S_OK;
}

void SoundReader::close() { decoding_.reset(); }

bool SoundReader::isOpen() const { return decoding_ != nullptr; }

HRESULT SoundReader::read(std::uint8_t *buffer, std::size_t bytes, std::size_t *delivered)
{
    if (buffer == nullptr || delivered == nullptr)
        return E_POINTER;
    *delivered = 0;
    if (!decoding_)
        return E_UNEXPECTED;
    Decoding &d = *decoding_;
    while (d.pendingBytes() < bytes && !d.finished) {
        const HRESULT hr = d.produceMore();
        if (hr == S_FALSE)
            d.finished = true;
        else if (FAILED(hr))
            return hr;
    }
    const std::size_t n = std::min(bytes, d.pendingBytes());
    // A stream that ends before its first sample leaves `pending` without storage, and memcpy
    // from a null pointer is undefined even for no bytes.
    if (n > 0)
        std::memcpy(buffer, d.pending.data() + d.pendingAt, n);
    d.pendingAt += n;
    *delivered = n;
    return n == bytes ? S_OK : MS_S_ENDOFSTREAM;
}

} // namespace platform
