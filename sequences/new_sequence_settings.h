// The settings of a new sequence, filled by the new-sequence dialog.
#pragma once

#include "sequences/font_choice.h"

#include <cstdint>
#include <string>

// Handed by value to EditorEngine::startRecording.
struct NewSequenceSettings {
    std::string title;                  // UTF-8; the dialog accepts up to 259 characters
    std::int32_t titleSeconds = 1;      // 1 to 10
    std::uint32_t backgroundColour = 0; // 0x00BBGGRR
    std::int32_t cursorId = 0;          // 20000 + the colour bitmap id of the pointer picture
    FontChoice fontChoice;              // title font and text colour
};
