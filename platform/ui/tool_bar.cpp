// Toolbar buttons cut from an image strip.
#include "platform/ui/tool_bar.h"

#include "platform/ui/control_id.h"
#include "platform/window/window_registry.h"

#include <QIcon>
#include <QToolButton>

namespace platform {
namespace {
// The platform's toolbars leave a two-pixel strip above the buttons.
constexpr int kTopMarginPx = 2;
} // namespace

// Cuts button icons from one image strip and places the buttons left to right, with nextX_ holding
// the left edge of the next one. The toolbar owns the buttons as their parent, and buttons_ finds
// them by command id. A click reads onCommand at that moment, so the owner may set it after adding
// buttons.
ToolBar::ToolBar(QWidget *parent, int id, const QPixmap &imageStrip, QSize imageSize)
    : QWidget(parent), imageStrip_(imageStrip), imageSize_(imageSize)
{
    setControlId(this, id);
    setAutoFillBackground(true);
    handle_ = registerWindow(this, [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
}

ToolBar::~ToolBar() { unregisterWindow(handle_); }

// A 16 x 15 image gives a 23 x 21 button.
QSize ToolBar::buttonSize(QSize imageSize) { return imageSize + QSize(7, 6); }

void ToolBar::addButton(int imageIndex, int commandId, const QString &toolTip)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("cmd_%1").arg(commandId));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::NoFocus);
    const QRect source(imageIndex * imageSize_.width(), 0, imageSize_.width(), imageSize_.height());
    // A cell only partly inside the strip also leaves the button without an icon.
    if (!imageStrip_.isNull() && imageStrip_.rect().contains(source))
        button->setIcon(QIcon(imageStrip_.copy(source)));
    button->setIconSize(imageSize_);
    button->setToolTip(toolTip);
    const QSize size = buttonSize(imageSize_);
    button->setGeometry(nextX_, kTopMarginPx, size.width(), size.height());
    nextX_ += size.width();
    // A child added to an already visible parent stays hidden until shown.
    button->show();
    // A disabled QToolButton emits no clicked(), so an indeterminate button sends nothing.
    connect(button, &QToolButton::clicked, this, [this, commandId] {
        if (onCommand)
            onCommand(commandId);
    });
    // Ids need to be unique: a repeated one replaces the entry, and the earlier button can no
    // longer be looked up.
    buttons_[commandId] = button;
}

void ToolBar::setButtonEnabled(int commandId, bool enabled)
{
    auto found = buttons_.find(commandId);
    if (found != buttons_.end())
        found->second->setEnabled(enabled);
}

bool ToolBar::isButtonEnabled(int commandId) const
{
    auto found = buttons_.find(commandId);
    // Asks relative to the toolbar, so disabling the whole toolbar does not change the answer.
    return found != buttons_.end() && found->second->isEnabledTo(this);
}

QAbstractButton *ToolBar::button(int commandId) const
{
    auto found = buttons_.find(commandId);
    return found == buttons_.end() ? nullptr : found->second;
}

// Two buttons with 16 x 15 images give 46 x 23.
QSize ToolBar::sizeHint() const { return QSize(nextX_, kTopMarginPx + buttonSize(imageSize_).height()); }

} // namespace platform
