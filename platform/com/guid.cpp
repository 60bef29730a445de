// Text form of identifiers.
#include "platform/com/guid.h"

#include <array>

namespace {

// Turns identifiers into text, reads them back, and hashes them for unordered containers. Printing
// and hashing both take their bytes from writtenBytes, while guidFromString undoes that order with
// shifts of its own, so a change of byte order has to be made in both places. Nothing here keeps
// state between calls.
constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The identifier's 16 bytes in the order they are written: the three leading fields most
// significant byte first, then Data4 as stored.
std::array<std::uint8_t, 16> writtenBytes(const GUID &g)
{
    std::array<std::uint8_t, 16> b{};
    b[0] = static_cast<std::uint8_t>(g.Data1 >> 24);
    b[1] = static_cast<std::uint8_t>(g.Data1 >> 16);
    b[2] = static_cast<std::uint8_t>(g.Data1 >> 8);
    b[3] = static_cast<std::uint8_t>(g.Data1);
    b[4] = static_cast<std::uint8_t>(g.Data2 >> 8);
    b[5] = static_cast<std::uint8_t>(g.Data2);
    b[6] = static_cast<std::uint8_t>(g.Data3 >> 8);
    b[7] = static_cast<std::uint8_t>(g.Data3);
    for (int i = 0; i < 8; ++i)
        b[8 + i] = g.Data4[i];
    return b;
}

// Positions of the dashes in the 36-character unbraced form.
constexpr bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

} // namespace

std::string guidToString(REFIID guid)
{
    const auto bytes = writtenBytes(guid);
    std::string text = "{";
    text.reserve(38);
    std::size_t byte = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        if (isDashPosition(i)) {
            text += '-';
            continue;
        }
        const std::uint8_t value = bytes[byte / 2];
        // Two digits per byte, high half first: 0xC0 gives 'C', then '0'.
        text += kHexDigits[(byte % 2 == 0) ? (value >> 4) : (value & 0x0F)];
        ++byte;
    }
    text += '}';
    return text;
}

bool guidFromString(std::string_view text, GUID &out)
{
    // With braces the text is 38 characters; cutting them off leaves one 36-character form for the
    // checks below.
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}')
            return false;
        text = text.substr(1, 36);
    }
    if (text.size() != 36)
        return false;

    std::array<std::uint8_t, 16> bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        if (isDashPosition(i)) {
            if (text[i] != '-')
                return false;
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0)
            return false;
        // The first digit of a pair fills the high half and the second is merged in: "4F" makes
        // 0x40, then 0x4F.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
        ++nibble;
    }

    GUID g{};
    // Widened before the shift, because a byte of 0x80 or more moved up by 24 would not fit a
    // signed int.
    g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
              (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    // Assigned only after every character has passed, which is what keeps `out` unchanged on
    // failure.
    out = g;
    return true;
}

namespace platform {

std::size_t GuidHash::operator()(const GUID &guid) const noexcept
{
    // FNV-1a over the written bytes: identifiers of one family differ mostly in Data1.
    std::size_t h = 1469598103934665603ull;
    // Going through the written order instead of raw memory makes the hash independent of the
    // machine's byte order.
    for (const std::uint8_t b : writtenBytes(guid)) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace platform
