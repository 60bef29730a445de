// The shell's way into the "Video fps config" dialog.
#pragma once

// Shows the dialog modally over the main window; `calledAfterOpen` is 1 right after a video
// was opened (the fps test starts at once) and 0 from the Config menu.
void showOutputFpsDialog(int calledAfterOpen);
