// The playback thread's routine: set-up, the wait loop of frame requests, teardown.
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/kernel/event.h"
#include "platform/window/post_message.h"

// Posts its failure to the main window and always sets sourceReadyEvent, so the waiting
// user-interface thread never hangs. After a failed set-up frame requests are answered without
// a step: there is no stream to read.
unsigned playbackThreadMain(EditorEngine &engine)
{
    const int failure = engine.setUpVideoStream();
    if (failure != 0)
        platform::postMessage(engine.mainWindow, WM_COMMAND, ID_EXIT, failure);
    engine.sourceReadyEvent->set();
    for (;;) {
        const int which = platform::waitAny(engine.threadWaitSet); // quitEvent first
        if (which != 1)
            break;
        if (failure == 0)
            engine.playbackStep();
    }
    engine.tearDownVideoStream();
    return 0;
}
