// An audio encoder fed with the editor's 16-bit interleaved PCM: resamples it into whole encoder
// frames and hands out the packets for an AVI stream.
#pragma once

#include "platform/com/hresult.h"
#include "platform/ffmpeg/av_handles.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// One audio encoder. Not thread-safe: one thread at a time (the compressor's streaming thread).
class AudioEncoder {
public:
    // Receives every packet with pts, dts and duration in timeBase() (1 / sample rate). The
    // encoder's priming delay is taken out of the time stamps, so the first packet starts at 0
    // and the muxer never shifts the other streams to make room for negative times. The packet
    // is the encoder's; the sink references or copies what it keeps. A failure result stops
    // the encoder: feed and drain return it.
    using PacketSink = std::function<HRESULT(const AVPacket &packet)>;

    AudioEncoder() = default;
    AudioEncoder(const AudioEncoder &) = delete;
    AudioEncoder &operator=(const AudioEncoder &) = delete;

    // Opens `encoderName` for PCM of `sampleRate` Hz and `channels` channels. bitRate 0 picks
    // the encoder's usual rate (128 kbit/s for MPEG Layer-3, AAC and Opus, 192 for Layer-2 and
    // AC-3). An encoder that cannot run at sampleRate (Opus at 44100 Hz) runs at 48000 Hz and is
    // fed resampled sound; timeBase() and the packets then count at that rate.
    // E_INVALIDARG for a bad rate or channel count, VFW_E_NOT_FOUND for an unknown encoder,
    // E_FAIL when it refuses the format. On failure the encoder stays closed.
    HRESULT open(const std::string &encoderName, int sampleRate, int channels, int64_t bitRate,
                 PacketSink sink);

    // Takes `bytes` of signed 16-bit little-endian interleaved samples; any length, also one
    // that splits a sample (the rest waits for the next call). Encodes every whole frame.
    // E_UNEXPECTED when not open or drained.
    HRESULT feed(const void *pcm, size_t bytes);

    // Encodes what is left, the last frame padded with silence unless the encoder takes a short
    // one, then delivers the packets the encoder still holds. A second drain does nothing.
    HRESULT drain();

    // Whether the next open puts the codec's global header into its extradata
    // (AV_CODEC_FLAG_GLOBAL_HEADER), as the MP4 and Matroska muxers want; off by default.
    void setGlobalHeader(bool wanted) { globalHeader_ = wanted; }

    bool isOpen() const { return context_ != nullptr; }
    // What the muxer's stream needs (codec, rate, layout, block size); valid after open, owned
    // by the encoder.
    const AVCodecParameters *codecParameters() const { return parameters_.get(); }
    AVRational timeBase() const;
    // Samples per channel in each frame sent to the encoder.
    int frameSamples() const { return frameSamples_; }
    // Sample frames fed so far (per channel, at the input rate).
    int64_t samplesFed() const { return samplesFed_; }

private:
    HRESULT encodeFromFifo(bool final);
    HRESULT sendFrame(int samples);
    HRESULT deliverPackets();

    CodecContextPtr context_;
    SwrContextPtr resampler_;
    AudioFifoPtr fifo_;
    FramePtr frame_;
    PacketPtr packet_;
    CodecParametersPtr parameters_;
    PacketSink sink_;
    std::vector<uint8_t> partialSample_; // bytes of an interleaved sample split between calls
    std::vector<uint8_t *> convertPlanes_;
    AvBufferPtr<uint8_t> convertBuffer_;
    int convertCapacity_ = 0; // samples per channel convertBuffer_ holds
    int channels_ = 0;
    int frameSamples_ = 0;
    int64_t nextPts_ = 0;
    int64_t samplesFed_ = 0;
    int64_t primingSamples_ = 0;
    bool shortLastFrame_ = false;
    bool resampling_ = false; // the encoder runs at another rate than the sound's
    bool globalHeader_ = false;
    bool drained_ = false;
    HRESULT failure_ = S_OK;
};

} // namespace platform
