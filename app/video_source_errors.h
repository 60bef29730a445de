// Messages for the video source's set-up failures.
#pragma once

// The message of set-up error `code` (1 to 17), or nullptr for a code without one.
const char *videoSourceErrorMessage(int code);

// Shows the code's message with the caption "Directx Object Initialisation"; nothing for codes
// outside the table.
void reportVideoSourceError(int code);
