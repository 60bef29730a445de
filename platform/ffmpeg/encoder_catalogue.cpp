// The encoder catalogue: a fixed list of candidates, checked against the libraries linked in.
#include "platform/ffmpeg/encoder_catalogue.h"

#include "platform/ffmpeg/av_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

struct Candidate {
    const char *friendlyName;
    const char *encoderName;
    // The format we feed. The encoder's own list decides when it does not offer this one.
    const char *preferredFormat;
    // The AVI tag its streams carry; null leaves the choice to the muxer.
    const char *fourcc = nullptr;
};

// The order users meet in the lists. cinepak is left out on purpose: it needs about half a
// second per small frame, which turns a render into an afternoon.
constexpr Candidate kVideoCandidates[] = {
    {"MPEG-4 Part 2", "mpeg4", "yuv420p"},
    {"Motion JPEG", "mjpeg", "yuvj420p"},
    {"H.264", "libx264", "yuv420p"},
    {"Xvid MPEG-4", "libxvid", "yuv420p", "XVID"},
    {"MS-MPEG4 v2", "msmpeg4v2", "yuv420p"},
    {"HuffYUV (lossless)", "huffyuv", "bgra"},
    {"FFmpeg HuffYUV (lossless)", "ffvhuff", "bgra"},
    {"FFV1 (lossless)", "ffv1", "bgra"},
    {"Ut Video (lossless)", "utvideo", "gbrap"},
    {"Zip Motion Blocks Video", "zmbv", "bgr0"},
    {"Microsoft Video 1", "msvideo1", "rgb555le"},
    {"Uncompressed RGB", "rawvideo", "bgra"},
};

// libgsm_ms is left out: it takes only 8000 Hz mono, never the editor's 44100 Hz stereo.
constexpr Candidate kAudioCandidates[] = {
    {"PCM", "pcm_s16le", "s16"},
    {"MPEG Layer-3", "libmp3lame", "s16p"},
    {"MPEG Layer-2", "mp2", "s16"},
    {"IMA ADPCM", "adpcm_ima_wav", "s16p"},
    {"Microsoft ADPCM", "adpcm_ms", "s16"},
    {"A-law", "pcm_alaw", "s16"},
    {"mu-law", "pcm_mulaw", "s16"},
    {"AC-3", "ac3", "fltp"},
};

bool offersPixelFormat(const AVCodec *codec, AVPixelFormat format)
{
    if (codec->pix_fmts == nullptr)
        return true; // rawvideo-like: takes anything
    for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
        if (*p == format)
            return true;
    }
    return false;
}

bool offersSampleFormat(const AVCodec *codec, AVSampleFormat format)
{
    if (codec->sample_fmts == nullptr)
        return true;
    for (const AVSampleFormat *s = codec->sample_fmts; *s != AV_SAMPLE_FMT_NONE; ++s) {
        if (*s == format)
            return true;
    }
    return false;
}

bool takesRate(const AVCodec *codec, int rate)
{
    if (codec->supported_samplerates == nullptr)
        return true;
    for (const int *r = codec->supported_samplerates; *r != 0; ++r) {
        if (*r == rate)
            return true;
    }
    return false;
}

// The format fed to the encoder: ours when offered, else the encoder's first. Empty when the
// encoder offers none we can name.
std::string videoInputFormat(const AVCodec *codec, const char *preferred)
{
    const AVPixelFormat wanted = av_get_pix_fmt(preferred);
    if (offersPixelFormat(codec, wanted))
        return preferred;
    if (codec->pix_fmts != nullptr && codec->pix_fmts[0] != AV_PIX_FMT_NONE) {
        const char *name = av_get_pix_fmt_name(codec->pix_fmts[0]);
        return name != nullptr ? name : "";
    }
    return "";
}

std::string audioInputFormat(const AVCodec *codec, const char *preferred)
{
    const AVSampleFormat wanted = av_get_sample_fmt(preferred);
    if (offersSampleFormat(codec, wanted))
        return preferred;
    if (codec->sample_fmts != nullptr && codec->sample_fmts[0] != AV_SAMPLE_FMT_NONE) {
        const char *name = av_get_sample_fmt_name(codec->sample_fmts[0]);
        return name != nullptr ? name : "";
    }
    return "";
}

// Samples per frame the encoder wants at 44100 Hz stereo, found by opening it once: several
// encoders only tell their frame size after avcodec_open2. -1 when it cannot be opened so.
int probeAudioFrameSamples(const AVCodec *codec, AVSampleFormat format)
{
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return -1;
    context->sample_fmt = format;
    context->sample_rate = 44100;
    av_channel_layout_default(&context->ch_layout, 2);
    context->time_base = AVRational{1, 44100};
    context->bit_rate = std::strcmp(codec->name, "ac3") == 0 ? 192000 : 128000;
    int frameSamples = -1;
    if (avcodec_open2(context.get(), codec, nullptr) >= 0)
        frameSamples = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? 0 : context->frame_size;
    return frameSamples;
}

std::vector<EncoderEntry> buildCatalogue(EncoderKind kind)
{
    std::vector<EncoderEntry> entries;
    const AVOutputFormat *avi = av_guess_format("avi", nullptr, nullptr);
    if (avi == nullptr)
        return entries;
    const bool video = kind == EncoderKind::Video;
    const Candidate *begin = video ? std::begin(kVideoCandidates) : std::begin(kAudioCandidates);
    const Candidate *end = video ? std::end(kVideoCandidates) : std::end(kAudioCandidates);
    for (const Candidate *c = begin; c != end; ++c) {
        const AVCodec *codec = avcodec_find_encoder_by_name(c->encoderName);
        if (codec == nullptr || codec->type != (video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO))
            continue;
        // 1 yes, 0 no, negative when the muxer cannot tell: only a firm yes counts.
        if (avformat_query_codec(avi, codec->id, FF_COMPLIANCE_NORMAL) != 1)
            continue;
        EncoderEntry entry;
        entry.friendlyName = c->friendlyName;
        entry.encoderName = c->encoderName;
        entry.kind = kind;
        if (c->fourcc != nullptr)
            entry.fourcc = c->fourcc;
        if (video) {
            entry.inputFormat = videoInputFormat(codec, c->preferredFormat);
        } else {
            if (!takesRate(codec, 44100))
                continue;
            entry.inputFormat = audioInputFormat(codec, c->preferredFormat);
            const int frameSamples =
                probeAudioFrameSamples(codec, av_get_sample_fmt(entry.inputFormat.c_str()));
            if (frameSamples < 0)
                continue;
            entry.frameSamples = frameSamples;
        }
        if (entry.inputFormat.empty())
            continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

const std::vector<EncoderEntry> &availableEncoders(EncoderKind kind)
{
    static const std::vector<EncoderEntry> video = buildCatalogue(EncoderKind::Video);
    static const std::vector<EncoderEntry> audio = buildCatalogue(EncoderKind::Audio);
    return kind == EncoderKind::Video ? video : audio;
}

const EncoderEntry *findEncoderByFriendlyName(EncoderKind kind, const std::string &friendlyName)
{
    for (const EncoderEntry &entry : availableEncoders(kind)) {
        if (entry.friendlyName == friendlyName)
            return &entry;
    }
    return nullptr;
}

const EncoderEntry *findEncoderByName(const std::string &encoderName)
{
    for (const EncoderKind kind : {EncoderKind::Video, EncoderKind::Audio}) {
        for (const EncoderEntry &entry : availableEncoders(kind)) {
            if (entry.encoderName == encoderName)
                return &entry;
        }
    }
    return nullptr;
}

} // namespace platform
