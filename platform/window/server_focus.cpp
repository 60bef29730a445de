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

// A top-level window of ours that the window manager places and focuses. One that is gone
// already by the time its map is seen is still ours: its id comes from our connection's range.
bool isTopLevelOfOurs(xcb_window_t window)
{
    if (const QWidget *widget = QWidget::find(static_cast<WId>(window)))
        return widget->isWindow();
    xcb_connection_t *connection = x11Connection();
    if (connection == nullptr)
        return false;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    return (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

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
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            if (map->override_redirect == 0 && isTopLevelOfOurs(map->window))
                comingUp = map->window;
            break;
        }
        case XCB_FOCUS_IN:
            // The window manager has put the focus somewhere: no new window of ours waits for it.
            if (leavesOrEnters(reinterpret_cast<const xcb_focus_in_event_t *>(event)->detail))
                comingUp = XCB_NONE;
            break;
        case XCB_FOCUS_OUT: {
            const auto *out = reinterpret_cast<const xcb_focus_out_event_t *>(event);
            if (leavesOrEnters(out->detail)) {
                lastLeft = out->event;
                leftFor = comingUp;
                comingUp = XCB_NONE;
            }
            break;
        }
        default:
            break;
        }
        return false; // Qt handles every event as before
    }

    // Pointer, PointerRoot and None concern the window under the pointer while the focus is
    // nowhere in particular; Inferior means the focus moved to a window inside this one. The rest
    // say the focus left the window (or a window inside it, for the virtual ones), or came in.
    static bool leavesOrEnters(std::uint8_t detail)
    {
        return detail == XCB_NOTIFY_DETAIL_ANCESTOR || detail == XCB_NOTIFY_DETAIL_VIRTUAL ||
               detail == XCB_NOTIFY_DETAIL_NONLINEAR || detail == XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL;
    }

    xcb_window_t lastLeft = XCB_NONE; // the window of the last focus-out
    // A top-level window of ours mapped since the last focus change, which the window manager is
    // yet to focus; and the one that was so when the focus left lastLeft.
    xcb_window_t comingUp = XCB_NONE;
    xcb_window_t leftFor = XCB_NONE;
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

bool serverFocusTakenFrom(const QWidget *topLevel)
{
    const FocusWatch *watch = currentWatch();
    if (watch == nullptr || topLevel == nullptr || !topLevel->isWindow() || watch->lastLeft == XCB_NONE)
        return false;
    const QWidget *left = QWidget::find(static_cast<WId>(watch->lastLeft));
    if (left == nullptr || left->window() != topLevel)
        return false;
    // The focus left while a new window of ours was coming up, for that window: taken by it, and
    // given back with it when it has gone again before anyone saw it active.
    if (watch->leftFor != XCB_NONE) {
        const QWidget *newWindow = QWidget::find(static_cast<WId>(watch->leftFor));
        if (newWindow == nullptr || !newWindow->isVisible())
            return false;
    }
    return true;
}

} // namespace platform
