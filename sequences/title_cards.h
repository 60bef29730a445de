// Title cards: the picture that opens each sequence, and the start of a sequence's output.
#pragma once

#include "engine/pixel_buffer.h"
#include "sequences/font_choice.h"

#include <cstdint>

// Draws the title centred in the font and colour of the choice on the background colour, as a
// frameWidth x frameHeight bottom-up picture of the engine's output frame size.
PixelBuffer BuildTitleCard(const char *title, std::uint32_t backgroundColour, FontChoice choice);

// Makes the k-th sequence of the engine's play list current: title card, cursor, journal
// position, video position and frame rate. UI thread for the first sequence, the pump for the
// others.
void StartSequence(std::int32_t k);
