// The help page in a window of the editor's own, for a desktop that cannot open it.
#pragma once

class QString;
class QWidget;

// Shows the HTML page at path in a window owned by owner: pictures beside the page are drawn,
// links inside it are followed in the same window and links to the web go to the desktop.
// A second call brings the same window back with the page reloaded. The window lives until
// its owner is destroyed. User-interface thread only.
void showHelpWindow(QWidget *owner, const QString &path);
