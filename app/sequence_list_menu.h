// The sequence list's right-click: its context menu and the title-font and title actions.
#pragma once

namespace platform {
class ListView;
}

// All run on the user-interface thread with the list control of ListPanel.

// A right-click on a list with rows while no recording runs: holds the video; with rows
// selected, also rewinds and stops it, shows the context menu beside the row under the
// pointer and carries out the chosen item.
void sequenceListRightClick(platform::ListView *list);

// Change Font...: the font dialog on a copy of the first selected sequence's font choice, whose
// outcome (the first sequence's choice when cancelled) then goes to every selected sequence.
// Nothing while a recording runs.
void changeSelectedSequencesFont(platform::ListView *list);

// Edit title...: the title dialog for the first selected sequence; on OK its new title becomes
// that row's label. Nothing while a recording runs.
void editFirstSelectedSequenceTitle(platform::ListView *list);
