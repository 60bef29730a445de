// The progress bar control: a QProgressBar driven by the platform's PBM_* messages.
#pragma once

#include "platform/window/message.h"

#include <QProgressBar>

namespace platform {

// Starts with the platform's defaults: range 0 to 100, position 0, step 10, no text.
//
// A registered window: sendMessage / postMessage to handle() (posting works from any thread)
// reach it on the user-interface thread with
//   PBM_SETRANGE (lParam MAKELPARAM(min, max), unsigned 16-bit; answers the previous range the
//   same way), PBM_SETPOS (wParam position, clamped; answers the previous position),
//   PBM_SETSTEP (wParam step; answers the previous step), PBM_STEPIT (advances by the step and
//   starts over from the minimum, keeping the overshoot, once past the maximum; answers the
//   previous position).
class ProgressBar : public QProgressBar {
    Q_OBJECT

public:
    explicit ProgressBar(QWidget *parent = nullptr);
    ~ProgressBar() override;

    HWND handle() const { return handle_; }
    int step() const { return step_; }

private:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
    int step_ = 10;
};

} // namespace platform
