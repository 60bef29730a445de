// Opening a video: the Open dialog, the probe, the change of source and loading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The Open command; returns whether a video is open afterwards.
bool openVideoCommand();

// The file-open dialog with the video filter; the chosen UTF-8 path, or nothing when cancelled.
std::optional<std::string> showOpenDialog();

// Loads the probed video at `path` as the Open command does once its questions are answered:
// opens the video source, builds and runs the display graph, and sets the output rate, with the
// fps dialog (fixedOutputFps 0) or to fixedOutputFps (1 to 15) without asking. The output
// geometry set before stays.
void loadVideo(const std::string &path, std::int32_t fixedOutputFps);
