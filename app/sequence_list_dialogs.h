// The modal windows the sequence list opens, reached through functions a test can replace.
#pragma once

#include "sequences/font_choice.h"

#include <cstdint>
#include <functional>

// Each member opens one modal window and returns when it has closed. The list's procedures
// call them only through sequenceListDialogs(), so a test can answer in place of the user
// without driving a window that belongs to another subsystem. User-interface thread only.
struct SequenceListDialogs {
    // The system's font dialog on the record: on confirmation it writes the chosen font and
    // text colour into it; on cancel it leaves the record as it was.
    std::function<void(FontChoice &choice)> fontDialog;
    // SequenceTitleDialog (template 164, "Sequence title") for the listed sequence at the
    // position: 1 when closed with OK, 0 otherwise.
    std::function<int(std::int32_t position)> sequenceTitleDialog;
    // SequencePlaybackWindow (template 118) with the list's row count; the window clears
    // modalBusy when it closes.
    std::function<void(std::int32_t rowCount)> sequencePlaybackWindow;
};

// The functions in use; the program's own ones until a test replaces them.
SequenceListDialogs &sequenceListDialogs();

// Puts the program's own functions back.
void resetSequenceListDialogs();
