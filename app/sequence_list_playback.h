// Playing sequences from the list: the double-click and the context menu's Play.
#pragma once

namespace platform {
class ListView;
}

// Both play the selected rows (every row when none is selected) in the sequence playback
// window, modally, and afterwards give the main window back its player at outputFps, the
// position label at 0, the state line "State         : Stop" and its 535 x 500 size.
// User-interface thread only; the callers have checked that the list has rows and that no
// recording runs.

// Double-click: rewinds, stops and holds the video first; modalBusy is set once the frame pump
// has made its first pass.
void playSequencesFromDoubleClick(platform::ListView *list);

// Context menu's Play (the right-click has already held, rewound and stopped the video);
// modalBusy is set before the wait for the frame pump.
void playSequencesFromContextMenu(platform::ListView *list);
