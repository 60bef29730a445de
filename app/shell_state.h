// The shell's process-wide state: its window handles and the editor's modes, owned by the
// user-interface thread.
#pragma once

#include "platform/window/message.h"

#include <QCursor>

#include <cstdint>
#include <optional>
#include <string>

class QMenuBar;
class QStatusBar;
class QWidget;

namespace platform {
class MessageWindow;
class ToolBar;
class TrackBar;
class ListView;
} // namespace platform

class MainMenu;
class Accelerators;

// The main window and its children, filled once while the main window is built.
struct ShellWindows {
    platform::MessageWindow *mainWindow = nullptr;
    QWidget *clientArea = nullptr; // the main window's area below the menu bar
    QMenuBar *menuBar = nullptr;
    MainMenu *menu = nullptr;
    Accelerators *accelerators = nullptr;
    platform::MessageWindow *videoWindow = nullptr;
    platform::ToolBar *fileToolbar = nullptr;
    platform::ToolBar *playerToolbar = nullptr;
    platform::MessageWindow *statePanel = nullptr;
    platform::ToolBar *sequenceToolbar = nullptr;
    platform::MessageWindow *listPanel = nullptr;
    platform::MessageWindow *ratePanel = nullptr;
    platform::MessageWindow *sliderPanel = nullptr;
    QStatusBar *statusBar = nullptr;

    // Controls inside the panels the shell talks to most.
    platform::ListView *sequenceList = nullptr;
    platform::TrackBar *frameRateSlider = nullptr;
    platform::TrackBar *positionSlider = nullptr;
};

// The editor's modes and the shell's bookkeeping; all false or 0 at start.
struct ShellState {
    bool videoOpened = false;
    bool recording = false;
    bool recordingPaused = false;
    bool imagePaused = false;
    bool seekedWhilePaused = false;
    bool modalBusy = false;
    std::uint32_t lastPauseTimeMs = 0;
    std::string savedStateText; // at most 49 characters
    bool dialogAccepted = false;
    std::uintptr_t repeatTimer = 0; // 0, kFasterTimerId or kSlowerTimerId
    std::uint32_t repeatPeriodMs = 300;
    std::int32_t cursorResourceId = 167;
    std::optional<QCursor> loadedCursor;
    bool audioMenuFilled = false;
    // Text last written to the output-rate label by WM_FRAME_STATS; empty before the first.
    std::string outputRateText;
};

// Auto-repeat timers of the frame-rate stepping.
constexpr std::uintptr_t kFasterTimerId = 1000;
constexpr std::uintptr_t kSlowerTimerId = 2000;
constexpr std::uint32_t kRepeatStartPeriodMs = 300;

ShellWindows &shellWindows();
ShellState &shellState();

// Puts the state back to its start values and forgets the windows (after the main window has
// been destroyed, so that a new one can be built in the same process).
void resetShell();

// The handle of the main window, or nullptr.
HWND mainWindowHandle();
