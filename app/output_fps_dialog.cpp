// The "Video fps config" dialog, given the shell's windows.
#include "app/output_fps_dialog.h"

#include "app/control_ids.h"
#include "app/main_menu.h"
#include "app/shell_labels.h"
#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "engine/fps_config_dialog.h"
#include "platform/ui/track_bar.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"

// Settles the output rate, either through the dialog or from a rate already known, and ends both
// ways by showing it in the rate panel. The dialog is given the shell's windows and a callback
// that enables the Config item, so it needs no knowledge of the menu. The other way stores the
// rate in the engine before applying it, then sets the playing rate, label and slider.
void showOutputFpsDialog(int calledAfterOpen)
{
    FpsConfigShell shell;
    shell.mainWindow = shellWindows().mainWindow;
    shell.sliderPanel = shellWindows().sliderPanel;
    shell.enableFpsConfigItem = [] {
        if (MainMenu *menu = shellWindows().menu)
            menu->setItemEnabled(ID_FPS_CONFIG, true);
    };
    showFpsConfigDialog(editorEngine(), shell, calledAfterOpen);
    // The rate panel shows the rate just chosen at once, not the last one measured before it.
    setOutputRateText(static_cast<std::int32_t>(editorEngine().outputFps.load()));
}

void applyFixedOutputFps(int rate)
{
    EditorEngine &engine = editorEngine();
    engine.outputFps.store(static_cast<float>(rate));
    engine.applyOutputFps();
    // Whole-number division: 15 gives 7.
    const std::int32_t half = rate / 2;
    engine.setFrameRate(half);
    setSliderPanelNumber(IDC_FRAME_RATE_LABEL, half);
    if (platform::TrackBar *slider = shellWindows().frameRateSlider) {
        constexpr WPARAM kRedraw = 1;
        // The range goes first, so that the new position is not measured against the old limits.
        platform::sendMessage(slider->handle(), TBM_SETRANGE, kRedraw,
                              MAKELPARAM(1, static_cast<std::uint16_t>(rate)));
        platform::sendMessage(slider->handle(), TBM_SETPOS, kRedraw, half);
    }
    if (MainMenu *menu = shellWindows().menu)
        menu->setItemEnabled(ID_FPS_CONFIG, true);
    setOutputRateText(rate);
}
