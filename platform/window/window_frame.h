// A top-level window and the frame the window manager puts around it: its client size, its
// caption on the window system, and whether the user is dragging it by that frame.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <cstdint>
#include <functional>

class QWidget;

namespace platform {

// Gives the top-level `window` a client area of exactly `clientSize` (the frame lies outside
// it) and puts the frame's top-left corner at `frameTopLeft`. User-interface thread only.
void placeClientArea(QWidget *window, QPoint frameTopLeft, QSize clientSize);

// Sizes the top-level `window` so that the window with its frame is `outerSize`, as far as the
// frame is known now (before the window manager has framed the window the client gets the whole
// size). Returns the frame's own width and height that it took off.
QSize fitOuterSize(QWidget *window, QSize outerSize);

// Shows the top-level `window` with an empty caption on the window system whatever its title:
// Qt's X11 platform would show the program's name for an empty title. Creates the native window
// when it does not exist yet; nothing on other platforms.
void showEmptyCaption(QWidget *window);

// True while the primary mouse button is held with the pointer over the window manager's frame
// of the top-level `window` (title bar or border), outside its client area: the state of a user
// who drags the window by its title bar. The window manager holds the pointer then and the
// program sees none of it, so the display server is asked. False on a display server without
// such frames, and where the program does not run on X11.
bool primaryButtonHeldOverFrame(const QWidget *window);

// True while the primary mouse button is held anywhere on the screen (X11 only; false elsewhere).
bool primaryButtonHeld();

// Watches a drag of a window by its frame to its end: once started, it calls `released` when
// the primary button is no longer held (the button-up over the frame that the window manager
// keeps for itself). It looks at the pointer every few milliseconds while a drag lasts and not
// at all otherwise. User-interface thread only.
class FrameDragWatch : public QObject {
public:
    explicit FrameDragWatch(QObject *parent = nullptr);

    // Starts watching; a watch already running goes on with the new callback.
    void start(std::function<void()> released);
    void stop();
    bool active() const { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> released_;
};

// Reports each move of the window manager's frame around a top-level window as the X server
// sees it. While the user drags a window by its title bar the window manager moves its own
// frame and tells the client little or nothing until the drag is over, so the watch selects the
// frame's structure events for the program and calls `moved` (queued, on the user-interface
// thread) whenever the frame's position changes. It finds the frame again when the window is
// reparented. Nothing where the program does not run on X11. User-interface thread only.
class FrameMoveWatch : public QObject, public QAbstractNativeEventFilter {
public:
    FrameMoveWatch(QWidget *window, std::function<void()> moved);
    ~FrameMoveWatch() override;

    // Looks up the window's frame now; call once the native window exists (after show()).
    void refresh();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QPointer<QWidget> window_;
    std::function<void()> moved_;
    std::uint32_t client_ = 0; // the window's own X window
    std::uint32_t frame_ = 0;  // the window manager's frame around it, or 0
    QPoint framePosition_;
};

} // namespace platform
