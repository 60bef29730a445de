// ShellProc: the one window procedure of the main window, the video window and the panels.
#pragma once

#include "platform/window/message.h"

LRESULT ShellProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
