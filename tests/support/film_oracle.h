// The film oracle: from the journals of the rendered sequences, which picture every output
// frame of the film must show, and a frame-by-frame check of a rendered file against the
// source video, both decoded by the ffmpeg command.
//
// The expected film is worked out here from the recorded data alone (title seconds, journal
// events, recorded frame count, pointer track, output rate), by the rules a user sees while
// recording: the title card for its seconds, then one output frame per recorded frame, the
// first showing the frame the take starts from (frame 1 for a take from the very start), each
// later one showing the frames due at the end of the previous output frame at the playing rate;
// an event stamped with output frame k is heard at output frame k + 1 and shows from frame
// k + 2 on; a pause holds the picture, a step moves it by one frame, a rate change changes the
// pace; a recording pause resumed at another position shows that position at frame k + 1,
// the frame the user saw when the recording went on, and plays on from it as a take starts.
// Nothing here calls the editor's own frame selection.
#pragma once

#include "sequences/sequence.h"

#include <cstdint>
#include <string>
#include <vector>

namespace film_oracle {

// One output frame of the expected film.
struct ExpectedFrame {
    int sequence = 0;                    // 1 for the first sequence of the film
    int recordedFrame = 0;               // 1 to N within the sequence's recorded part; 0 on its title
    bool title = false;                  // the sequence's title card
    std::uint32_t background = 0;        // the title card's colour, 0x00BBGGRR
    std::int64_t sourceFrame = -1;       // the source video's frame, counted from 0; -1 on a title
    bool pointer = false;                // the recorded pointer picture is drawn into it
    int pointerLeft = 0, pointerTop = 0; // its 32 x 32 square, top-down picture coordinates
};

// What the oracle needs of one rendered sequence besides its journal.
struct Take {
    const Sequence *sequence = nullptr;
    int hotX = 0, hotY = 0; // the hot spot of the sequence's pointer picture
};

// The whole film of `takes`, in order, at `outputFps` for pictures of `height` rows. The
// source has `sourceFrames` frames; positions beyond its last frame show the last frame.
std::vector<ExpectedFrame> expectedFilm(const std::vector<Take> &takes, float outputFps, int width,
                                        int height, std::int64_t sourceFrames);

// Decoded frames of a file, top-down RGB, as the ffmpeg command gives them.
struct DecodedVideo {
    int width = 0, height = 0;
    std::vector<std::vector<std::uint8_t>> frames;
};

// Every frame of `file` through `ffmpegProgram`, converted to `width` x `height` RGB, in
// presentation order, each decoded frame once: the frames the editor numbers from 0. The
// pictures are the stored ones: a rotation the file's metadata asks for is not applied, since
// the editor turns a picture only by the orientation the user chooses. An empty result and a
// message in `error` when the command fails.
DecodedVideo decodeFrames(const std::string &ffmpegProgram, const std::string &file, int width, int height,
                          std::string *error);

// The same frames as ffmpeg shows them, turned as the file's metadata asks, then through the
// ffmpeg filter chain `filters` (none when empty): a second opinion on composedFrames.
DecodedVideo decodeFramesAsShown(const std::string &ffmpegProgram, const std::string &file,
                                 const std::string &filters, int width, int height, std::string *error);

// The source's frames as the output frame of orientation `mode` (an OR_* value) shows them,
// with the signature strip's rows when `signature` is set: each picture turned or flipped into
// the output frame's size, the strip's rows left black (the comparison leaves them out, see
// CompareOptions::ignoredBottomRows). Identity without the strip gives the frames unchanged.
DecodedVideo composedFrames(const DecodedVideo &source, int mode, bool signature);

// When each frame of a file's first video stream is shown, as ffprobe reports it, and how the
// editor numbers them: frame n is the n-th frame shown. At a constant rate that is also the
// frame n frame durations after the first; a file of another shape is of a variable rate.
struct SourceTiming {
    std::vector<double> presentationSeconds; // ascending, one per frame really in the file
    double nominalFramesPerSecond = 0;       // the stream's r_frame_rate
    bool variableRate = false;               // some frame is not where the nominal rate puts it
    double firstSeconds() const { return presentationSeconds.empty() ? 0 : presentationSeconds.front(); }
};

// An empty table and a message in `error` when ffprobe fails or finds no frame.
SourceTiming sourceTiming(const std::string &ffprobeProgram, const std::string &file, std::string *error);

// The smallest mean difference per channel between two distinct frames of `video`: a source
// the oracle can tell apart frame by frame keeps it far above CompareOptions'
// sameFrameMeanDifference.
double smallestDifferenceBetweenFrames(const DecodedVideo &video);

// How the film is compared.
struct CompareOptions {
    int ignoredBottomRows = 0; // the signature strip's rows, left out of every comparison
    // Mean difference per channel below which a rendered frame is the source frame; frames of
    // the fixtures differ from their neighbours by far more.
    double sameFrameMeanDifference = 8.0;
    // A title card is accepted when its top and left borders (inside the one-pixel outline)
    // hold its background colour within this much per channel.
    int titleColourTolerance = 24;
    std::size_t maxReported = 20;
};

// Every output frame of `film` against `expected` and the source's frames. Each mismatch is one
// line naming the sequence, the output frame (from 0, and within its sequence), the picture
// expected and the picture found; a film of another length says so first.
std::vector<std::string> compareFilm(const std::vector<ExpectedFrame> &expected, const DecodedVideo &film,
                                     const DecodedVideo &source, const CompareOptions &options = {});

} // namespace film_oracle
