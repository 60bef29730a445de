// The project file project.json: a Project written with Qt's JSON classes and read back with
// every value checked.
#pragma once

#include "sequences/project.h"

#include <QByteArray>

#include <string>

// Largest project.json a reader takes: far above what hours of takes write (a 10-minute take's
// pointer track is some 300 KiB), far below what would hurt to hold.
inline constexpr qint64 kProjectJsonMaxBytes = 256LL * 1024 * 1024;

// The indented JSON text of the project (format kProjectFormat). The takes' soundTrackSource is
// not written. Any thread.
QByteArray projectToJson(const Project &project);

struct ProjectParse {
    bool ok = false;
    bool newerFormat = false; // refused because its format number is above kProjectFormat
    std::string error;        // a sentence for the user when !ok, naming the value at fault
    Project project;          // whole when ok; soundTrackSource left empty
};

// Reads project.json text. Fails, naming the first fault, on text that is not JSON, a format
// other than kProjectFormat, a missing value or one of the wrong type, and any value out of
// range: a path that is not absolute, an fps outside 1 to 15, an orientation outside 0 to 7, a
// colour above 0xFFFFFF, a pointer that is not one of the pictures, a title seconds outside
// 1 to 10, a frame number at or past the video's frame count, a journal that does not open with
// play at serial 1 and close with end, whose serials do not count up one by one or whose
// output frames go backwards, and a sound-track name that is not a plain file name. A
// sequence's startFrame, recordedFrames, eventCount and titleSoundBlocks follow from its
// journal and title seconds, as a recording sets them. Any thread.
ProjectParse parseProjectJson(const QByteArray &text);
