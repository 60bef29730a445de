// The worker's host when the main window started it: posts to the window and its progress bar,
// and has the user-interface thread show the worker's dialogs.
#pragma once

#include <atomic>
#include <memory>

#include "converter/conversion_worker.h"
#include "platform/kernel/event.h"
#include "platform/window/message.h"

// Copied into the worker. The handles may outlive their windows: posts to a closed window are
// dropped, and a message box whose owner is gone has none. The dialogs block the worker until
// the user-interface thread has shown and closed them; that thread never waits for a worker.
class WindowConversionHost final : public ConversionHost {
public:
    WindowConversionHost(HWND mainWindow, HWND progressBar, std::shared_ptr<platform::Event> stop,
                         std::shared_ptr<std::atomic<bool>> ended);

    std::optional<OutputChoice> askOutputFile() override;
    void showMessage(const char *text, const char *caption, unsigned icon) override;
    // PBM_SETPOS with lParam 1.
    void progress(int percent) override;
    // The stop event, polled (an auto-reset event: one request is one stop).
    bool stopRequested() override;
    // Marks the conversion ended, then posts PBM_STEPIT to the bar and WM_USER to the window.
    void finished() override;

private:
    HWND mainWindow_;
    HWND progressBar_;
    std::shared_ptr<platform::Event> stop_;
    std::shared_ptr<std::atomic<bool>> ended_;
};
