// Save Project and Open Project, and the editing session seen as a project.
#pragma once

#include "sequences/project.h"

#include <filesystem>

// The session as a project: the open video's path, orientation, strip and output rate, and the
// listed sequences in list order with their sound tracks where they are now. The fingerprint is
// read from the video when `withFingerprint`, left zero otherwise (the recovery writer reads it
// on its own thread). User-interface thread; a video must be open.
Project sessionProject(bool withFingerprint);

// File -> Save Project...: asks for a NAME.tvrproj folder and writes the session into it.
void saveProjectCommand();

// File -> Open Project...: asks for a project (its project.json) and opens it.
void openProjectCommand();

// Opens the project in `folder` in place of the session: reads and checks it, checks its video
// (offering to locate a video that is not at its path or differs), asks about missing sound
// tracks and about giving up the listed sequences, then opens the video with the project's
// orientation, strip and output rate (no fps dialog) and fills the sequence list. Every refusal
// is shown to the user and changes nothing. True when the project is open. `remember`: the next
// Save Project offers this folder. UI thread.
bool openProjectFolder(const std::filesystem::path &folder, bool remember = true);
