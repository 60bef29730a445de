// Globally unique identifiers: interface and class identifiers, and their text form.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The published 16-byte layout. An aggregate, so identifiers are written as constant
// initialisers: inline constexpr GUID IID_X = {0x12345678, 0x1234, 0x5678, {0, 1, 2, 3, 4, 5, 6, 7}};
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend constexpr bool operator==(const GUID &, const GUID &) = default;
    // An arbitrary but fixed order, for sorted containers.
    friend constexpr std::strong_ordering operator<=>(const GUID &, const GUID &) = default;
};
static_assert(sizeof(GUID) == 16, "GUID must keep the published 16-byte layout");

using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID &;
using REFCLSID = const GUID &;
using REFGUID = const GUID &;

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hexadecimal digits in upper case. The last eight
// bytes are written in their stored order, as the registry form does.
std::string guidToString(REFIID guid);

// Reads the form above, with or without the braces, digits in either case. Returns false and
// leaves `out` untouched when the text is not exactly one identifier.
bool guidFromString(std::string_view text, GUID &out);

namespace platform {

// For unordered containers keyed by identifier.
struct GuidHash {
    std::size_t operator()(const GUID &guid) const noexcept;
};

} // namespace platform
