// The shell's commands that open dialogs: Save, Output frame rate, Play sequences, Help, About.
#pragma once

void saveCommand();
void outputFrameRateCommand();
void playSequencesCommand();
void helpCommand();
void aboutCommand();
