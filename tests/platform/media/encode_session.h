// A small render for the encoding tests: frames with their number drawn as bars and a sine tone,
// through the compressor filters, the AVI multiplexer and the file writer into one AVI file.
#pragma once

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "platform/graph/graph_interfaces.h"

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
    // The frames' numbers (their places in time), increasing; empty for 0 .. frames - 1.
    std::vector<int64_t> frameNumbers;
    int64_t bitRate = 0;
    int keyFrameEvery = 0;
    double toneHz = 440.0;
    // Sound samples per channel at 44100 Hz stereo; -1 for exactly the video's length.
    int64_t soundSamples = -1;
    int masterStream = 0;
    // Frame pictures: the number as bars (robust to lossy encoders), or noise (incompressible,
    // for files that must grow fast and for exact round trips).
    bool noise = false;
    // Bytes of PCM in each sound sample (4096 as the editor's audio source).
    size_t feedBytes = 4096;
};

// The outcome: the first failed step's name and result, or "" and S_OK ("open" when the file
// could not be named or created as the graph started, "run" for an abort); and how the run
// ended: S_OK for EC_COMPLETE, else the abort's failure.
struct EncodeOutcome {
    std::string failedCall;
    HRESULT hr = S_OK;
    HRESULT finishHr = E_UNEXPECTED; // the graph never ran (the file could not be opened)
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

// Writes the file through a graph as a render's: a source with a pin of pictures and one of
// sound (each on its own streaming thread), the recipe's compressor filters, the AVI multiplexer
// (master stream as the recipe says) and the file writer; runs it to its end.
EncodeOutcome encodeFile(const std::string &path, const EncodeRecipe &recipe);

} // namespace media_test
