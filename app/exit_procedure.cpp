// The exit procedure.
#include "app/exit_procedure.h"

#include "app/crash_recovery.h"
#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "engine/editor_engine.h"
#include "platform/com/class_registry.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_box.h"
#include "platform/window/message_loop.h"
#include "platform/window/message_window.h"

void exitProcedure()
{
    ShellWindows &windows = shellWindows();
    if (windows.mainWindow == nullptr)
        return;

    if (windows.sequenceList != nullptr && windows.sequenceList->rowCount() > 0) {
        const int answer = platform::messageBox(windows.listPanel, shell_text::kExitQuestion,
                                                shell_text::kExitCaption, platform::MB_OKCANCEL);
        if (answer == platform::IDCANCEL)
            return;
    }

    // The writer may be copying a sound track that is about to go.
    endSessionRecovery();
    EditorEngine &engine = editorEngine();
    engine.deleteSoundTrackFiles();
    // The display graph's streaming thread copies the frame bitmap for every sample: it stops
    // before the video source and the bitmap go.
    engine.stopDisplayGraph();
    engine.stopVideoSource();
    engine.releaseDisplayGraph();

    // The window may be the one whose close request brought us here: let Qt delete it once the
    // current event is done, and forget it now so nothing more reaches the shell.
    platform::MessageWindow *mainWindow = windows.mainWindow;
    mainWindow->hide();
    mainWindow->deleteLater();
    windows = ShellWindows{};

    CoUninitialize();
    platform::postQuitMessage(0);
}
