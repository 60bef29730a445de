// Menu 107 on Qt's menu bar.
#include "app/main_menu.h"

#include "engine/command_ids.h"
#include "platform/window/post_message.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {
// Menu item texts; the part after the tab is shown as the shortcut column.
constexpr const char *kFileMenu = "&File";
constexpr const char *kConfigMenu = "&Config";
constexpr const char *kAudioDeviceMenu = "&Audio Device";
constexpr const char *kHelpMenu = "&Help";
} // namespace

// Being a child of the bar, this object is deleted with it. The target has to be set before the
// body runs, because addItem copies it into each item's handler.
MainMenu::MainMenu(QMenuBar *bar, HWND commandTarget) : QObject(bar), bar_(bar), commandTarget_(commandTarget)
{
    fileMenu_ = bar_->addMenu(kFileMenu);
    addItem(fileMenu_, "&Open...\tCtrl+O", ID_OPEN);
    addItem(fileMenu_, "&New Sequence...\tCtrl+Q", ID_NEW_SEQUENCE);
    addItem(fileMenu_, "&Save...\tCtrl+S", ID_SAVE);
    addItem(fileMenu_, "E&xit", ID_EXIT);
    fileMenu_->addSeparator();
    addItem(fileMenu_, "Save Pro&ject...\tCtrl+Shift+S", ID_SAVE_PROJECT);
    addItem(fileMenu_, "Open P&roject...\tCtrl+Shift+O", ID_OPEN_PROJECT);

    configMenu_ = bar_->addMenu(kConfigMenu);
    addItem(configMenu_, "Output &Fps config... \tCtrl+F", ID_FPS_CONFIG);

    audioMenu_ = bar_->addMenu(kAudioDeviceMenu);
    // Until the device list is read the menu holds one empty item that does nothing.
    audioItems_.push_back(addItem(audioMenu_, "", 0));

    helpMenu_ = bar_->addMenu(kHelpMenu);
    addItem(helpMenu_, "&Help Topics", ID_HELP_TOPICS);
    addItem(helpMenu_, "&About", ID_ABOUT);
}

// The handler captures the target and the id by value, so it does not reach back into this object.
// A choice arrives as WM_COMMAND with the id in the low word, 0 in the high word and 0 as lParam.
// The map entry made here is what the lookups by id rely on.
QAction *MainMenu::addItem(QMenu *menu, const QString &text, int commandId)
{
    QAction *action = menu->addAction(text);
    const HWND target = commandTarget_;
    QObject::connect(action, &QAction::triggered, [target, commandId] {
        platform::sendMessage(target, WM_COMMAND, MAKEWPARAM(static_cast<std::uint16_t>(commandId), 0), 0);
    });
    items_.emplace(commandId, action);
    return action;
}

// Null when the id is unknown. The map allows several items under one id and this gives just one
// of them, while setItemEnabled walks them all.
QAction *MainMenu::item(int commandId) const
{
    auto found = items_.find(commandId);
    return found == items_.end() ? nullptr : found->second;
}

bool MainMenu::setItemEnabled(int commandId, bool enabled)
{
    bool any = false;
    auto [first, last] = items_.equal_range(commandId);
    for (auto it = first; it != last; ++it) {
        it->second->setEnabled(enabled);
        any = true;
    }
    return any;
}

bool MainMenu::hasItem(int commandId) const { return items_.count(commandId) != 0; }

bool MainMenu::isItemEnabled(int commandId) const
{
    QAction *action = item(commandId);
    return action != nullptr && action->isEnabled();
}

// The device items are reached through audioItems_ and not by id, so the empty placeholder with id
// 0 is greyed along with real devices.
void MainMenu::setGroupEnabled(bool enabled)
{
    for (int id :
         {ID_OPEN, ID_NEW_SEQUENCE, ID_EXIT, ID_SAVE, ID_FPS_CONFIG, ID_SAVE_PROJECT, ID_OPEN_PROJECT})
        setItemEnabled(id, enabled);
    for (QAction *action : audioItems_)
        action->setEnabled(enabled);
}

void MainMenu::setAudioDeviceItems(const std::vector<std::string> &names, int checkedIndex)
{
    // An old action must leave items_ before it is deleted, or item() could hand out a dangling
    // pointer. The search goes by pointer, and erasing invalidates the iterator, so the loop ends
    // right there.
    for (QAction *action : audioItems_) {
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->second == action) {
                items_.erase(it);
                break;
            }
        }
        audioMenu_->removeAction(action);
        // Deletion waits for the event loop, so an action whose own trigger led here is not
        // destroyed while it is still emitting.
        action->deleteLater();
    }
    audioItems_.clear();
    // The bound is inclusive: the id range holds last minus first plus one devices, and names
    // beyond that are left out. With a first id of 10001, names[2] becomes item 10003.
    for (std::size_t i = 0; i < names.size() && i <= ID_AUDIO_DEVICE_LAST - ID_AUDIO_DEVICE_FIRST; ++i) {
        QAction *action = addItem(audioMenu_, QString::fromStdString(names[i]),
                                  ID_AUDIO_DEVICE_FIRST + static_cast<int>(i));
        action->setCheckable(true);
        audioItems_.push_back(action);
    }
    checkAudioDeviceItem(checkedIndex);
}

// Sets the state of each item, so the earlier tick goes away by itself. An index of -1, or one
// past the end, leaves nothing ticked.
void MainMenu::checkAudioDeviceItem(int index)
{
    for (std::size_t i = 0; i < audioItems_.size(); ++i)
        audioItems_[i]->setChecked(static_cast<int>(i) == index);
}

int MainMenu::audioDeviceItemCount() const { return static_cast<int>(audioItems_.size()); }
