// FileAudioReader: the first sound stream of a media file on a demuxer of its own, as packets
// re-timed to the file's origin or as decoded 16-bit PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/graph/graph_types.h"

namespace platform {

// The file's origin, time 0 of every pin, is the video stream's start time (the container's
// start for a file without video): the video pin numbers its frames from there. Decoded sound
// before the origin is left out (the samples of a decoded frame that lie before it); packets
// that end less than one frame time before it are kept, with times below 0 (an encoder's
// priming, which a copy must hold), older ones are left out.
//
// Not thread-safe: one thread at a time (the file source's streaming thread, or the thread that
// opens). A failed call leaves the reader to be rewound.
class FileAudioReader {
public:
    FileAudioReader() = default;
    FileAudioReader(const FileAudioReader &) = delete;
    FileAudioReader &operator=(const FileAudioReader &) = delete;

    // Opens the file's best sound stream: S_OK; MS_E_NOSTREAM when it has none, or one that can
    // be neither written to AVI unchanged nor decoded; the open failures of VideoDecoder::open.
    HRESULT open(const std::string &utf8Path);

    // Whether the avi muxer takes the stream's codec and a copy stays readable
    // (aviCopyKeepsSoundReadable): packets can go through unchanged; and
    // whether a decoder exists for it. At least one is true after open.
    bool canPassThrough() const { return passThrough_; }
    bool canDecode() const { return decodable_; }

    // The stream's own codec parameters and time base; the PCM the decoder delivers (pcm_s16le,
    // interleaved, the stream's rate and channel count), whose time base is 1 / rate.
    const AVCodecParameters *streamParameters() const;
    AVRational streamTimeBase() const;
    const AVCodecParameters *pcmParameters() const { return pcm_.get(); }
    int sampleRate() const;
    int channels() const;
    // The stream's length from the origin, in 100 ns.
    REFERENCE_TIME durationHns() const { return durationHns_; }

    // Back to the stream's first packet, the decoder reset (the demuxer is opened afresh).
    HRESULT rewind();

    // The next packet: S_OK with pts and dts in the stream's time base counted from the origin
    // (below 0 before it, dts strictly increasing, pts ≥ dts) and its duration; S_FALSE at the
    // end; or a read failure.
    HRESULT readPacket(AVPacket &packet);

    // Decodes at least one more frame and appends its samples to `pcm` (interleaved 16-bit);
    // `*firstSample` is set, when `pcm` was empty, to the number (from the origin, at the
    // stream's rate) of the first sample appended. S_FALSE when the decoder is drained, or a
    // failure.
    HRESULT decodeMore(std::vector<uint8_t> &pcm, int64_t *firstSample);

private:
    HRESULT openInput();
    HRESULT openDecoder();
    HRESULT nextStreamPacket(AVPacket &packet); // S_FALSE at the end
    HRESULT appendFrame(AVFrame &frame, std::vector<uint8_t> &pcm, int64_t *firstSample);
    // Converts `samples` of `input` (null to flush) and appends them, less the first `skip`.
    HRESULT convert(const uint8_t **input, int samples, std::vector<uint8_t> &pcm, int64_t *firstSample,
                    int64_t skip = 0);

    std::string path_;
    InputFormatPtr format_;
    int streamIndex_ = -1;
    bool passThrough_ = false;
    bool decodable_ = false;
    int64_t originTs_ = 0;           // in the stream's time base
    int64_t keptBeforeOriginTs_ = 0; // packets ending less than this before the origin are kept
    REFERENCE_TIME durationHns_ = 0;
    CodecParametersPtr pcm_;

    // Packets: the last dts handed out, to keep them increasing.
    int64_t lastDts_ = INT64_MIN;
    // Decoding.
    CodecContextPtr decoder_;
    SwrContextPtr resampler_;
    FramePtr frame_;
    PacketPtr packet_;
    bool draining_ = false;
    bool flushed_ = false;   // the resampler has been told the input ended
    bool started_ = false;   // a sample has been appended since the rewind
    int64_t nextSample_ = 0; // the number of the next sample appended
};

} // namespace platform
