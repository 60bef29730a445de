// The set-up each panel runs when its dialog is initialised.
#pragma once

#include "platform/window/message.h"

void panelSetUp(HWND panel);
