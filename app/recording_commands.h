// The shell's side of recording: New sequence, keys A and S, and the end of a recording.
#pragma once

void newSequenceCommand();
void recordingPauseCommand();
void imagePauseCommand();
void endRecordingCommand();
