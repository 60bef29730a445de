// The two sliders of SliderPanel: frame rate and media position.
#pragma once

#include "platform/window/message.h"

// A slider moved by the user (WM_HSCROLL from `slider`).
void sliderMoved(HWND slider);
// The frame-rate slider's thumb was released: the rate takes effect.
void frameRateSliderReleased();
