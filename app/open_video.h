// Opening a video: the Open dialog, the probe, the change of source and loading.
#pragma once

#include <optional>
#include <string>

// The Open command; returns whether a video is open afterwards.
bool openVideoCommand();

// The file-open dialog with the video filter; the chosen UTF-8 path, or nothing when cancelled.
std::optional<std::string> showOpenDialog();
