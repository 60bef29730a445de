// Popup menus on QMenu.
#include "platform/ui/popup_menu.h"

#include <QAction>
#include <QMenu>

namespace platform {

// Builds a temporary QMenu in template order, stores each command id in its action and reads back
// the chosen one.
int trackPopupMenu(std::span<const PopupMenuItem> items, QPoint screenPoint, QWidget *owner)
{
    QMenu menu(owner);
    for (const PopupMenuItem &item : items) {
        if (item.text == nullptr) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(QString::fromUtf8(item.text));
        action->setData(item.commandId);
    }
    const QAction *chosen = menu.exec(screenPoint);
    // An item with id 0 reads like a dismissal.
    return chosen != nullptr ? chosen->data().toInt() : 0;
}

} // namespace platform
