// The shell's way into the "Video fps config" dialog.
#pragma once

// Shows the dialog modally over the main window; `calledAfterOpen` is 1 right after a video
// was opened (the fps test starts at once) and 0 from the Config menu.
void showOutputFpsDialog(int calledAfterOpen);

// What the dialog's OK leaves behind for a rate chosen without it (a project's rate, 1 to 15):
// the output rate applied, the video playing at half of it, the frame-rate slider ranging up to
// it, the Config item enabled and RatePanel showing the rate.
void applyFixedOutputFps(int rate);
