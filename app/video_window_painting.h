// Painting VideoWindow: black where no picture lies.
#pragma once

#include "platform/window/message.h"

#include <QRect>
#include <QSize>

#include <vector>

struct PicturePlacement;

// The rectangles of VideoWindow's client area to fill black. With no video opened yet, or
// while a render or a sequence playback runs, that is the whole window; otherwise the bands
// beside and above/below the picture that `placement` describes (its floats truncated).
std::vector<QRect> blackAreas(QSize client, bool videoOpened, bool modalBusy,
                              const PicturePlacement &placement);

// Handles a paint request received by `window`, one of the shell's windows. VideoWindow paints
// itself; a request for another window schedules VideoWindow's painting when what it shows
// is out of date (it has not been repainted whole since the black areas last changed).
void paintVideoWindow(HWND window);
