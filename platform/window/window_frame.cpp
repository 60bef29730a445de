// Top-level windows and the window manager's frame around them, on X11 through xcb.
#include "platform/window/window_frame.h"

#include "platform/window/x11_display.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {
namespace {

// How often a drag by the frame looks at the pointer's button.
constexpr int kButtonPollMs = 15;

// xcb allocates its replies with malloc, so they go back through std::free, not delete. A
// unique_ptr skips its deleter when it is empty, so a failed request needs no special case.
struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// Waits for the server's answer, one round trip. The result is empty when the request fails, for
// instance because the window is gone; the error itself is dropped, so callers test the pointer.
ReplyPtr<xcb_query_pointer_reply_t> queryPointer(xcb_connection_t *connection, xcb_window_t window)
{
    return ReplyPtr<xcb_query_pointer_reply_t>(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), nullptr));
}

ReplyPtr<xcb_get_geometry_reply_t> geometryOf(xcb_connection_t *connection, xcb_window_t window)
{
    return ReplyPtr<xcb_get_geometry_reply_t>(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
}

// The child of the root that holds `window`: the window manager's frame, or the window itself
// when nothing framed it. XCB_NONE when the server does not know the window.
xcb_window_t outermostAncestor(xcb_connection_t *connection, xcb_window_t window)
{
    // Climbs one parent per round trip, as a window manager may nest the client several windows
    // deep inside its frame.
    for (;;) {
        ReplyPtr<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree)
            return XCB_NONE;
        if (tree->parent == tree->root || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
}

// win_x and win_y count from the window's own top-left corner, so in a window 800 wide 0 to 799 is
// inside and 800 is not. On another screen the server reports both as 0, which would pass as
// inside without the same_screen test.
bool inside(const xcb_query_pointer_reply_t &pointer, const xcb_get_geometry_reply_t &geometry)
{
    return pointer.same_screen && pointer.win_x >= 0 && pointer.win_y >= 0 &&
           pointer.win_x < geometry.width && pointer.win_y < geometry.height;
}

// The native X window of a top-level widget that has one, else XCB_NONE.
xcb_window_t nativeWindowOf(const QWidget *window)
{
    if (window == nullptr || !window->isWindow() || window->windowHandle() == nullptr)
        return XCB_NONE;
    return static_cast<xcb_window_t>(window->windowHandle()->winId());
}

void setTextProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // Zero elements of format 8 in replace mode leave the property present but empty, which
    // differs from deleting it.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8, 0, nullptr);
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE comes
    // back only when the request fails.
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

} // namespace

void placeClientArea(QWidget *window, QPoint frameTopLeft, QSize clientSize)
{
    window->setFixedSize(clientSize);
    // A top-level widget's position is its frame's.
    window->move(frameTopLeft);
}

QSize fitOuterSize(QWidget *window, QSize outerSize)
{
    // With a frame geometry of 808x634 around a client of 800x600 the frame takes 8x34, so an
    // outer size of 500x400 gives a client of 492x366.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    window->setFixedSize(outerSize - frame);
    return frame;
}

void showEmptyCaption(QWidget *window)
{
    xcb_connection_t *connection = x11Connection();
    if (connection == nullptr || window == nullptr || !window->isWindow())
        return;
    const auto native = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netWmName = internAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    // Window managers that know _NET_WM_NAME prefer it to WM_NAME, so both are emptied.
    if (netWmName != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
        setTextProperty(connection, native, netWmName, utf8);
    setTextProperty(connection, native, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    // No reply is awaited after these requests, so without the flush they could stay in the output
    // buffer.
    xcb_flush(connection);
}

bool primaryButtonHeldOverFrame(const QWidget *window)
{
    xcb_connection_t *connection = x11Connection();
    const xcb_window_t client = nativeWindowOf(window);
    if (connection == nullptr || client == XCB_NONE)
        return false;
    const xcb_window_t frame = outermostAncestor(connection, client);
    if (frame == XCB_NONE || frame == client)
        return false; // unframed: there is no title bar to drag
    // These are separate round trips, and either window can vanish between them; one missing
    // answer makes the result false.
    const auto overClient = queryPointer(connection, client);
    const auto overFrame = queryPointer(connection, frame);
    const auto clientGeometry = geometryOf(connection, client);
    const auto frameGeometry = geometryOf(connection, frame);
    if (!overClient || !overFrame || !clientGeometry || !frameGeometry)
        return false;
    // With the client at (4, 30) in its frame, a pointer at (100, 10) in the frame is at (96, -20)
    // in the client: over the title bar, so true while the button is down.
    return (overFrame->mask & XCB_BUTTON_MASK_1) != 0 && inside(*overFrame, *frameGeometry) &&
           !inside(*overClient, *clientGeometry);
}

bool primaryButtonHeld()
{
    xcb_connection_t *connection = x11Connection();
    if (connection == nullptr)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr)
        return false;
    // The button mask does not depend on the window asked about, so the root serves for the whole
    // screen.
    const auto pointer = queryPointer(connection, screen->root);
    return pointer && (pointer->mask & XCB_BUTTON_MASK_1) != 0;
}

// The window owns the watch as its parent. Until refresh() has filled in client_ and frame_, the
// filter ignores every event.
FrameMoveWatch::FrameMoveWatch(QWidget *window, std::function<void()> moved)
    : QObject(window), window_(window), moved_(std::move(moved))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

FrameMoveWatch::~FrameMoveWatch()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void FrameMoveWatch::refresh()
{
    xcb_connection_t *connection = x11Connection();
    const xcb_window_t client = nativeWindowOf(window_);
    if (connection == nullptr || client == XCB_NONE)
        return;
    // Kept even if no frame is found below, so that a later reparenting of the window is
    // recognised and leads back here.
    client_ = client;
    const xcb_window_t frame = outermostAncestor(connection, client);
    if (frame == XCB_NONE || frame == client || frame == frame_)
        return;
    frame_ = frame;
    // Our own selection on the window manager's window: each client selects for itself.
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, frame, XCB_CW_EVENT_MASK, &events);
    // The starting position to compare with. It is read after the events are selected, so a move
    // that follows the reading still arrives as an event.
    if (const auto geometry = geometryOf(connection, frame))
        framePosition_ = QPoint(geometry->x, geometry->y);
    xcb_flush(connection);
}

bool FrameMoveWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client; without it they match the same cases as the
    // server's own.
    switch (event->response_type & ~0x80) {
    case XCB_REPARENT_NOTIFY: {
        const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        // Queued, so that the round trips of refresh() run outside the event filter; the call is
        // dropped if the watch is destroyed first.
        if (client_ != 0 && reparent->window == client_)
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (frame_ == 0 || configure->window != frame_)
            break;
        const QPoint position(configure->x, configure->y);
        // A resize or restacking also raises this event; with the position unchanged, it is not
        // reported.
        if (position == framePosition_)
            break;
        framePosition_ = position;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (moved_)
                    moved_();
            },
            Qt::QueuedConnection);
        break;
    }
    default:
        break;
    }
    // Qt goes on with every event: the frame's are of no interest to it.
    return false;
}

FrameDragWatch::FrameDragWatch(QObject *parent) : QObject(parent)
{
    timer_.setInterval(kButtonPollMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Without an X connection this is false as well, so the watch then ends at its first tick.
        if (primaryButtonHeld())
            return;
        timer_.stop();
        // The callback may start a new watch or destroy this one: take it out first.
        auto released = std::move(released_);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly.
        released_ = nullptr;
        if (released)
            released();
    });
}

void FrameDragWatch::start(std::function<void()> released)
{
    // A callback still waiting from an earlier start is replaced without being called.
    released_ = std::move(released);
    if (!timer_.isActive())
        timer_.start();
}

void FrameDragWatch::stop()
{
    // Ends the watch without calling the callback.
    timer_.stop();
    released_ = nullptr;
}

} // namespace platform
