// The title card's background colours offered by the new-sequence dialog, and the conversion
// of a dialog colour (0x00BBGGRR) to a pixel word of the engine's pictures (0x00RRGGBB).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::int32_t kBackgroundColourCount = 27;

// Entry j mixes the three levels 0, 128 and 255: red from j mod 3, green from (j div 3) mod 3,
// blue from (j div 9) mod 3. Entry 0 is black, entry 2 pure red, entry 26 white.
constexpr std::uint32_t backgroundColour(std::int32_t j)
{
    constexpr std::uint32_t levels[3] = {0, 128, 255};
    const std::uint32_t red = levels[j % 3];
    const std::uint32_t green = levels[(j / 3) % 3];
    const std::uint32_t blue = levels[(j / 9) % 3];
    return red | (green << 8) | (blue << 16);
}

// The list in the dialog's order, as 0x00BBGGRR colours.
inline constexpr std::array<std::uint32_t, kBackgroundColourCount> kBackgroundColours = [] {
    std::array<std::uint32_t, kBackgroundColourCount> colours{};
    for (std::int32_t j = 0; j < kBackgroundColourCount; ++j)
        colours[static_cast<std::size_t>(j)] = backgroundColour(j);
    return colours;
}();

// A dialog colour (red in the low byte) as a pixel word (blue in the low byte), X = 0.
constexpr std::uint32_t pixelFromColour(std::uint32_t colour)
{
    return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}
