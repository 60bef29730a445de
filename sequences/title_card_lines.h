// Line breaking of a title card's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The broken text and the number of lines it is laid out on.
struct TitleLines {
    std::u32string text;        // the title with line feeds inserted
    std::int32_t lineCount = 1; // L: lines counted while breaking, from 1
};

// Breaks the title for lines of charsPerLine characters (C), walking it character by character
// with the column c of the current line:
//  - after each copied character c grows by one; when the next character is a line feed the
//    title starts a new line there (the line feed is the first column of it);
//  - when c reaches C, a line feed goes in front of the next character if that is a space;
//    otherwise in front of the nearest space among the last C - 2 copied characters, so a
//    whole word moves to the next line with the space at its start; failing that, in front of
//    the next character, cutting the word. Then c starts again from 0.
// Reaching C at the title's very end still breaks: a last word that moved keeps its own line,
// and otherwise the block gains an empty last line. c restarts from 0 even when part of a word
// has moved to the new line, so such a line can hold more than C characters.
// C below 1 (a font wider than the card) counts as 1: one character a line. C of 1 or 2 has no
// copied characters to look back over and cuts at every C-th character. The text is cut at
// 999 characters, the capacity of the breaking buffer.
TitleLines breakTitleLines(std::u32string_view title, std::int32_t charsPerLine);
