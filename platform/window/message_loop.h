// The user-interface thread's message loop and its quit message.
#pragma once

namespace platform {

// Runs the loop until the quit message arrives and returns its exit code. Accelerators are the
// main window's shortcuts, so translation happens inside Qt's own key handling.
int runMessageLoop();

// Asks the loop to end with the code once the messages queued before it have been handled.
// User-interface thread.
void postQuitMessage(int exitCode);

// Whether a quit message has been handled since the last reset, and its code; for callers that
// drive the event loop themselves (tests, nested loops).
bool quitReceived();
int quitExitCode();
void resetQuitState();

} // namespace platform
