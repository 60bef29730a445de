// Posting to a dialog's control: the lookup is deferred to the user-interface thread.
#include "platform/ui/dialog_control_post.h"

#include "platform/ui/control_id.h"
#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"

#include <QWidget>

namespace platform {

bool postToDialogControl(HWND dialog, int controlId, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The control is found on the user-interface thread; the call travels in the window
    // layer's own locked queue, in order with platform::postMessage.
    return postCall(dialog, [=] {
        const auto *widget = qobject_cast<const QWidget *>(windowObject(dialog));
        if (widget == nullptr)
            return;
        const QWidget *control = findControl(widget, controlId);
        if (control == nullptr)
            return;
        if (const HWND handle = windowHandle(control))
            sendMessage(handle, message, wParam, lParam);
    });
}

} // namespace platform
