// The title font of a sequence and the font-dialog record that carries it with its colour.
#pragma once

#include <array>
#include <cstdint>

// Option bits of a font choice, with the font dialog's published values.
inline constexpr std::uint32_t CF_SCREENFONTS = 0x00000001;
inline constexpr std::uint32_t CF_PRINTERFONTS = 0x00000002;
inline constexpr std::uint32_t CF_INITTOLOGFONTSTRUCT = 0x00000040;
inline constexpr std::uint32_t CF_EFFECTS = 0x00000100;
inline constexpr std::uint32_t CF_LIMITSIZE = 0x00002000;
inline constexpr std::uint32_t CF_TTONLY = 0x00040000;
inline constexpr std::int32_t REGULAR_FONTTYPE = 0x0400;

// A logical font description. A height of 0 means "no font chosen": the title is then drawn
// in the drawing context's default font.
struct TitleFont {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    std::array<char, 32> faceName{}; // UTF-8, NUL-terminated
};

// The font dialog's record: options, limits, the chosen text colour and the font itself.
// The font description is held by value rather than through a pointer to a separate object,
// so a copy of the record (the context menu's Change Font hands one copy to every selected
// sequence) can never point into a sequence that has since been deleted. Writing through the
// record a sequence keeps in place still changes that sequence's font at once.
struct FontChoice {
    std::int32_t pointSize = 0;   // tenths of a point, as the dialog reports it
    std::uint32_t flags = 0;      // CF_*
    std::uint32_t textColour = 0; // 0x00BBGGRR
    std::int32_t fontType = 0;
    std::int32_t sizeMin = 0;
    std::int32_t sizeMax = 0;
    TitleFont titleFont;
};

// The font and colour a new sequence starts with: no font chosen (height 0), width 18,
// face "Arial"; point size 10, screen and printer fonts, initialised from the description,
// effects, limited to 6..50 points, TrueType only; yellow text; regular type.
FontChoice initialFontChoice();
