// The toolbar control: a row of flat image buttons that send command ids.
#pragma once

#include "platform/window/message.h"

#include <QPixmap>
#include <QSize>
#include <QWidget>

#include <functional>
#include <map>

class QAbstractButton;
class QToolButton;

namespace platform {

// Buttons show only their image (their text is the tool tip), are laid out from the left in
// the order added, each the image size plus the platform's default padding of 7 x 6 pixels, and
// start enabled. The toolbar never resizes or moves itself: its owner places it; buttons that
// do not fit are clipped. Its control id is set with setControlId, and it is a registered
// window (handle()) so that its commands can name it as their sender.
// User-interface thread only.
class ToolBar : public QWidget {
    Q_OBJECT

public:
    // imageStrip holds the button images side by side, each imageSize.
    ToolBar(QWidget *parent, int id, const QPixmap &imageStrip, QSize imageSize);
    ~ToolBar() override;

    HWND handle() const { return handle_; }

    // Adds a button at the right end showing image imageIndex of the strip (an index past the
    // strip shows no image).
    void addButton(int imageIndex, int commandId, const QString &toolTip);

    // A disabled button is the platform's indeterminate state: greyed, no clicks, no commands.
    // Unknown command ids are ignored.
    void setButtonEnabled(int commandId, bool enabled);
    bool isButtonEnabled(int commandId) const; // false for an unknown command id

    QAbstractButton *button(int commandId) const; // nullptr for an unknown command id
    int buttonCount() const { return static_cast<int>(buttons_.size()); }

    static QSize buttonSize(QSize imageSize);
    QSize sizeHint() const override;

    // A button was clicked; called with its command id.
    std::function<void(int commandId)> onCommand;

private:
    QPixmap imageStrip_;
    QSize imageSize_;
    std::map<int, QToolButton *> buttons_;
    int nextX_ = 0;
    HWND handle_ = nullptr;
};

} // namespace platform
