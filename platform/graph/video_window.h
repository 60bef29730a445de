// The video renderer's window: the picture handed over by the streaming thread, the widget that
// shows it scaled, and the IVideoWindow behaviour (owner, style, visibility, position).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "platform/graph/graph_interfaces.h"

// Window styles as IVideoWindow::put_WindowStyle carries them (the published values). The
// style is kept and reported; a Qt child widget is always a clipped child, so it changes
// nothing in how the window is drawn.
inline constexpr LONG WS_CHILD = 0x40000000;
inline constexpr LONG WS_VISIBLE = 0x10000000;
inline constexpr LONG WS_CLIPSIBLINGS = 0x04000000;
inline constexpr LONG WS_CLIPCHILDREN = 0x02000000;

namespace platform {

// The last picture, top-down, as a QImage of Format_RGB32 (bytes B, G, R, X, like the
// samples). store runs on the streaming thread; image, attach and detach on the user-interface
// thread. `lock_` guards the image and the attached widget, so a store never reaches a widget
// that is being destroyed; the widget is asked to repaint through a call posted to its handle.
class VideoPicture {
public:
    // Copies `height` rows of `width` pixels (4 bytes each, rows packed) from `bits`, turning
    // bottom-up rows the right way up, then asks the attached widget (if any) to repaint. A
    // picture equal to the one held is neither copied nor repainted.
    void store(const unsigned char *bits, int width, int height, bool bottomUp);
    QImage image() const; // a shallow copy; null before the first picture
    void attach(QWidget *widget);
    void detach(QWidget *widget);

private:
    bool showsAlready(const unsigned char *bits, int width, int height, bool bottomUp) const;

    mutable std::mutex lock_;
    QImage image_;              // lock_
    QWidget *widget_ = nullptr; // lock_
    std::atomic<bool> repaintAsked_{false};
};

// Paints the picture scaled to its whole rectangle; black where there is none yet.
// User-interface thread only.
class VideoWindowWidget final : public QWidget {
    Q_OBJECT

public:
    explicit VideoWindowWidget(std::shared_ptr<VideoPicture> picture);
    ~VideoWindowWidget() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<VideoPicture> picture_;
};

// What IVideoWindow does, on the user-interface thread (every method answers E_UNEXPECTED
// on another thread, and when no QApplication exists). The widget is made on the first call;
// it becomes a child of the owner's widget (platform::windowObject of the HWND), at the
// position given relative to the owner's client area. The owner may destroy it with itself:
// the next call makes a new one with the same settings. Destroying this object deletes the
// widget (later, through the event loop, when it happens on another thread).
class RendererWindow {
public:
    RendererWindow();
    ~RendererWindow();
    RendererWindow(const RendererWindow &) = delete;
    RendererWindow &operator=(const RendererWindow &) = delete;

    std::shared_ptr<VideoPicture> picture() const { return picture_; }

    HRESULT putOwner(OAHWND owner);
    HRESULT getOwner(OAHWND *owner) const;
    HRESULT putWindowStyle(LONG style);
    HRESULT getWindowStyle(LONG *style) const;
    HRESULT putVisible(LONG visible);
    HRESULT getVisible(LONG *visible) const;
    HRESULT setWindowPosition(LONG left, LONG top, LONG width, LONG height);
    HRESULT getWindowPosition(LONG *left, LONG *top, LONG *width, LONG *height) const;

    // The widget, or null before the first call (user-interface thread).
    QWidget *widget() const { return widget_.data(); }

private:
    bool onUiThread() const;
    VideoWindowWidget *ensureWidget();

    std::shared_ptr<VideoPicture> picture_;
    QPointer<VideoWindowWidget> widget_;
    OAHWND owner_ = 0;
    LONG style_ = 0;
    bool visible_ = false;
    QRect position_{0, 0, 320, 240};
};

} // namespace platform
