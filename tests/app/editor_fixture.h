// Starting and tearing down the editor inside a test process.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>
#include <string>

namespace platform {
class MessageWindow;
}

// Builds the editor as the program does at start-up (main window shown, runtime tested).
void startTestEditor();

// Destroys what the last startTestEditor built and puts the shell and the quit state back.
void tearDownTestEditor();

// A control of one of the panels by id.
QWidget *panelControl(QWidget *panel, int id);
QString panelText(QWidget *panel, int id);

// Lets queued messages and timers run for a moment.
void pumpEvents(int ms = 20);

// What a modal window showed when it appeared.
struct ModalRecord {
    QString title;
    QString text; // a message box's text; empty for other windows
};

// From the next event-loop turns on, waits (up to 5 s) for modal windows, records them and
// answers them: without `answer`, message boxes, by clicking the button with `buttonText`;
// with `answer`, other dialogs, by calling it. Stops after `count` of them. Returns the records,
// which the test reads after the modals have closed.
std::shared_ptr<std::vector<ModalRecord>> answerModals(const QString &buttonText,
                                                        std::function<void(QWidget *)> answer = {},
                                                        int count = 1);

// Ends every watcher answerModals started.
void stopModalWatchers();
