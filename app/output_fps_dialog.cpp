// The "Video fps config" dialog, given the shell's windows.
#include "app/output_fps_dialog.h"

#include "app/main_menu.h"
#include "app/shell_labels.h"
#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "engine/fps_config_dialog.h"
#include "platform/window/message_window.h"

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
