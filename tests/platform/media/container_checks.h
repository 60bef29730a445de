// What two independent readers make of a written film: ffprobe's streams, profiles, durations
// and frame count, GStreamer's gst-discoverer-1.0, and an MP4's top-level boxes.
#pragma once

#include <string>
#include <vector>

namespace media_test {

struct ProbedFilm {
    std::string videoCodec, videoProfile, pixelFormat;
    std::string audioCodec, audioProfile;
    int videoStreams = 0, audioStreams = 0;
    double videoSeconds = -1, audioSeconds = -1; // from the streams' packets, not the header
    long long frames = -1;                       // decoded by ffprobe -count_frames
};
// Throws std::runtime_error when ffprobe cannot read the file.
ProbedFilm probeFilm(const std::string &path);

struct DiscoveredFilm {
    std::string container; // as gst-discoverer names it ("Quicktime", "Matroska", "AVI")
    int videoStreams = 0, audioStreams = 0;
    double seconds = -1;
};
// Throws std::runtime_error when gst-discoverer-1.0 is missing or cannot read the file.
DiscoveredFilm discoverFilm(const std::string &path);

// The four-character types of the file's top-level ISO boxes, in file order.
std::vector<std::string> topLevelBoxes(const std::string &path);

} // namespace media_test
