// Window timers: WM_TIMER messages with the timer's id, at a period, to a window.
#pragma once

#include "platform/window/message.h"

#include <cstdint>

namespace platform {

// Starts (or restarts with a new period) timer `id` of the window; each tick sends WM_TIMER with
// wParam = id to the window's procedure on the user-interface thread. User-interface thread only.
bool setTimer(HWND window, std::uintptr_t id, std::uint32_t periodMs);

// Stops the timer; false when no such timer runs.
bool killTimer(HWND window, std::uintptr_t id);

// True while the timer runs (for tests and diagnostics).
bool timerRunning(HWND window, std::uintptr_t id);

// The period of a running timer, 0 if none.
std::uint32_t timerPeriod(HWND window, std::uintptr_t id);

} // namespace platform
