// Starting and tearing down the editor inside a test process.
#pragma once

#include <QString>
#include <QWidget>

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

