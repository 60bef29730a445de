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
    // for files that must grow fast).
    bool noise = false;
};

// The outcome: the first failed call's name and result, or "" and S_OK.
struct EncodeOutcome {
    std::string failedCall;
    HRESULT hr = S_OK;
};

// The bar picture of frame `index`: 8 vertical bars, bar b white when bit b of the index is
// set, black otherwise; B, G, R, X top-down.
std::vector<uint32_t> barFrame(int width, int height, int64_t index);

// The number the bars of a decoded BGRA picture show (bar centres, threshold at half grey).
int64_t readBars(const std::string &bgra, int width, int height);

// Interleaved 16-bit stereo sine samples [first, first + count) of a tone.
std::vector<int16_t> tone(double hz, int64_t first, int64_t count);

// Writes the file; video and sound are interleaved as a render delivers them.
EncodeOutcome encodeFile(const std::string &path, const EncodeRecipe &recipe);

} // namespace media_test
