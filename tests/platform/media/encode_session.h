// A small render for the encoding tests: frames with their number drawn as bars and a sine tone,
// through VideoEncoder, AudioEncoder and AviWriter into one AVI file.
#pragma once

#include "platform/com/hresult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace media_test {

struct EncodeRecipe {
    std::string videoEncoder = "mpeg4";
    std::string audioEncoder; // empty: a file without sound
    int width = 160;
    int height = 120;
    int64_t frameDurationHns = 666666; // 15 frames a second
    int frames = 100;
    int64_t bitRate = 0;
    int keyFrameEvery = 0;
    double toneHz = 440.0;
    // Sound samples per channel at 44100 Hz stereo; -1 for exactly the video's length.
    int64_t soundSamples = -1;
    int masterStream = 0;
    // Frame pictures: the number as bars (robust to lossy encoders), or noise (incompressible,
    // for files that must grow fast and for exact round trips).
    bool noise = false;
    // Bytes of PCM handed to the audio encoder per call (4096 as the editor's audio source).
    size_t feedBytes = 4096;
};

// The outcome: the first failed call's name and result, or "" and S_OK; and what finish
// answered, which is called after a failure too, as a stopping render does.
struct EncodeOutcome {
    std::string failedCall;
    HRESULT hr = S_OK;
    HRESULT finishHr = E_UNEXPECTED; // finish was never reached (the file could not be opened)
};

// The bar picture of frame `index`: 8 vertical bars, bar b white when bit b of the index is
// set, black otherwise; B, G, R, X top-down.
std::vector<uint32_t> barFrame(int width, int height, int64_t index);

// The noise picture of frame `index`, the same on every call.
std::vector<uint32_t> noiseFrame(int width, int height, int64_t index);

// The number the bars of a decoded BGRA picture show (bar centres, threshold at half grey).
int64_t readBars(const std::string &bgra, int width, int height);

// Interleaved 16-bit stereo sine samples [first, first + count) of a tone.
std::vector<int16_t> tone(double hz, int64_t first, int64_t count);

// Writes the file; video and sound are interleaved as a render delivers them.
EncodeOutcome encodeFile(const std::string &path, const EncodeRecipe &recipe);

} // namespace media_test
