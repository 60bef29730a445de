// Following the X server's focus events, to tell which window lost the input focus last.
#include "platform/window/server_focus.h"

#include "platform/window/x11_display.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

namespace platform {
namespace {

// Lives as a child of the application, so it goes (and leaves the application's filter list)
// with it; a later application gets a watch of its own.
class FocusWatch : public QObject, public QAbstractNativeEventFilter {
public:
    explicit FocusWatch(QCoreApplication *app) : QObject(app) { app->installNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != QByteArrayLiteral("xcb_generic_event_t"))
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_FOCUS_OUT)
            return false;
        const auto *out = reinterpret_cast<const xcb_focus_out_event_t *>(event);
        // Pointer, PointerRoot and None concern the window under the pointer while the focus is
        // nowhere in particular; Inferior means the focus went into a window inside this one.
        // The rest say the focus left the window (or a window inside it, for the virtual ones).
        switch (out->detail) {
        case XCB_NOTIFY_DETAIL_ANCESTOR:
        case XCB_NOTIFY_DETAIL_VIRTUAL:
        case XCB_NOTIFY_DETAIL_NONLINEAR:
        case XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL:
            lastLeft = out->event;
            break;
        default:
            break;
        }
        return false; // Qt handles every event as before
    }

    xcb_window_t lastLeft = XCB_NONE;
};

QPointer<FocusWatch> &currentWatch()
{
    static QPointer<FocusWatch> watch;
    return watch;
}

} // namespace

void watchServerFocus()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr || x11Connection() == nullptr || currentWatch() != nullptr)
        return;
    currentWatch() = new FocusWatch(app);
}

bool serverFocusWatched() { return currentWatch() != nullptr; }

bool serverFocusLastLeft(const QWidget *topLevel)
{
    const FocusWatch *watch = currentWatch();
    if (watch == nullptr || topLevel == nullptr || !topLevel->isWindow() || watch->lastLeft == XCB_NONE)
        return false;
    const QWidget *inside = QWidget::find(static_cast<WId>(watch->lastLeft));
    return inside != nullptr && inside->window() == topLevel;
}

} // namespace platform
