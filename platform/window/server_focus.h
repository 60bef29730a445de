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

// True when the X server took the input focus from the top-level window: the last focus-out
// it reported that says the focus went elsewhere (not those about the pointer, nor moves into a
// window inside) was this window's or that of a native window inside it, and the focus did not
// go to a new window of ours that the window manager was still bringing up and that has gone
// again since (destroyed or hidden). False before any such event, for a widget that is no
// window, and when no watch runs.
//
// Why: Qt's xcb platform deactivates all of the program's windows when the focus leaves any one
// of them and none gets it back within about 100 ms, also when it left one of our own windows
// that was just unmapped and went to no one; and it marks a window active as soon as it asks the
// window manager for the activation, granted or not. Weston's window manager gives the focus to
// no one when a dialog of ours goes, also when the dialog goes before it got the focus (it takes
// the focus from the main window for the dialog, finds the dialog gone, and gives it to no one),
// and gives it back to the main window about two seconds later. This tells a loss to another
// window from those.
bool serverFocusTakenFrom(const QWidget *topLevel);

} // namespace platform
