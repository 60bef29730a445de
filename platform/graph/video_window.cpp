// The video window: the picture hand-over between threads, its widget and its placement.
#include "platform/graph/video_window.h"

#include <cstring>

#include <QApplication>
#include <QPainter>
#include <QThread>

#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"

namespace platform {

bool VideoPicture::showsAlready(const unsigned char *bits, int width, int height, bool bottomUp) const
{
    std::lock_guard lock(lock_);
    if (image_.isNull() || image_.width() != width || image_.height() != height)
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const int from = bottomUp ? height - 1 - y : y;
        if (std::memcmp(image_.constScanLine(y), bits + rowBytes * static_cast<std::size_t>(from),
                        rowBytes) != 0)
            return false;
    }
    return true;
}

void VideoPicture::store(const unsigned char *bits, int width, int height, bool bottomUp)
{
    // A paused or held video keeps delivering the same picture at the output rate: showing it
    // again would change nothing on screen, so it costs neither a copy nor a repaint.
    if (showsAlready(bits, width, height, bottomUp))
        return;
    // The copy is made outside the lock, so the painter never waits for a whole frame's copy.
    QImage next(width, height, QImage::Format_RGB32);
    if (next.isNull())
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const int from = bottomUp ? height - 1 - y : y;
        std::memcpy(next.scanLine(y), bits + rowBytes * static_cast<std::size_t>(from), rowBytes);
    }
    std::lock_guard lock(lock_);
    image_ = std::move(next);
    // One queued repaint at a time: a widget that paints slowly sees only the latest picture.
    if (widget_ && !repaintAsked_.exchange(true, std::memory_order_acq_rel)) {
        QWidget *target = widget_;
        // Through the window layer's locked queue rather than Qt's own: the hand-off of the call
        // is then visible to the thread checkers, and a widget gone by then simply misses it.
        const bool posted = postCall(windowHandle(target), [this, target] {
            repaintAsked_.store(false, std::memory_order_release);
            target->update();
        });
        if (!posted)
            repaintAsked_.store(false, std::memory_order_release);
    }
}

QImage VideoPicture::image() const
{
    std::lock_guard lock(lock_);
    return image_;
}

void VideoPicture::attach(QWidget *widget)
{
    std::lock_guard lock(lock_);
    widget_ = widget;
    repaintAsked_.store(false, std::memory_order_release);
}

void VideoPicture::detach(QWidget *widget)
{
    std::lock_guard lock(lock_);
    if (widget_ == widget)
        widget_ = nullptr;
}

VideoWindowWidget::VideoWindowWidget(std::shared_ptr<VideoPicture> picture) : picture_(std::move(picture))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // A handle of its own, for the repaint calls the streaming thread posts; it takes no messages.
    registerWindow(this, [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    picture_->attach(this);
}

VideoWindowWidget::~VideoWindowWidget()
{
    // Before QWidget's destructor runs: no store may queue a call to a half-destroyed widget.
    // A call already queued is dropped by Qt with the object.
    picture_->detach(this);
}

void VideoWindowWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QImage image = picture_->image();
    if (image.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(rect(), image);
}

RendererWindow::RendererWindow() : picture_(std::make_shared<VideoPicture>()) {}

RendererWindow::~RendererWindow()
{
    VideoWindowWidget *widget = widget_.data();
    if (!widget)
        return;
    if (QThread::currentThread() == widget->thread())
        delete widget;
    else
        widget->deleteLater();
}

bool RendererWindow::onUiThread() const
{
    QCoreApplication *app = QCoreApplication::instance();
    return qobject_cast<QApplication *>(app) != nullptr && QThread::currentThread() == app->thread();
}

VideoWindowWidget *RendererWindow::ensureWidget()
{
    if (widget_)
        return widget_.data();
    auto *widget = new VideoWindowWidget(picture_);
    widget_ = widget;
    if (QObject *owner = windowObject(reinterpret_cast<HWND>(owner_)); owner && owner->isWidgetType())
        widget->setParent(static_cast<QWidget *>(owner));
    widget->setGeometry(position_);
    widget->setVisible(visible_);
    return widget;
}

HRESULT RendererWindow::putOwner(OAHWND owner)
{
    if (!onUiThread())
        return E_UNEXPECTED;
    QObject *object = owner ? windowObject(reinterpret_cast<HWND>(owner)) : nullptr;
    if (owner && (!object || !object->isWidgetType()))
        return E_INVALIDARG;
    owner_ = owner;
    VideoWindowWidget *widget = ensureWidget();
    auto *parent = static_cast<QWidget *>(object);
    if (widget->parentWidget() != parent) {
        widget->setParent(parent); // hides it, as reparenting does in Qt
        widget->setGeometry(position_);
        widget->setVisible(visible_);
    }
    return S_OK;
}

HRESULT RendererWindow::getOwner(OAHWND *owner) const
{
    if (!owner)
        return E_POINTER;
    *owner = owner_;
    return S_OK;
}

HRESULT RendererWindow::putWindowStyle(LONG style)
{
    if (!onUiThread())
        return E_UNEXPECTED;
    style_ = style;
    return S_OK;
}

HRESULT RendererWindow::getWindowStyle(LONG *style) const
{
    if (!style)
        return E_POINTER;
    *style = style_;
    return S_OK;
}

HRESULT RendererWindow::putVisible(LONG visible)
{
    if (!onUiThread())
        return E_UNEXPECTED;
    if (visible != OATRUE && visible != OAFALSE)
        return E_INVALIDARG;
    visible_ = visible == OATRUE;
    ensureWidget()->setVisible(visible_);
    return S_OK;
}

HRESULT RendererWindow::getVisible(LONG *visible) const
{
    if (!visible)
        return E_POINTER;
    *visible = visible_ ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT RendererWindow::setWindowPosition(LONG left, LONG top, LONG width, LONG height)
{
    if (!onUiThread())
        return E_UNEXPECTED;
    if (width < 0 || height < 0)
        return E_INVALIDARG;
    position_ = QRect(left, top, width, height);
    ensureWidget()->setGeometry(position_);
    return S_OK;
}

HRESULT RendererWindow::getWindowPosition(LONG *left, LONG *top, LONG *width, LONG *height) const
{
    if (!left || !top || !width || !height)
        return E_POINTER;
    *left = position_.x();
    *top = position_.y();
    *width = position_.width();
    *height = position_.height();
    return S_OK;
}

} // namespace platform
