// Posting a message to a control of a dialog from a thread other than the user-interface thread.
#pragma once

#include "platform/window/message.h"

// Queues the message for the control with the id among the dialog's descendants and returns at
// once; the control is looked up when the message is delivered, on the user-interface thread,
// since a window's children may only be walked there. Messages posted this way and with
// platform::postMessage from the same thread arrive in the order they were posted. A dialog or
// a control that is gone by then, or one that is no registered window, drops the message.
// Any thread. False when no application exists or the dialog handle names no live window.
namespace platform {

bool postToDialogControl(HWND dialog, int controlId, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace platform
