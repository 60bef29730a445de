// Slider movements: the position slider seeks at once, the rate slider only on release.
#include "app/sliders.h"

#include "app/control_ids.h"
#include "app/shell_labels.h"
#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "engine/editor_engine.h"
#include "platform/ui/track_bar.h"
#include "platform/window/post_message.h"

namespace {
// Asks the control itself by a synchronous message, so the answer is the thumb's position at the
// time of the call, narrowed to 32 bits.
std::int32_t positionOf(HWND slider)
{
    return static_cast<std::int32_t>(platform::sendMessage(slider, TBM_GETPOS, 0, 0));
}
} // namespace

void sliderMoved(HWND slider)
{
    ShellWindows &windows = shellWindows();
    // The null test comes first because handle() can't be called on a slider that doesn't exist. A
    // handle matching neither slider falls through both branches and changes nothing.
    if (windows.positionSlider != nullptr && slider == windows.positionSlider->handle()) {
        const std::int32_t frame = positionOf(slider);
        setStateLine(shell_text::kStateSliderPause);
        editorEngine().seekToFrame(frame);
        setSliderPanelNumber(IDC_POSITION_LABEL, frame);
        if (shellState().recordingPaused)
            shellState().seekedWhilePaused = true;
    } else if (windows.frameRateSlider != nullptr && slider == windows.frameRateSlider->handle()) {
        // Only the label follows the thumb here; the engine keeps its rate until
        // frameRateSliderReleased.
        setSliderPanelNumber(IDC_FRAME_RATE_LABEL, positionOf(slider));
    }
}

void frameRateSliderReleased() { editorEngine().setFrameRate(frameRateSliderPosition()); }
