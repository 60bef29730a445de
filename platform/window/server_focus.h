// Which window the X server last took the input focus from, as its focus events arrive.
#pragma once

class QWidget;

namespace platform {

// Starts following the X server's focus events for the running application; nothing without an
// X connection (offscreen) or when it already follows them. The watch ends with the
// application. User-interface thread only, like everything here.
void watchServerFocus();

// Whether the watch runs for the current application (an X11 session where watchServerFocus
// was called).
bool serverFocusWatched();

// True when the last window the X server's input focus left (focus-out events that report the
// focus going elsewhere, not those about the pointer or moves within the window) is the
// top-level window itself or a native window inside it. False before any such event, for a
// widget that is no window, and when no watch runs.
//
// Qt's xcb platform deactivates all of the program's windows when the focus leaves any one of
// them and none of them gets it back within a moment, also when the focus left a window of
// ours that was just unmapped and went to no one; it also marks a window active as soon as it
// asks the window manager for the activation, granted or not. This tells the two apart: the
// focus was taken from this window, or from another.
bool serverFocusLastLeft(const QWidget *topLevel);

} // namespace platform
