// The editor program: start-up, message loop and the multimedia runtime test.
#pragma once

// Start-up up to the message loop: builds and shows the main window, loads the accelerators
// and tests for the multimedia runtime (which, when missing, reports it and posts Exit).
void startEditor();

// True when the capture graph builder can be created (the runtime the editor needs is there).
bool multimediaRuntimePresent();

// startEditor, then the message loop; returns the quit message's code.
int runEditor();
