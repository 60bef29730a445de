// Start-up order of the editor.
#include "app/editor_program.h"

#include "app/accelerators.h"
#include "app/crash_recovery.h"
#include "app/main_window_builder.h"
#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "engine/command_ids.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"
#include "platform/graph/capture_graph_builder.h"
#include "platform/ui/message_box.h"
#include "platform/window/message_loop.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"

// Brings the editor up in a fixed order: main window, accelerators, display, runtime test,
// recovery offer, message loop. The runtime test creates a capture graph builder and passes only
// on S_OK. It runs twice, in startEditor() to report a missing runtime and in runEditor() to
// decide whether recovery is offered.
bool multimediaRuntimePresent()
{
    ComPtr<IUnknown> builder;
    return CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder,
                            reinterpret_cast<void **>(builder.put())) == S_OK;
}

void startEditor()
{
    createMainWindow();
    shellState().cursorResourceId = 167;
    ShellWindows &windows = shellWindows();
    windows.accelerators = new Accelerators(windows.mainWindow, windows.mainWindow->handle(), windows.menu);

    windows.mainWindow->show();
    // The window manager frames the window once it is shown; keep the outer size exact.
    placeMainWindow(windows.mainWindow);
    windows.mainWindow->update();

    if (!multimediaRuntimePresent()) {
        platform::messageBox(windows.mainWindow, shell_text::kNoRuntimeText, shell_text::kNoRuntimeCaption,
                             platform::MB_OK);
        // Exit is posted rather than called, so it is handled only when messages are dispatched,
        // with 0 as its error code.
        platform::postMessage(windows.mainWindow->handle(), WM_COMMAND, ID_EXIT, 0);
    }
}

int runEditor()
{
    startEditor();
    // Without the runtime, Exit is already posted, so no recovery question is asked.
    if (multimediaRuntimePresent())
        offerRecovery();
    return platform::runMessageLoop();
}
