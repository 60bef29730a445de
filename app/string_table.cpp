// String resources by id.
#include "app/string_table.h"

#include <map>

namespace {
// Counts the terminator, so 18 characters remain for text. "Single frame ahead" has exactly 18 and
// is the longest entry; one more character would be cut off.
constexpr std::size_t kBufferChars = 19;
}

std::string loadString(int id)
{
    // Built once, on the first call, and only read afterwards.
    static const std::map<int, std::string> strings{
        {2, "Open (Ctrl+O)"},
        {4, "Play"},
        {6, "Stop"},
        {8, "Pause"},
        {10, "Single frame back"},
        {12, "Single frame ahead"},
        {15, "new sequence"},
        {16, "Play sequences"},
        {17, "Delete sequences"},
        {18, "Save sequences"},
        {19, "One sequence up"},
        {20, "One sequence down"},
    };
    auto found = strings.find(id);
    if (found == strings.end())
        return {};
    // The terminator takes the last place of the buffer.
    return found->second.substr(0, kBufferChars - 1);
}
