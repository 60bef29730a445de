// Accelerator table 107: keys that send commands to the main window.
#pragma once

#include "platform/window/message.h"

#include <QKeySequence>
#include <QObject>

#include <vector>

class QAction;
class QWidget;
class MainMenu;

// Each key is a window-wide shortcut of the main window, so it reaches the command handler
// whichever child has the focus, and the focused child never sees the key. A key whose command
// is also a greyed menu item is dropped, as the platform's accelerator translation does.
// Owned by the main window.
class Accelerators : public QObject {
public:
    struct Entry {
        QKeySequence key;
        int commandId;
    };

    Accelerators(QWidget *mainWindow, HWND commandTarget, const MainMenu *menu);

    static const std::vector<Entry> &table();

private:
    std::vector<QAction *> actions_;
};
