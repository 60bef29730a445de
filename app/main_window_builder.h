// Building the main window and all its children, in their fixed order and places.
#pragma once

class QWidget;

// Creates the main window, its menu, VideoWindow, the three toolbars, the four panels and the
// status bar, fills shellWindows(), disables what starts disabled and hands the engine its
// windows. The window is not shown yet.
void createMainWindow();

// Gives the main window its standard size, a client area of 535 x 500 (the window manager's
// frame lies outside it), with its frame's top-left corner at its current position, or at `x`,
// `y` when given.
void placeMainWindow(QWidget *mainWindow, int x = -1, int y = -1);
