// The command handler behind the menu, the toolbars and the accelerators.
#pragma once

#include "platform/window/message.h"

// Carries out command `id` if its condition holds; a command whose condition fails does
// nothing. `parameter` is the command's second parameter (an error code for ID_EXIT).
void handleCommand(int id, LPARAM parameter);
