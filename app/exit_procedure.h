// Ending the program: the confirmation, the engine's clean-up and the quit message.
#pragma once

// Asks first when sequences exist (Cancel keeps everything); then deletes the sound-track
// files, stops the video source, releases the display graph, destroys the main window and
// posts the quit message with code 0.
void exitProcedure();
