// The video source's error table.
#include "app/video_source_errors.h"

#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "platform/ui/message_box.h"
#include "platform/window/message_window.h"

// Returns string literals, so the caller neither frees nor copies them. A null result means the
// code has no message and must be tested before the text is used.
const char *videoSourceErrorMessage(int code)
{
    // Some codes name set-up steps the FFmpeg reader has no counterpart for; they keep their
    // messages so that a code always means the same thing.
    switch (code) {
    case 1:
        return "DirectDrawCreate failed!";
    case 2:
        return "SetCooperativeLevel failed!";
    case 3:
        return "CLSID_AMMultiMediaStream object creation failed!";
    case 4:
        return "Stream initialisation failed!";
    case 5:
        return "Could not add video stream!";
    case 6:
        return "Could not open video file!";
    case 7:
        return "Could not get media stream!";
    case 8:
        return "Could not get DirectDrawMediaStream Interface!";
    case 9:
        return "Could not get format!";
    case 10:
        return "Could not create direct draw surface!";
    case 11:
        return "Could not create video Sample!";
    // Codes 12 and 13 repeat the texts of 7 and 8, so the message alone doesn't tell which code
    // was reported.
    case 12:
        return "Could not get media stream!";
    case 13:
        return "Could not get DirectDrawMediaStream Interface!";
    case 14:
        return "Could not Get Time Per Frame!";
    case 15:
        return "Could not get movie duration!";
    case 17:
        return "Could not lock surface!";
    // Code 16 has no case and ends here, as do 0, negative codes and anything above 17.
    default:
        return nullptr;
    }
}

// The pointer declared in the condition doubles as the test: code 6 shows "Could not open video
// file!", while code 16 yields null and no box appears.
void reportVideoSourceError(int code)
{
    if (const char *message = videoSourceErrorMessage(code))
        platform::messageBox(shellWindows().mainWindow, message, shell_text::kVideoSourceErrorCaption,
                             platform::MB_OK);
}
