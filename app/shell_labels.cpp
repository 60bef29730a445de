// Panel texts through the controls' ids.
#include "app/shell_labels.h"

#include "app/control_ids.h"
#include "app/shell_state.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/track_bar.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"

#include <cstdio>

// Writes and reads the panel texts and the frame-rate slider for the rest of the shell. Each call
// takes its panel or slider from the shared window record, so a call made while that window is
// absent does nothing, or returns an empty string or 0. The output rate is also kept as text in
// the shell state, from which the frame statistics can show it again.
void setSliderPanelNumber(int controlId, std::int32_t value)
{
    if (QWidget *panel = shellWindows().sliderPanel)
        platform::setNumberLabel(panel, controlId, value);
}

void setRatePanelNumber(int controlId, std::int32_t value)
{
    if (QWidget *panel = shellWindows().ratePanel)
        platform::setNumberLabel(panel, controlId, value);
}

void setRatePanelText(int controlId, const std::string &text)
{
    if (QWidget *panel = shellWindows().ratePanel)
        platform::setControlText(panel, controlId, text);
}

void setOutputRateText(std::int32_t fps)
{
    char text[32];
    // The longest value, -2147483648, takes 11 characters, so with the line feed and the
    // terminating zero 13 of the 32 bytes are used.
    std::snprintf(text, sizeof text, "%i\n", static_cast<int>(fps));
    // Stored before the label is written, and also when there is no rate panel, so later
    // statistics without a rate repeat this text.
    shellState().outputRateText = text;
    setRatePanelText(IDC_OUTPUT_RATE_LABEL, shellState().outputRateText);
}

void setStatePanelText(int controlId, const std::string &text)
{
    if (QWidget *panel = shellWindows().statePanel)
        platform::setControlText(panel, controlId, text);
}

std::string statePanelText(int controlId)
{
    QWidget *panel = shellWindows().statePanel;
    return panel != nullptr ? platform::controlText(panel, controlId) : std::string();
}

void setStateLine(const char *text) { setStatePanelText(IDC_STATE_LINE, text); }

void showRecordingIndicator(bool shown)
{
    QWidget *panel = shellWindows().statePanel;
    if (panel == nullptr)
        return;
    if (QWidget *indicator = platform::findControl(panel, IDC_RECORDING_INDICATOR))
        indicator->setVisible(shown);
}

namespace {
// Without a slider the answer is 0, so position, minimum and maximum all read 0 then; callers
// cannot tell this from a real 0.
LRESULT askFrameRateSlider(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    platform::TrackBar *slider = shellWindows().frameRateSlider;
    return slider != nullptr ? platform::sendMessage(slider->handle(), message, wParam, lParam) : 0;
}
} // namespace

// The 1 asks the track bar to redraw itself at the new position.
void setFrameRateSliderPosition(std::int32_t position) { askFrameRateSlider(TBM_SETPOS, 1, position); }

std::int32_t frameRateSliderPosition() { return static_cast<std::int32_t>(askFrameRateSlider(TBM_GETPOS)); }

std::int32_t frameRateSliderMinimum()
{
    return static_cast<std::int32_t>(askFrameRateSlider(TBM_GETRANGEMIN));
}

std::int32_t frameRateSliderMaximum()
{
    return static_cast<std::int32_t>(askFrameRateSlider(TBM_GETRANGEMAX));
}
