// What an AVI stream header says of a sound stream's samples (the fixed sample size the "avi"
// muxer takes from the codec parameters' block alignment), and which sound an AVI holds copied.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/codec_par.h>
}

namespace platform {

// The block alignment to give the "avi" muxer for a stream of these parameters, which it writes
// as the stream header's sample size (strh dwSampleSize) and by which it counts the header's
// length: bytes / size when it is not 0, chunks when it is.
//
// Sound whose frames differ in byte size (MPEG audio, AC-3, AAC, DTS, Vorbis) gets 0: a
// variable-size stream of one frame a chunk, as the muxer writes it when it encodes those
// codecs. A demuxer hands such a stream over with the wave format's nBlockAlign (an AVI's 1152
// for MP3, 3840 for AC-3, 1536 for stereo AAC), and passed on as a sample size it would make
// readers time the sound by its bytes, not by its frames. The wave format's own nBlockAlign
// (strf) does not depend on it: the muxer works it out for these codecs. Everything else
// (PCM, ADPCM, WMA, GSM: fixed-size blocks their decoders need) keeps its block alignment.
int aviBlockAlign(const AVCodecParameters &parameters);

// The bit rate to give the "avi" muxer, which it writes (in bytes) as the wave format's
// nAvgBytesPerSec (strf). An encoder of fixed-size blocks that leaves it open (the ADPCM ones)
// gets the rate its blocks make, block bytes × 8 × sample rate / samples a block: with 0 there,
// GStreamer's AVI demuxer makes no pad for the stream. Everything else keeps its own.
int64_t aviBitRate(const AVCodecParameters &parameters);

// Whether sound of `codec` copied unchanged into an AVI gives a file that readers agree on, once
// the "avi" muxer takes the codec. Not Vorbis: its packets last either of two lengths, which an
// AVI stream of one frame a chunk cannot say, so the muxer writes an empty chunk for every
// sample (44100 a second), and GStreamer's AVI demuxer drops the stream. Such sound is decoded.
bool aviCopyKeepsSoundReadable(AVCodecID codec);

} // namespace platform
