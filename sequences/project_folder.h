// A project folder NAME.tvrproj: project.json and the sound tracks it names, written so that a
// crash at any moment leaves the previous project whole, and read with every fault reported.
#pragma once

#include "sequences/project.h"

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

inline constexpr const char *kProjectFileName = "project.json";
inline constexpr const char *kProjectFolderSuffix = ".tvrproj";

// Sound tracks already put into one folder by earlier saves: the source path with its size and
// modification time, and the name it has there. A writer that saves into the same folder again
// and again (the crash recovery) keeps one, so each track is copied once.
struct TrackCopies {
    struct Source {
        std::string path;
        std::int64_t sizeBytes = 0;
        std::int64_t modifiedNs = 0;
        bool operator<(const Source &other) const
        {
            return std::tie(path, sizeBytes, modifiedNs) <
                   std::tie(other.path, other.sizeBytes, other.modifiedNs);
        }
    };
    std::map<Source, std::string> names;
};

// Writes the project into `folder` (made, with its parents, when missing): first every take's
// sound track (from soundTrackSource; a take whose source is empty or gone is saved silent) under
// "SoundTrack<number>.avi", or a free name beside it when that name holds another file, by a
// hard link where the file system allows and else by a copy; then project.json through a
// temporary file renamed over the old one; last the "SoundTrack*.avi" files no take names any
// more. Empty on success, else a sentence for the user; the folder then still holds the
// previous project whole. `copies` may be null. Any one thread per folder.
std::string saveProjectFolder(const std::filesystem::path &folder, const Project &project,
                              TrackCopies *copies);

struct ProjectLoad {
    bool ok = false;
    bool newerFormat = false;
    std::string error;
    // Whole when ok; each take's soundTrackSource is the absolute path of its track in the folder.
    Project project;
    // Takes (positions) whose sound-track file is not in the folder; their source is empty.
    std::vector<std::size_t> missingTracks;
};

// Reads the project in `folder` (a NAME.tvrproj folder, or its project.json). Any thread.
ProjectLoad loadProjectFolder(const std::filesystem::path &folder);
