// Painting of the template group box.
#include "platform/ui/group_box.h"

#include <QFontMetrics>
#include <QPainter>

namespace platform {

GroupBox::GroupBox(const QString &title, QWidget *parent) : QGroupBox(title, parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void GroupBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // The frame starts half a line down even without a title, so an empty group box sits
    // where a titled one would.
    const QRect frame = rect().adjusted(0, metrics.height() / 2, -1, -1);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.adjusted(1, 1, 0, 0));

    if (title().isEmpty())
        return;
    const int indent = metrics.averageCharWidth();
    const QRect textRect(indent, 0, metrics.horizontalAdvance(title()) + 2, metrics.height());
    painter.fillRect(textRect, palette().window());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, title());
}

} // namespace platform
