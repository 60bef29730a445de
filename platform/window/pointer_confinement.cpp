// Pointer confinement (an X11 pointer grab, or clamping where there is none) and mouse capture.
#include "platform/window/pointer_confinement.h"

#include "platform/window/window_registry.h"
#include "platform/window/x11_display.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform {
namespace {

// How often the clamping looks at a pointer that moves where the program sees no events.
constexpr int kClampPollMs = 10;

QWidget *widgetOf(HWND window) { return qobject_cast<QWidget *>(windowObject(window)); }

// The display server's side: an input-only window of our own over the rectangle, mapped at the
// bottom of the stack so that it neither shows nor takes input, serves as the grab's confine-to
// window. The grab window is the program's top-level window, so the pointer keeps the shapes
// the program's widgets give it.
class ServerGrab {
public:
    bool grab(xcb_connection_t *connection, xcb_window_t grabWindow, const QRect &deviceRect)
    {
        release();
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, grabWindow), nullptr);
        if (tree == nullptr)
            return false;
        const xcb_window_t root = tree->root;
        std::free(tree);

        const xcb_window_t confineWindow = xcb_generate_id(connection);
        const std::uint32_t overrideRedirect = 1;
        xcb_create_window(connection, 0, confineWindow, root, static_cast<std::int16_t>(deviceRect.x()),
                          static_cast<std::int16_t>(deviceRect.y()),
                          static_cast<std::uint16_t>(deviceRect.width()),
                          static_cast<std::uint16_t>(deviceRect.height()), 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        const std::uint32_t bottom = XCB_STACK_MODE_BELOW;
        xcb_configure_window(connection, confineWindow, XCB_CONFIG_WINDOW_STACK_MODE, &bottom);
        xcb_map_window(connection, confineWindow);

        constexpr std::uint16_t kEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                          XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                                          XCB_EVENT_MASK_POINTER_MOTION;
        xcb_grab_pointer_reply_t *reply = xcb_grab_pointer_reply(
            connection,
            xcb_grab_pointer(connection, 1, grabWindow, kEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                             confineWindow, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool grabbed = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (!grabbed) {
            xcb_destroy_window(connection, confineWindow);
            xcb_flush(connection);
            return false;
        }
        xcb_flush(connection);
        connection_ = connection;
        confineWindow_ = confineWindow;
        return true;
    }

    void release()
    {
        if (connection_ == nullptr)
            return;
        // The connection is gone once the application is; the server has then ended the grab.
        if (x11Connection() == connection_) {
            xcb_ungrab_pointer(connection_, XCB_CURRENT_TIME);
            xcb_destroy_window(connection_, confineWindow_);
            xcb_flush(connection_);
        }
        connection_ = nullptr;
        confineWindow_ = XCB_NONE;
    }

    bool active() const { return connection_ != nullptr; }

private:
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t confineWindow_ = XCB_NONE;
};

QPoint clampedInto(const QRect &rect, const QPoint &point)
{
    return {std::clamp(point.x(), rect.left(), rect.right()),
            std::clamp(point.y(), rect.top(), rect.bottom())};
}

// The program's side, where the server does not confine: every mouse move the program receives
// and a short poll put the pointer back inside.
class Clamp : public QObject {
public:
    explicit Clamp(QObject *parent) : QObject(parent)
    {
        qApp->installEventFilter(this);
        timer_.setInterval(kClampPollMs);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { enforce(); });
        timer_.start();
    }

    void setRect(const QRect &rect)
    {
        rect_ = rect;
        enforce();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove)
            enforce();
        return false;
    }

private:
    void enforce()
    {
        const QPoint now = QCursor::pos();
        const QPoint inside = clampedInto(rect_, now);
        if (inside != now)
            QCursor::setPos(inside);
    }

    QRect rect_;
    QTimer timer_;
};

struct PointerState {
    std::optional<QRect> rect;
    ServerGrab server;
    QPointer<QWidget> grabOwner; // the top-level window whose grab confines the pointer
    QMetaObject::Connection ownerGone;
    QPointer<Clamp> clamp;
    QPointer<QWidget> captured;
};

PointerState &pointerState()
{
    static PointerState state;
    return state;
}

void stopEnforcing()
{
    PointerState &state = pointerState();
    state.server.release();
    QObject::disconnect(state.ownerGone);
    state.grabOwner = nullptr;
    delete state.clamp.data();
    state.clamp = nullptr;
}

QWidget *topLevelOver(const QRect &rect)
{
    if (QWidget *window = QApplication::topLevelAt(rect.center()))
        return window;
    return QApplication::activeWindow();
}

bool grabByServer(const QRect &rect)
{
    xcb_connection_t *connection = x11Connection();
    QWidget *owner = topLevelOver(rect);
    if (connection == nullptr || owner == nullptr || owner->windowHandle() == nullptr)
        return false;
    // Qt's own mouse grab (the capture) is a grab of the same pointer without confinement; the
    // server keeps one grab per pointer, so the window-level part of it gives way to ours while
    // the widget keeps the capture within the program.
    if (QWidget *grabber = QWidget::mouseGrabber())
        if (QWindow *handle = grabber->window()->windowHandle())
            handle->setMouseGrabEnabled(false);
    const qreal ratio = owner->devicePixelRatioF();
    const QRect deviceRect(static_cast<int>(std::lround(rect.x() * ratio)),
                           static_cast<int>(std::lround(rect.y() * ratio)),
                           static_cast<int>(std::lround(rect.width() * ratio)),
                           static_cast<int>(std::lround(rect.height() * ratio)));
    PointerState &state = pointerState();
    if (!state.server.grab(connection, static_cast<xcb_window_t>(owner->winId()), deviceRect))
        return false;
    state.grabOwner = owner;
    state.ownerGone = QObject::connect(owner, &QObject::destroyed, [] { releasePointerConfinement(); });
    return true;
}

void enforce(const QRect &rect)
{
    stopEnforcing();
    if (grabByServer(rect))
        return;
    PointerState &state = pointerState();
    if (qApp != nullptr) {
        state.clamp = new Clamp(qApp);
        state.clamp->setRect(rect);
    }
}

} // namespace

std::optional<QRect> screenRectOf(HWND window)
{
    QWidget *widget = widgetOf(window);
    if (widget == nullptr)
        return std::nullopt;
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

void confinePointer(const QRect &screenRect)
{
    if (screenRect.isEmpty()) {
        releasePointerConfinement();
        return;
    }
    pointerState().rect = screenRect;
    enforce(screenRect);
}

void releasePointerConfinement()
{
    stopEnforcing();
    pointerState().rect.reset();
}

std::optional<QRect> pointerConfinement() { return pointerState().rect; }

bool pointerConfinedByServer() { return pointerState().server.active(); }

void captureMouse(HWND window)
{
    QWidget *widget = widgetOf(window);
    if (widget == nullptr)
        return;
    PointerState &state = pointerState();
    widget->grabMouse();
    state.captured = widget;
    // Qt's grab has just replaced the server's confining grab; put the confinement back.
    if (state.rect)
        enforce(*state.rect);
}

void releaseMouseCapture()
{
    PointerState &state = pointerState();
    if (state.captured != nullptr && QWidget::mouseGrabber() == state.captured)
        state.captured->releaseMouse();
    state.captured = nullptr;
}

HWND mouseCaptureWindow()
{
    PointerState &state = pointerState();
    if (state.captured == nullptr || QWidget::mouseGrabber() != state.captured)
        return nullptr;
    return windowHandle(state.captured);
}

} // namespace platform
