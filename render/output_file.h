// AskOutputFile: the output file's proposed name, the save dialog, and the ".avi" rule.
#pragma once

#include <string>
#include <string_view>

#include "platform/ffmpeg/output_container.h"

class QWidget;

namespace platform {
class ListView;
}

// Longest initial file name the save dialog is given, in bytes without the terminator.
inline constexpr std::size_t kProposedNameMaxBytes = 259;

// The name the save dialog proposes: the video file's base name, "_", the title of the first
// selected row of the sequence list (of row 0 when none is selected, "" for an empty or missing
// list) with every space and carriage return made "_", and ".avi". The base name is what
// follows the path's last "/", up to the first "." after its first character. A first selected
// row's title counts up to 999 characters, row 0's up to 254. The result is cut to
// kProposedNameMaxBytes at a whole UTF-8 character. UTF-8 throughout.
std::string proposedOutputName(const platform::ListView *sequenceList, std::string_view videoPath);

// The chosen name with ".avi" appended unless its last four characters (the whole name when it
// is not longer than four) are exactly ".avi", case-sensitively: "x.Avi" becomes "x.Avi.avi".
std::string withAviExtension(std::string name);

// Shows the save dialog over owner with the file types "AVI (*.avi)" (the first, chosen at
// opening), "MP4 (*.mp4)" and "Matroska (*.mkv)", the proposed name as its initial file,
// confirmation before an existing file is replaced, and refusal of a folder that does not
// exist. True with the chosen path (UTF-8) in file and the file type's container in container;
// false, both untouched, when the user cancelled. User-interface thread.
bool AskOutputFile(QWidget *owner, const platform::ListView *sequenceList, std::string_view videoPath,
                   std::string &file, platform::OutputContainer &container);
