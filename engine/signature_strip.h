// The signature strip: one line of white text on a black strip 16 pixels high.
#pragma once

#include <cstdint>
#include <string>

// The signature's default text: the maker's name and web address, one line of 35 characters.
inline constexpr char kDefaultSignatureText[] = "Orvane Software - http://orvane.com";

// Draws the strip into `bits`, width × 16 pixels of 32 bits, rows bottom-up: all black
// (0x00000000), with `text` (UTF-8) in white (0x00FFFFFF, no anti-aliasing) in a small
// sans-serif face whose lines are at most 14 pixels high, centred horizontally in the rows 2 to
// 15 from the top and cut at the strip's ends when it is wider. The text goes through a
// QImage, so it needs the QGuiApplication (its font database) to exist; without one the
// strip is left all black and the result is false. Any thread: Qt paints text on a QImage
// from worker threads too.
bool drawSignatureStrip(std::uint32_t *bits, std::int32_t width, const std::string &text);
