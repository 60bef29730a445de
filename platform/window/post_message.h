// Posting and sending messages to windows by handle, from any thread.
#pragma once

#include "platform/window/message.h"

namespace platform {

// Queues the message for the window's procedure on the user-interface thread and returns at
// once. Safe from any thread. Returns false (and drops the message) when the handle names no
// live window.
bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Calls the window's procedure now and returns its result. User-interface thread only.
// Returns 0 when the handle names no live window.
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace platform
