// Posting and sending messages to windows by handle, from any thread.
#pragma once

#include "platform/window/message.h"

#include <functional>

namespace platform {

// Queues the message for the window's procedure on the user-interface thread and returns at
// once. Safe from any thread. Returns false (and drops the message) when the handle names no
// live window.
bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Queues `call` to run on the user-interface thread, in order with the posted messages, if the
// window is still alive then. Safe from any thread. Returns false (and drops it) when the
// handle names no live window.
bool postCall(HWND window, std::function<void()> call);

// Calls the window's procedure now and returns its result. User-interface thread only.
// Returns 0 when the handle names no live window.
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace platform
