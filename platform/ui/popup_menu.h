// Popup menus built from a template of items, shown at a screen point, answering the choice.
#pragma once

#include <QPoint>

#include <span>

class QWidget;

namespace platform {

// One item of a popup menu template: its text (UTF-8, shown as written; '&' marks a mnemonic)
// and the command it answers. A null text stands for a separator.
struct PopupMenuItem {
    const char *text;
    int commandId;
};

// Shows a popup menu of the items with its top-left corner at screenPoint (moved, as any popup
// is, to stay on the screen), owned by `owner`, and waits in a nested event loop for the user.
// Returns the chosen item's command id, or 0 when the menu was dismissed. The choice is only
// returned: no command message goes to the owner. User-interface thread only.
int trackPopupMenu(std::span<const PopupMenuItem> items, QPoint screenPoint, QWidget *owner);

} // namespace platform
