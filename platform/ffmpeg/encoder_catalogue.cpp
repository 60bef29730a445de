// The encoder catalogue: a fixed list of candidates, checked against the libraries linked in.
#include "platform/ffmpeg/encoder_catalogue.h"

#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/output_container.h"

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
    // Offered for MP4 and Matroska only: the AVI lists stay what they always were.
    bool notForAvi = false;
};

bool takesRate(const AVCodec *codec, int rate);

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
    {"AAC", "aac", "fltp", nullptr, true},
    {"Opus", "libopus", "s16", nullptr, true},
};

// The sample rate an audio encoder runs at for the editor's 44100 Hz sound: 44100 when it takes
// that, else 48000 (Opus knows no 44100), else 0 for an encoder that takes neither.
int encodingRate(const AVCodec *codec)
{
    for (const int rate : {44100, 48000}) {
        if (takesRate(codec, rate))
            return rate;
    }
    return 0;
}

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
int probeAudioFrameSamples(const AVCodec *codec, AVSampleFormat format, int rate)
{
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return -1;
    context->sample_fmt = format;
    context->sample_rate = rate;
    av_channel_layout_default(&context->ch_layout, 2);
    context->time_base = AVRational{1, rate};
    context->bit_rate = std::strcmp(codec->name, "ac3") == 0 ? 192000 : 128000;
    int frameSamples = -1;
    if (avcodec_open2(context.get(), codec, nullptr) >= 0)
        frameSamples = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? 0 : context->frame_size;
    return frameSamples;
}

std::vector<EncoderEntry> buildCatalogue(EncoderKind kind, OutputContainer container)
{
    std::vector<EncoderEntry> entries;
    const AVOutputFormat *muxer = av_guess_format(containerMuxerName(container), nullptr, nullptr);
    if (muxer == nullptr)
        return entries;
    const bool video = kind == EncoderKind::Video;
    const Candidate *begin = video ? std::begin(kVideoCandidates) : std::begin(kAudioCandidates);
    const Candidate *end = video ? std::end(kVideoCandidates) : std::end(kAudioCandidates);
    for (const Candidate *c = begin; c != end; ++c) {
        if (c->notForAvi && container == OutputContainer::Avi)
            continue;
        const AVCodec *codec = avcodec_find_encoder_by_name(c->encoderName);
        if (codec == nullptr || codec->type != (video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO))
            continue;
        // 1 yes, 0 no, negative when the muxer cannot tell: only a firm yes counts.
        if (avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) != 1)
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
            // Only the new entries may resample: the AVI ones run at the sound's own rate.
            const int rate = c->notForAvi ? encodingRate(codec) : (takesRate(codec, 44100) ? 44100 : 0);
            if (rate == 0)
                continue;
            entry.inputFormat = audioInputFormat(codec, c->preferredFormat);
            const int frameSamples =
                probeAudioFrameSamples(codec, av_get_sample_fmt(entry.inputFormat.c_str()), rate);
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

// Every container's entries, AVI's first in their order, then those the others add.
std::vector<EncoderEntry> buildUnion(EncoderKind kind)
{
    std::vector<EncoderEntry> all;
    for (const OutputContainer container : kOutputContainers) {
        for (EncoderEntry &entry : buildCatalogue(kind, container)) {
            const bool known = std::any_of(all.begin(), all.end(), [&entry](const EncoderEntry &e) {
                return e.encoderName == entry.encoderName;
            });
            if (!known)
                all.push_back(std::move(entry));
        }
    }
    return all;
}

struct Catalogue {
    std::vector<EncoderEntry> all[2];
    std::vector<EncoderEntry> byContainer[2][std::size(kOutputContainers)];
};

const Catalogue &catalogue()
{
    static const Catalogue built = [] {
        Catalogue c;
        for (const EncoderKind kind : {EncoderKind::Video, EncoderKind::Audio}) {
            const int k = static_cast<int>(kind);
            c.all[k] = buildUnion(kind);
            for (const OutputContainer container : kOutputContainers)
                c.byContainer[k][static_cast<int>(container)] = buildCatalogue(kind, container);
        }
        return c;
    }();
    return built;
}

} // namespace

const std::vector<EncoderEntry> &availableEncoders(EncoderKind kind)
{
    return availableEncoders(kind, OutputContainer::Avi);
}

const std::vector<EncoderEntry> &availableEncoders(EncoderKind kind, OutputContainer container)
{
    return catalogue().byContainer[static_cast<int>(kind)][static_cast<int>(container)];
}

const std::vector<EncoderEntry> &allEncoders(EncoderKind kind)
{
    return catalogue().all[static_cast<int>(kind)];
}

bool containerTakes(OutputContainer container, EncoderKind kind, const std::string &friendlyName)
{
    const std::vector<EncoderEntry> &entries = availableEncoders(kind, container);
    return std::any_of(entries.begin(), entries.end(),
                       [&friendlyName](const EncoderEntry &e) { return e.friendlyName == friendlyName; });
}

std::string defaultEncoderFor(OutputContainer container, EncoderKind kind)
{
    const std::vector<EncoderEntry> &entries = availableEncoders(kind, container);
    // AVI keeps the choices its lists always opened with; the others prefer what the web plays.
    std::vector<const char *> preferred;
    if (kind == EncoderKind::Video)
        preferred = container == OutputContainer::Avi ? std::vector<const char *>{} : std::vector{"libx264"};
    else if (container == OutputContainer::Avi)
        preferred = {"libmp3lame"};
    else if (container == OutputContainer::Mp4)
        preferred = {"aac"};
    else
        preferred = {"libopus", "aac"};
    for (const char *name : preferred) {
        for (const EncoderEntry &entry : entries) {
            if (entry.encoderName == name)
                return entry.friendlyName;
        }
    }
    return entries.empty() ? std::string() : entries.front().friendlyName;
}

std::string fitEncoderToContainer(OutputContainer container, EncoderKind kind,
                                  const std::string &friendlyName)
{
    if (findEncoderByFriendlyName(kind, friendlyName) == nullptr ||
        containerTakes(container, kind, friendlyName))
        return friendlyName;
    return defaultEncoderFor(container, kind);
}

const EncoderEntry *findEncoderByFriendlyName(EncoderKind kind, const std::string &friendlyName)
{
    for (const EncoderEntry &entry : allEncoders(kind)) {
        if (entry.friendlyName == friendlyName)
            return &entry;
    }
    return nullptr;
}

const EncoderEntry *findEncoderByName(const std::string &encoderName)
{
    for (const EncoderKind kind : {EncoderKind::Video, EncoderKind::Audio}) {
        for (const EncoderEntry &entry : allEncoders(kind)) {
            if (entry.encoderName == encoderName)
                return &entry;
        }
    }
    return nullptr;
}

} // namespace platform
