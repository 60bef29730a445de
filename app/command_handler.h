// The command handler behind the menu, the toolbars and the accelerators.
#pragma once

#include "platform/window/message.h"

// Carries out command `id` if its condition holds; a command whose condition fails does
// nothing. `parameter` is the command's second parameter (an error code for ID_EXIT).
// `fromAccelerator` is set for a command a key sent (the high word 1 of WM_COMMAND's first
// parameter): ID_TERMINATE is both the Space key and the playback loop's end of the video.
void handleCommand(int id, LPARAM parameter, bool fromAccelerator = false);
