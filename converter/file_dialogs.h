// The converter's open and save dialogs. User-interface thread only.
#pragma once

#include <optional>
#include <string>

// "Open Media File...": an existing file of one of the two media filters (the video files
// first). The chosen path in UTF-8, or none when cancelled. A path longer than the job's field
// holds is refused with a message and the dialog shown again.
std::optional<std::string> showOpenMediaDialog();

// The save dialog of the output file: filter "Video (*.avi;)", no title, no initial name,
// overwriting confirmed. The name as typed or chosen (no extension added), or none when
// cancelled. A path longer than 259 characters is refused with a message and the dialog shown
// again.
std::optional<std::string> showSaveOutputDialog();
