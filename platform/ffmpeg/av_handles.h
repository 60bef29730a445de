// FFmpeg handles with their owners' lifetimes: every C handle of the media layer lives in one of these.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace platform {

// A demuxer context from avformat_open_input (closes the file too).
struct InputFormatClose {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatClose>;

// A muxer context from avformat_alloc_output_context2. Its AVIOContext is not freed here:
// whoever opened or allocated the I/O context closes it.
struct OutputFormatFree {
    void operator()(AVFormatContext *c) const { avformat_free_context(c); }
};
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatFree>;

// A custom I/O context from avio_alloc_context. The buffer it holds now (which FFmpeg may have
// replaced since allocation) is freed with it.
struct IoContextFree {
    void operator()(AVIOContext *c) const
    {
        if (c != nullptr)
            av_freep(&c->buffer);
        avio_context_free(&c);
    }
};
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextFree>;

struct CodecContextFree {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;

// Codec parameters from avcodec_parameters_alloc (with what they hold: extradata, layout).
struct CodecParametersFree {
    void operator()(AVCodecParameters *p) const { avcodec_parameters_free(&p); }
};
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersFree>;

// An option dictionary for av_dict_set and the open calls, which take the address of the
// dictionary and may replace it (an open leaves in it what it did not use). Freed with its owner.
class OptionDictionary {
public:
    OptionDictionary() = default;
    ~OptionDictionary() { av_dict_free(&dictionary_); }
    OptionDictionary(const OptionDictionary &) = delete;
    OptionDictionary &operator=(const OptionDictionary &) = delete;

    AVDictionary **address() { return &dictionary_; }

private:
    AVDictionary *dictionary_ = nullptr;
};

struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

struct SwsContextFree {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;

struct SwrContextFree {
    void operator()(SwrContext *s) const { swr_free(&s); }
};
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextFree>;

struct AudioFifoFree {
    void operator()(AVAudioFifo *f) const { av_audio_fifo_free(f); }
};
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoFree>;

// Memory from av_malloc (aligned for FFmpeg's SIMD code).
struct AvFree {
    void operator()(void *p) const { av_free(p); }
};
template <class T>
using AvBufferPtr = std::unique_ptr<T, AvFree>;

} // namespace platform
