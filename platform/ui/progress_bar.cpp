// Progress bar messages.
#include "platform/ui/progress_bar.h"

#include "platform/window/window_registry.h"

#include <algorithm>

namespace platform {

// Starts an empty bar and routes messages for its handle into handleMessage, which applies them
// through QProgressBar and answers with the state before the change.
ProgressBar::ProgressBar(QWidget *parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    handle_ = registerWindow(this, [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return handleMessage(message, wParam, lParam);
    });
}

ProgressBar::~ProgressBar() { unregisterWindow(handle_); }

LRESULT ProgressBar::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case PBM_SETRANGE: {
        const LPARAM previous =
            MAKELPARAM(static_cast<std::uint16_t>(minimum()), static_cast<std::uint16_t>(maximum()));
        const auto range = static_cast<std::uintptr_t>(lParam);
        // A maximum below the minimum is raised to it: 50 and 20 give 50 to 50.
        setRange(LOWORD(range), std::max<int>(LOWORD(range), HIWORD(range)));
        return previous;
    }
    case PBM_SETPOS: {
        const int previous = value();
        setValue(std::clamp(static_cast<int>(wParam), minimum(), maximum()));
        return previous;
    }
    case PBM_SETSTEP: {
        const int previous = step_;
        step_ = static_cast<int>(wParam);
        return previous;
    }
    case PBM_STEPIT: {
        const int previous = value();
        int next = previous + step_;
        // In 0 to 100 with step 10, 95 wraps to 5, while 90 stops at 100.
        if (next > maximum())
            next = minimum() + (next - maximum());
        // Needed for a negative step, or an overshoot longer than the range.
        setValue(std::clamp(next, minimum(), maximum()));
        return previous;
    }
    default:
        return 0;
    }
}

} // namespace platform
