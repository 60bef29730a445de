// The program's connection to the X server, where it runs on one.
#pragma once

#include <xcb/xcb.h>

namespace platform {

// The xcb connection of the running Qt application, or nullptr when there is no application yet
// or it runs on another platform (offscreen, Wayland). User-interface thread only.
xcb_connection_t *x11Connection();

} // namespace platform
