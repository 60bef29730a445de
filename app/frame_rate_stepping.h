// Frame-rate stepping with the mouse buttons: left slower, right faster, with auto-repeat.
#pragma once

#include <cstdint>

void slowerButtonDown();
void slowerButtonUp();
void fasterButtonDown();
void fasterButtonUp();
void frameRateRepeatTick(std::uintptr_t timerId);

// Kills a running auto-repeat timer and puts the period back (a recording that ends).
void stopFrameRateRepeat();
