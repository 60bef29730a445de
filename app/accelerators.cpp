// Accelerators as QActions on the main window.
#include "app/accelerators.h"

#include "app/main_menu.h"
#include "engine/command_ids.h"
#include "platform/window/post_message.h"

#include <QAction>
#include <QWidget>

// Holds the fixed list of keys and commands and gives the main window one QAction for each entry.
// A triggered action sends its command as WM_COMMAND to the target handle, unless the menu has
// that command greyed. The list is built on the first call and shared by later ones.
const std::vector<Accelerators::Entry> &Accelerators::table()
{
    static const std::vector<Entry> entries{
        {QKeySequence(Qt::Key_A), ID_RECORDING_PAUSE},
        {QKeySequence(Qt::Key_D), ID_KEY_D},
        {QKeySequence(Qt::CTRL | Qt::Key_F), ID_FPS_CONFIG},
        {QKeySequence(Qt::CTRL | Qt::Key_O), ID_OPEN},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), ID_NEW_SEQUENCE},
        {QKeySequence(Qt::Key_R), ID_HELP_TOPICS},
        {QKeySequence(Qt::Key_S), ID_IMAGE_PAUSE},
        {QKeySequence(Qt::CTRL | Qt::Key_S), ID_SAVE},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), ID_SAVE_PROJECT},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), ID_OPEN_PROJECT},
        {QKeySequence(Qt::Key_Delete), ID_DELETE_KEY},
        {QKeySequence(Qt::Key_Space), ID_TERMINATE},
        {QKeySequence(Qt::Key_X), ID_KEY_X},
        {QKeySequence(Qt::Key_Z), ID_KEY_Z},
    };
    return entries;
}

Accelerators::Accelerators(QWidget *mainWindow, HWND commandTarget, const MainMenu *menu)
    : QObject(mainWindow)
{
    for (const Entry &entry : table()) {
        auto *action = new QAction(mainWindow);
        action->setShortcut(entry.key);
        action->setShortcutContext(Qt::WindowShortcut);
        const int commandId = entry.commandId;
        // The raw menu pointer and the handle are captured as they are, so both must stay valid
        // for as long as the action can fire.
        QObject::connect(action, &QAction::triggered, [commandTarget, menu, commandId] {
            // A command without a menu item skips the enabled test and is sent.
            if (menu->hasItem(commandId) && !menu->isItemEnabled(commandId))
                return;
            // The high word 1 marks a command that came from an accelerator.
            platform::sendMessage(commandTarget, WM_COMMAND,
                                  MAKEWPARAM(static_cast<std::uint16_t>(commandId), 1), 0);
        });
        // The shortcut works only once the action is added to a widget; being its child is not
        // enough.
        mainWindow->addAction(action);
        actions_.push_back(action);
    }
}
