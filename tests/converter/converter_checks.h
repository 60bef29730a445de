// The converter tests' inputs (made by the ffmpeg command) and their checks of an output file
// through ffprobe.
#pragma once

#include <string>
#include <vector>

namespace converter_test {

// One input kind the converter must take: the file and what ffprobe says its sound is.
struct SourceCase {
    const char *label;
    std::string path;
};

// An H.264 MP4 with AAC, an MPEG-1 program stream with MP2, a Motion JPEG AVI with PCM and a
// WMV (ASF) with WMA, each 2 s of 320x240 at 25 frames per second with a tone.
std::vector<SourceCase> sourceCases();
// 60 s of 640x480 at 25 frames per second with sound: long enough to stop half-way.
std::string longSource();
// A picture of 322x242, which compressors working on 4x4 blocks refuse.
std::string oddSizeSource();
// Sound only.
std::string soundOnlySource();
// A text file named like a video.
std::string notMediaSource();

// Size and base rate of variableRateSource's pictures.
inline constexpr int kNumberedWidth = 160;
inline constexpr int kNumberedHeight = 120;
inline constexpr int kNumberedBaseRate = 30;
// 6 s of 160x120 MP4 with AAC, its video coded by `videoCodecArgs`, at a variable rate: frames
// of a 30 fps count kept at uneven intervals (every frame to 2 s, then every third, every
// fourth from 4.5 s, every frame again from 5.5 s to the end at 6 s). Frame n of the count
// shows n in binary as eight vertical stripes of 20 pixels, the lowest bit leftmost (white for
// 1), so its number survives lossy coding; its presentation time is n / 30 s.
std::string variableRateSource(const std::string &name, const std::string &videoCodecArgs);
// The numbers drawn in each decoded frame of the first video stream of a file whose pictures
// are variableRateSource's, in order.
std::vector<int> drawnFrameNumbers(const std::string &path);

// A fresh path in the fixture folder for an output called `name` (any earlier file removed,
// and `name` + ".avi" too).
std::string outputPath(const std::string &name);

// `entry` of the stream selected by `stream` ("v:0", "a:0"), as ffprobe prints it; "" when the
// stream is missing or the file unreadable.
std::string probeStream(const std::string &path, const std::string &stream, const std::string &entry);
// The frames ffprobe decodes from the first video stream; -1 when it cannot read the file.
long long decodedFrames(const std::string &path);
// The key-frame flag of each video packet, in order.
std::vector<bool> keyFrameFlags(const std::string &path);

// Checks the converter's output of `source`: an MPEG-4 video stream with the source's frame
// count and a key frame exactly every 4 frames, and the source's sound as the second stream.
// Empty when all holds, else what failed.
std::string checkConverted(const std::string &source, const std::string &output);

} // namespace converter_test
