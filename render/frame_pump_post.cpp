// Posting to a dialog's control: the lookup is deferred to the user-interface thread.
#include "render/frame_pump_post.h"

#include "platform/ui/control_id.h"
#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

bool postToDialogControl(HWND dialog, int controlId, UINT message, WPARAM wParam, LPARAM lParam)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr || !platform::isWindow(dialog))
        return false;
    // A queued call on the application object goes through the same per-thread event queue as
    // the wake-ups of platform::postMessage, so the two kinds keep their posting order.
    return QMetaObject::invokeMethod(
        application,
        [=] {
            const auto *widget = qobject_cast<const QWidget *>(platform::windowObject(dialog));
            if (widget == nullptr)
                return;
            const QWidget *control = platform::findControl(widget, controlId);
            if (control == nullptr)
                return;
            if (const HWND handle = platform::windowHandle(control))
                platform::sendMessage(handle, message, wParam, lParam);
        },
        Qt::QueuedConnection);
}
