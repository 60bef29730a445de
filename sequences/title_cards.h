// Title cards: the picture that opens each sequence, and the start of a sequence's output.
#pragma once

#include "engine/pixel_buffer.h"
#include "sequences/font_choice.h"

#include <cstdint>

class EditorEngine;

// Extra pixels the title's spaces share (kTitleJustificationPixels over every
// kTitleJustificationBreaks spaces: each space is drawn that much wider).
inline constexpr int kTitleJustificationPixels = 12;
inline constexpr int kTitleJustificationBreaks = 4;

// A title card of width x height pixels, 0x00RRGGBB words with rows bottom-up (the layout of
// the output frame): filled with backgroundColour (0x00BBGGRR) inside a one-pixel black
// outline, the title (UTF-8, line feeds and CR LF pairs end its lines) broken into lines of
// width / the font's average character width characters (see breakTitleLines) and drawn in
// the choice's font and text colour, each line centred, the block centred vertically. With
// no font chosen (the description's height 0) the title is drawn in the default font of the
// application. The text needs a QGuiApplication; without one the card has no text. Empty for
// a width or height that is not positive. Any thread on which text may be painted.
PixelBuffer BuildTitleCard(std::int32_t width, std::int32_t height, const char *title,
                           std::uint32_t backgroundColour, const FontChoice &choice);

// Makes the k-th sequence of the engine's play list (k from 0) current: player paused, the
// title frames of its titleSeconds at outputFps, its title card (titleCardBitmap, with
// titleCardBits pointing into it), its pointer's hot spot, picture and mask (an empty
// picture when a resource is missing), the journal from its first event, the video at its
// start frame (frame 1 for a sequence recorded from frame 0, refreshRequest set so the
// playback thread shows it first) and the frame rate of its first event; then one sequence
// fewer to start. The UI thread starts the first sequence before the graph runs, the pump
// each further one; the previous title card and pointer pictures are freed. k and the play
// list entry must name a listed sequence.
void StartSequence(EditorEngine &engine, std::int32_t k);
