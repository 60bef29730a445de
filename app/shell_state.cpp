// The single shell record.
#include "app/shell_state.h"

#include "platform/window/message_window.h"

// Keeps one window record and one mode record, each built on first use; a reset overwrites their
// contents, so references to them stay valid.
ShellWindows &shellWindows()
{
    static ShellWindows windows;
    return windows;
}

ShellState &shellState()
{
    static ShellState state;
    return state;
}

void resetShell()
{
    shellWindows() = ShellWindows{};
    shellState() = ShellState{};
}

HWND mainWindowHandle()
{
    return shellWindows().mainWindow != nullptr ? shellWindows().mainWindow->handle() : nullptr;
}
