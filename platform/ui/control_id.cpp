// Control ids kept on the widgets themselves, so that a widget's id goes with it.
#include "platform/ui/control_id.h"

#include <QString>
#include <QVariant>
#include <QWidget>

#include <deque>

namespace platform {
namespace {
constexpr const char *kControlIdProperty = "controlId";
} // namespace

void setControlId(QWidget *control, int id)
{
    if (id == 0) {
        control->setProperty(kControlIdProperty, QVariant());
        control->setObjectName(QString());
        return;
    }
    control->setProperty(kControlIdProperty, id);
    control->setObjectName(QStringLiteral("ctl_%1").arg(id));
}

int controlId(const QWidget *control)
{
    const QVariant id = control->property(kControlIdProperty);
    return id.isValid() ? id.toInt() : 0;
}

QWidget *findControl(const QWidget *parent, int id)
{
    if (parent == nullptr || id == 0)
        return nullptr;
    // Breadth first: a dialog's own control wins over one of the same id inside a child panel.
    std::deque<const QObject *> pending{parent};
    while (!pending.empty()) {
        const QObject *node = pending.front();
        pending.pop_front();
        for (QObject *child : node->children()) {
            if (!child->isWidgetType())
                continue;
            auto *widget = static_cast<QWidget *>(child);
            if (controlId(widget) == id)
                return widget;
            pending.push_back(widget);
        }
    }
    return nullptr;
}

} // namespace platform
