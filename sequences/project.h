// A project: the session's video, its output settings and its takes, as a project file keeps them.
#pragma once

#include "sequences/sequence.h"

#include <cstdint>
#include <string>
#include <vector>

// The project file's format number; a reader refuses any other.
inline constexpr int kProjectFormat = 1;

// What tells one video file from another of the same name: a project re-renders exactly only
// against the video it was recorded on.
struct VideoFingerprint {
    std::int64_t sizeBytes = 0;
    std::int64_t frameCount = 0;
    std::int32_t width = 0; // of the video itself, before any turn
    std::int32_t height = 0;
    std::int64_t timePerFrameHns = 0;

    bool operator==(const VideoFingerprint &) const = default;
};

// One listed sequence with its sound track.
struct ProjectTake {
    Sequence sequence; // soundTrackPath unused here; see the two fields below
    // The track's file name inside the project folder; empty for a take without sound.
    std::string soundTrackFile;
    // Where the track is now: the recorded file when saving, the project folder's file after a
    // load. Empty for a take without sound.
    std::string soundTrackSource;
};

// Value type, no thread affinity.
struct Project {
    std::string videoPath; // absolute, UTF-8
    VideoFingerprint fingerprint;
    std::int32_t orientation = 0; // OR_* 0 to 7
    bool signatureOn = false;
    std::int32_t outputFps = 0;     // 1 to 15
    std::vector<ProjectTake> takes; // in list order
};

// The video file's fingerprint, read with a scratch reader; false when it cannot be opened as a
// video. Any thread.
bool readVideoFingerprint(const std::string &path, VideoFingerprint &fingerprint);

// Empty when equal, else a sentence naming every field that differs, with both values.
std::string fingerprintDifference(const VideoFingerprint &expected, const VideoFingerprint &actual);
