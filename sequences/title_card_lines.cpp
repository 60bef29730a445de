// Line breaking of a title card's text.
#include "sequences/title_card_lines.h"

#include <cstddef>

namespace {

constexpr std::size_t kBufferCharacters = 999; // a 1000-character buffer with its terminator
constexpr char32_t kLineFeed = U'\n';
constexpr char32_t kSpace = U' ';

} // namespace

TitleLines breakTitleLines(std::u32string_view title, std::int32_t charsPerLine)
{
    const std::int32_t perLine = charsPerLine < 1 ? 1 : charsPerLine;
    TitleLines result;
    std::u32string &out = result.text;
    std::int32_t column = 0;
    for (std::size_t i = 0; i < title.size() && out.size() < kBufferCharacters; ++i) {
        out.push_back(title[i]);
        ++column;
        const char32_t next = i + 1 < title.size() ? title[i + 1] : U'\0';
        // Resetting before the width test keeps a line that is exactly full in front of a line
        // feed from being broken twice.
        if (next == kLineFeed) {
            ++result.lineCount;
            column = 0;
        }
        if (column != perLine)
            continue;
        std::size_t breakAt = out.size(); // in front of the next character
        if (next != kSpace) {
            const std::size_t lookBack = perLine > 2 ? static_cast<std::size_t>(perLine - 2) : 0;
            // The last perLine characters were all copied since the previous break, so the search
            // cannot cross it. With "hello big world" and 8, "hello bi" is full; the space is
            // found at back = 3, giving "hello", then " big world".
            for (std::size_t back = 1; back <= lookBack && back <= out.size(); ++back) {
                if (out[out.size() - back] == kSpace) {
                    breakAt = out.size() - back;
                    break;
                }
            }
        }
        out.insert(breakAt, 1, kLineFeed);
        ++result.lineCount;
        column = 0;
    }
    // A pass that starts at 998 characters can add both a character and a line feed, reaching
    // 1000; lineCount keeps that break even if the cut drops its line feed.
    if (out.size() > kBufferCharacters)
        out.resize(kBufferCharacters);
    return result;
}
