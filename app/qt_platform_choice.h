// The Qt platform the editor runs on, chosen before the application object exists.
#pragma once

// In a Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland) with XWayland at hand
// (DISPLAY set), sets QT_QPA_PLATFORM to "xcb": the recording confines the pointer with an X11
// pointer grab, which Wayland clients cannot have. A QT_QPA_PLATFORM the user set is kept, and
// nothing changes outside such a session. Returns true when it chose xcb. Call before
// QApplication is constructed; it only touches the environment.
bool chooseQtPlatformForSession();
