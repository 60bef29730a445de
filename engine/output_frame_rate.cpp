// The fps MAX test's switch.
#include "engine/editor_engine.h"

void EditorEngine::setFpsTest(bool on, HWND window)
{
    // Waits for a test step under way, so that none follows the stop.
    std::lock_guard lock(fpsTestLock);
    // The window first: the playback thread posts to it as soon as it sees the test running.
    fpsTestWindow.store(window, std::memory_order_relaxed);
    fpsTestRunning.store(on, std::memory_order_relaxed);
}
