// Pointer confinement to a screen rectangle and mouse capture by one window.
#pragma once

#include "platform/window/message.h"

#include <QRect>

#include <optional>

namespace platform {

// The window's rectangle on the screen (its top-left corner in screen coordinates and its
// size), or nothing when the handle names no live widget.
std::optional<QRect> screenRectOf(HWND window);

// Keeps the pointer inside the screen rectangle (device-independent pixels, the coordinates of
// QCursor) until releasePointerConfinement; a second call replaces the rectangle. Under X11
// the display server enforces it with a pointer grab of the rectangle's top-level window whose
// confine-to window is an input-only window of our own over the rectangle, so no widget of the
// program has to become a native window. Elsewhere, or when the server refuses the grab, the
// pointer is clamped back into the rectangle whenever it is seen outside it (each mouse move the
// program receives and a short poll). The grab follows the server's own safety rules: it ends
// when the program's connection closes or its windows are unmapped, and it is released here
// when the top-level window is destroyed. An empty rectangle confines nothing.
// User-interface thread only, like every function here.
void confinePointer(const QRect &screenRect);

// Frees the pointer; nothing when it is free. The mouse capture, if any, stays.
void releasePointerConfinement();

// The rectangle the pointer is confined to, or nothing while it is free.
std::optional<QRect> pointerConfinement();

// True while the display server itself holds the confinement (the X11 grab), false while it is
// clamped by the program or free.
bool pointerConfinedByServer();

// The live window receives every mouse event of the program until releaseMouseCapture (Qt's
// mouse grab); an active confinement is kept. A handle that names no live widget changes nothing.
void captureMouse(HWND window);

// Ends the mouse capture; nothing when no window has it.
void releaseMouseCapture();

// The window that has the mouse capture, or nullptr.
HWND mouseCaptureWindow();

} // namespace platform
