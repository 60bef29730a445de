// The converter's open and save dialogs. User-interface thread only.
#pragma once

#include <optional>
#include <string>

#include "converter/conversion_job.h"

// "Open Media File...": an existing file of one of the two media filters (the video files
// first). The chosen path in UTF-8, or none when cancelled. A path longer than the job's field
// holds is refused with a message and the dialog shown again.
std::optional<std::string> showOpenMediaDialog();

// The save dialog of the output file: the file types "AVI (*.avi)" (the first, chosen at
// opening), "MP4 (*.mp4)" and "Matroska (*.mkv)", no title, no initial name, overwriting
// confirmed. The name as typed or chosen (no extension added) with the container of the file
// type in use, or none when cancelled. A path longer than 259 characters is refused with a
// message and the dialog shown again.
std::optional<OutputChoice> showSaveOutputDialog();
