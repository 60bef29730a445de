// Stepping the chosen frame rate by one per click and per auto-repeat tick. The ticks come
// after 300, 275, 250 and 225 ms and then every 200 ms, so a held button speeds up.
#include "app/frame_rate_stepping.h"

#include "app/control_ids.h"
#include "app/shell_labels.h"
#include "app/shell_state.h"
#include "engine/editor_engine.h"
#include "platform/window/window_timer.h"

namespace {

constexpr std::uint32_t kFastestPeriodMs = 200;
// The start period must lie a whole number of these steps above the fastest one. From 300 four
// steps reach 200 exactly; from 210 the next tick would set 185.
constexpr std::uint32_t kPeriodStepMs = 25;

// Checks no limits itself: callers compare the rate with the slider's range first.
void stepRate(int delta)
{
    const std::int32_t rate = editorEngine().chosenFps + delta;
    editorEngine().setFrameRate(rate);
    setSliderPanelNumber(IDC_FRAME_RATE_LABEL, rate);
    setFrameRateSliderPosition(rate);
}

void startRepeat(std::uintptr_t timerId)
{
    ShellState &state = shellState();
    state.repeatTimer = timerId;
    platform::setTimer(mainWindowHandle(), timerId, state.repeatPeriodMs);
}

// The period goes back to its start value so that the next press begins slowly again.
void endRepeat()
{
    ShellState &state = shellState();
    platform::killTimer(mainWindowHandle(), state.repeatTimer);
    state.repeatPeriodMs = kRepeatStartPeriodMs;
    state.repeatTimer = 0;
}

} // namespace

void slowerButtonDown()
{
    // A repeat that belongs to either button blocks a new one, and at the minimum neither a step
    // nor a timer starts.
    if (shellState().repeatTimer != 0 || editorEngine().chosenFps <= frameRateSliderMinimum())
        return;
    startRepeat(kSlowerTimerId);
    stepRate(-1);
}

void fasterButtonDown()
{
    if (shellState().repeatTimer != 0 || editorEngine().chosenFps >= frameRateSliderMaximum())
        return;
    startRepeat(kFasterTimerId);
    stepRate(+1);
}

void slowerButtonUp()
{
    // Only the button that owns the timer ends it; releasing this one during the other's repeat
    // changes nothing.
    if (shellState().repeatTimer == kSlowerTimerId)
        endRepeat();
}

void fasterButtonUp()
{
    if (shellState().repeatTimer == kFasterTimerId)
        endRepeat();
}

void frameRateRepeatTick(std::uintptr_t timerId)
{
    ShellState &state = shellState();
    if (state.recordingPaused) {
        // The id stays set, so no new repeat starts until the button is released.
        platform::killTimer(mainWindowHandle(), timerId);
        return;
    }
    // At a limit the tick makes no step, but the timer runs on until the button is released.
    const std::int32_t rate = editorEngine().chosenFps;
    if (timerId == kSlowerTimerId && rate > frameRateSliderMinimum())
        stepRate(-1);
    else if (timerId == kFasterTimerId && rate < frameRateSliderMaximum())
        stepRate(+1);
    if (state.repeatPeriodMs > kFastestPeriodMs) {
        state.repeatPeriodMs -= kPeriodStepMs;
        // Setting the timer again under the same id applies the shorter period; at 200 ms it is
        // left alone.
        platform::setTimer(mainWindowHandle(), timerId, state.repeatPeriodMs);
    }
}

void stopFrameRateRepeat()
{
    if (shellState().repeatTimer != 0)
        endRepeat();
}
