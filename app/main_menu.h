// The main window's menu bar: its items, their greying and the menu group operation.
#pragma once

#include "platform/window/message.h"

#include <QObject>
#include <QString>

#include <map>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

// Menu 107. Choosing an item sends WM_COMMAND with its id to the window given at construction.
// Owned by the menu bar. User-interface thread only.
class MainMenu : public QObject {
public:
    MainMenu(QMenuBar *bar, HWND commandTarget);

    // False when no item carries the command.
    bool setItemEnabled(int commandId, bool enabled);
    bool hasItem(int commandId) const;
    bool isItemEnabled(int commandId) const;

    // Enables or greys the File items Open, New Sequence, Exit, Save and the two project items, the Config
    // item and every item of the Audio Device menu. The Help items are never greyed.
    void setGroupEnabled(bool enabled);

    // Replaces the Audio Device menu's items with one item per name, ids 10001 upwards, and
    // ticks the one at `checkedIndex` (-1: none).
    void setAudioDeviceItems(const std::vector<std::string> &names, int checkedIndex);
    void checkAudioDeviceItem(int index);
    int audioDeviceItemCount() const;

    QMenu *fileMenu() const { return fileMenu_; }
    QMenu *configMenu() const { return configMenu_; }
    QMenu *audioDeviceMenu() const { return audioMenu_; }
    QMenu *helpMenu() const { return helpMenu_; }
    QAction *item(int commandId) const;

private:
    QAction *addItem(QMenu *menu, const QString &text, int commandId);

    QMenuBar *bar_;
    HWND commandTarget_;
    QMenu *fileMenu_ = nullptr;
    QMenu *configMenu_ = nullptr;
    QMenu *audioMenu_ = nullptr;
    QMenu *helpMenu_ = nullptr;
    std::multimap<int, QAction *> items_;
    std::vector<QAction *> audioItems_;
};
