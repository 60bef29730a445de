// The toolbar button groups and their enabled or indeterminate states.
#pragma once

// PlayerToolbar: Play, Stop, Pause, Single frame ahead, Single frame back.
void setPlayerToolbarEnabled(bool enabled);
// SequenceToolbar: all six buttons.
void setSequenceToolbarEnabled(bool enabled);
// Single buttons.
void setOpenButtonEnabled(bool enabled);
void setNewSequenceButtonEnabled(bool enabled);
