// The list-view procedures that move and delete sequences, keeping the rows of the sequence
// list and the engine's SequenceList in step.
#pragma once

namespace platform {
class ListView;
}

// All three run on the user-interface thread with the list control of ListPanel (column 0 the
// title, column 1 the row's position counted from 1). Row i stands for the sequence at
// position i of the engine's SequenceList before and after each call.

// Moves the first selected row (and its sequence) one place up; nothing when the list is
// empty, nothing is selected or row 0 is selected. The moved row ends focused and selected.
void MoveSelectedSequenceUp(platform::ListView *list);

// Moves the first selected row (and its sequence) one place down unless it is the last row.
void MoveSelectedSequenceDown(platform::ListView *list);

// Asks "delete sequences" about the selected rows (all rows when none is selected) and, on OK,
// deletes them and their sequences and renumbers the rest. When the list is left empty, greys
// Save and leaves only "new sequence" usable on SequenceToolbar. False when the user did not
// confirm (nothing changed), true otherwise.
bool DeleteSelectedSequences(platform::ListView *list);

// Deletes every row and its sequence without asking, and leaves the empty list's commands:
// Save greyed, only "new sequence" usable on SequenceToolbar. For a change of video or of the
// output frame rate, which destroy all sequences.
void DeleteAllSequences(platform::ListView *list);
