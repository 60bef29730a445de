// A widget whose Qt events reach a window procedure as messages, the way the editor's shell
// handles its windows.
#pragma once

#include "platform/window/message.h"

#include <QWidget>

class QPainter;

namespace platform {

// Translates Qt's events into the messages a window procedure expects:
//   paint -> WM_PAINT (activePainter() is valid during the call), close -> WM_CLOSE (the window
//   stays open unless the procedure destroys it), activation of a top-level window ->
//   WM_ACTIVATE WA_ACTIVE, and its loss -> WM_ACTIVATE WA_INACTIVE once another window has taken
//   the activation: one of ours, or under X11 any window that took the server's input focus
//   from this one (when the focus merely went to no one after another window of ours went away,
//   as some window managers leave it for a while, nothing is sent: see server_focus.h), mouse
//   buttons -> WM_LBUTTONDOWN/UP, WM_RBUTTONDOWN/UP with the client position in lParam (a
//   double-click arrives as a second button-down: the class asks for no double-click
//   messages), pointer entering or moving -> WM_SETCURSOR.
// Posted and sent messages reach the same procedure through the window registry.
class MessageWindow : public QWidget {
    Q_OBJECT

public:
    MessageWindow(WindowProc procedure, QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~MessageWindow() override;

    HWND handle() const { return handle_; }

    // The painter of the WM_PAINT being handled for this window, or nullptr outside one.
    QPainter *activePainter() const { return painter_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;

private:
    LRESULT deliver(UINT message, WPARAM wParam, LPARAM lParam);
    // On a loss of Qt's activation: whether another window took it.
    bool activationTaken() const;
    void deliverButton(QMouseEvent *event, bool down);

    WindowProc procedure_;
    HWND handle_ = nullptr;
    QPainter *painter_ = nullptr;
};

// The MessageWindow behind a handle, or nullptr.
MessageWindow *messageWindow(HWND window);

} // namespace platform
