// Event-to-message translation for the shell's windows.
#include "platform/window/message_window.h"

#include "platform/window/server_focus.h"
#include "platform/window/window_registry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

namespace platform {

MessageWindow::MessageWindow(WindowProc procedure, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), procedure_(procedure)
{
    handle_ = registerWindow(this, [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return deliver(message, wParam, lParam);
    });
    setMouseTracking(true);
    watchServerFocus();
}

MessageWindow::~MessageWindow()
{
    // Unregister before the QWidget part goes, so no message reaches a half-destroyed window.
    unregisterWindow(handle_);
}

LRESULT MessageWindow::deliver(UINT message, WPARAM wParam, LPARAM lParam)
{
    return procedure_ != nullptr ? procedure_(handle_, message, wParam, lParam) : 0;
}

void MessageWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter_ = &painter;
    deliver(WM_PAINT, 0, 0);
    painter_ = nullptr;
}

void MessageWindow::closeEvent(QCloseEvent *event)
{
    // The procedure decides; closing the window is its business (the exit procedure).
    event->ignore();
    deliver(WM_CLOSE, 0, 0);
}

bool MessageWindow::activationTaken() const
{
    // Another window of ours is active now: it took the activation.
    if (QApplication::activeWindow() != nullptr)
        return true;
    // No window of ours is active. Under X11 that is a loss only when the server took the input
    // focus from this window for another; a window manager that gives the focus to no one once a
    // dialog of ours has gone leaves the activation with this window, as the dialog's owner.
    return !serverFocusWatched() || serverFocusTakenFrom(this);
}

void MessageWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isWindow())
        return;
    if (isActiveWindow())
        deliver(WM_ACTIVATE, WA_ACTIVE, 0);
    else if (activationTaken())
        deliver(WM_ACTIVATE, WA_INACTIVE, 0);
}

void MessageWindow::deliverButton(QMouseEvent *event, bool down)
{
    const QPoint at = event->position().toPoint();
    const LPARAM where = MAKELPARAM(static_cast<std::uint16_t>(at.x()), static_cast<std::uint16_t>(at.y()));
    if (event->button() == Qt::LeftButton)
        deliver(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0, where);
    else if (event->button() == Qt::RightButton)
        deliver(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, where);
}

void MessageWindow::mousePressEvent(QMouseEvent *event)
{
    deliverButton(event, true);
    QWidget::mousePressEvent(event);
}

void MessageWindow::mouseReleaseEvent(QMouseEvent *event)
{
    deliverButton(event, false);
    QWidget::mouseReleaseEvent(event);
}

void MessageWindow::mouseDoubleClickEvent(QMouseEvent *event) { deliverButton(event, true); }

void MessageWindow::mouseMoveEvent(QMouseEvent *event)
{
    deliver(WM_SETCURSOR, reinterpret_cast<WPARAM>(handle_), 0);
    QWidget::mouseMoveEvent(event);
}

void MessageWindow::enterEvent(QEnterEvent *event)
{
    deliver(WM_SETCURSOR, reinterpret_cast<WPARAM>(handle_), 0);
    QWidget::enterEvent(event);
}

MessageWindow *messageWindow(HWND window) { return qobject_cast<MessageWindow *>(windowObject(window)); }

} // namespace platform
