// The shell's side of recording: New sequence, keys A and S, and the end of a recording.
#pragma once

#include "sequences/new_sequence_settings.h"

#include <cstdint>
#include <functional>

// All of these run on the user-interface thread, in the fixed order of engine calls, shell
// state changes, StatePanel texts and pointer confinement that keeps the journal consistent.

// New sequence: pauses the video, shows the new-sequence dialog and, on START, starts the
// recording with the pointer confined to VideoWindow. Cancel leaves the video paused.
void newSequenceCommand();
// Key A while recording: pauses the recording (refused within 1000 ms of the previous pause) or
// resumes it.
void recordingPauseCommand();
// Key S while recording and not paused: pauses or resumes the picture only.
void imagePauseCommand();
// Space, or the main window losing activation, while recording: resumes a paused recording,
// ends it, frees the pointer and adds the sequence's row to the list.
void endRecordingCommand();

// The new-sequence dialog, shown modally over the main window on the settings record it fills;
// returns 1 when the user chose START and 0 when cancelled. START also does its part in the
// shell: the settings' cursor becomes the current cursor resource, StatePanel reads
// "Mode : Recording" and "State         : Run", FileToolbar's Open button and the
// PlayerToolbar group go indeterminate, and dialogAccepted is set; Cancel clears
// dialogAccepted.
using NewSequenceDialogRunner = std::function<int(NewSequenceSettings &settings)>;
// Replaces the dialog that New sequence shows (tests answer it without a window); an empty
// runner puts the program's own back.
void setNewSequenceDialogRunner(NewSequenceDialogRunner runner);

// The system's millisecond clock that the one-second guard of the recording pause reads:
// unsigned 32-bit milliseconds that wrap around.
using MillisecondClock = std::function<std::uint32_t()>;
// Replaces that clock (tests step it by hand); an empty clock puts the system's back.
void setRecordingPauseClock(MillisecondClock clock);
