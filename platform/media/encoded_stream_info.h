// How a compressor's output pin tells the AVI multiplexer what its packets are: the layer's own
// interface on the compressor's output pin, found by the multiplexer through QueryInterface on
// the pin it is connected to. Media types between the two still carry the usual major type,
// subtype (the codec's FOURCC or wave format tag GUID) and VIDEOINFOHEADER / WAVEFORMATEX, so
// any pin can read them; this interface adds what only FFmpeg's muxer needs.
#pragma once

#include "platform/com/unknown.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/rational.h>
}

// {6D1C2F40-3B7A-4C2E-9A51-0E7B5C3D9F10}: a layer-private identifier.
inline constexpr IID IID_IEncodedStreamInfo = {
    0x6D1C2F40, 0x3B7A, 0x4C2E, {0x9A, 0x51, 0x0E, 0x7B, 0x5C, 0x3D, 0x9F, 0x10}};

// Offered by every compressor output pin once connected (its encoder is open then). Each
// media sample the pin delivers holds one encoded packet: its start time is the packet's pts and
// its stop time pts + duration, both in 100-ns units; its media times are the pts and dts in
// timeBase(); the sync-point flag marks key frames. Any thread.
struct IEncodedStreamInfo : IUnknown {
    // The codec parameters of the stream (codec id, size or sample rate and channels, extradata),
    // valid while the pin stays connected. The caller copies what it keeps. Final for a run once
    // the pin has delivered its first sample of it: a compressor whose input type left the frame
    // duration open reopens its encoder for the first frame, before any packet goes out.
    virtual const AVCodecParameters *codecParameters() = 0;
    // The encoder's time base, in which the media times of the samples count.
    virtual AVRational timeBase() = 0;

protected:
    ~IEncodedStreamInfo() = default;
};
