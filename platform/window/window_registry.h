// Window handles: maps the opaque HWND numbers to live Qt objects and their message handlers.
#pragma once

#include "platform/window/message.h"

#include <functional>

class QObject;

namespace platform {

// Handles one message for a window; runs on the user-interface thread.
using MessageHandler = std::function<LRESULT(UINT, WPARAM, LPARAM)>;

// Gives the object a new handle whose messages go to the handler. The handle is never reused,
// so a stale handle held by another thread can only miss, never reach another window. The
// registration ends when the object is destroyed or unregisterWindow is called.
// User-interface thread only.
HWND registerWindow(QObject *object, MessageHandler handler);

// Ends the registration; later messages to the handle are dropped. User-interface thread only.
void unregisterWindow(HWND window);

// The handle of a registered object, or nullptr. Any thread.
HWND windowHandle(const QObject *object);

// The object behind a live handle, or nullptr. The pointer may only be used on the
// user-interface thread.
QObject *windowObject(HWND window);

// True while the handle names a registered window. Any thread.
bool isWindow(HWND window);

} // namespace platform
