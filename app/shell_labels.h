// Writing the shell's panel texts and number labels.
#pragma once

#include <cstdint>
#include <string>

// Set number label: the signed value as decimal text.
void setSliderPanelNumber(int controlId, std::int32_t value);
void setRatePanelNumber(int controlId, std::int32_t value);
void setRatePanelText(int controlId, const std::string &text);
void setStatePanelText(int controlId, const std::string &text);

// Makes fps the output rate RatePanel shows (label 1020, as "%i\n"), also for the frame
// statistics that follow without a rate of their own.
void setOutputRateText(std::int32_t fps);
std::string statePanelText(int controlId);

// The state line of StatePanel.
void setStateLine(const char *text);

// Shows or hides the recording indicator.
void showRecordingIndicator(bool shown);

// Moves the frame-rate slider's thumb (as the program, not the user: no notification).
void setFrameRateSliderPosition(std::int32_t position);
std::int32_t frameRateSliderPosition();
std::int32_t frameRateSliderMinimum();
std::int32_t frameRateSliderMaximum();
