// Identifiers: layout, text form in both directions, rejection of malformed text.
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/graph/capture_graph_builder.h"

#include <bit>
#include <cstring>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

namespace {

TEST(Guid, KnownIdentifiersPrintInRegistryForm)
{
    EXPECT_EQ(guidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(guidToString(CLSID_CaptureGraphBuilder), "{BF87B6E0-8C27-11D0-B3F0-00AA003761C5}");
    EXPECT_EQ(guidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, FieldsKeepThePublishedByteLayout)
{
    // Data1..3 are native integers and Data4 raw bytes, so the in-memory bytes on a
    // little-endian machine are the well-known serialised form of the identifier.
    const unsigned char expected[16] = {0xE0, 0xB6, 0x87, 0xBF, 0x27, 0x8C, 0xD0, 0x11,
                                        0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5};
    static_assert(std::endian::native == std::endian::little);
    EXPECT_EQ(std::memcmp(&CLSID_CaptureGraphBuilder, expected, 16), 0);
}

TEST(Guid, ParsesWhatItPrintsAndAcceptsLowerCaseAndBareForms)
{
    struct Case {
        const char *text;
        const char *canonical;
    };
    const Case cases[] = {
        {"{BF87B6E0-8C27-11D0-B3F0-00AA003761C5}", "{BF87B6E0-8C27-11D0-B3F0-00AA003761C5}"},
        {"{bf87b6e0-8c27-11d0-b3f0-00aa003761c5}", "{BF87B6E0-8C27-11D0-B3F0-00AA003761C5}"},
        {"00000000-0000-0000-C000-000000000046", "{00000000-0000-0000-C000-000000000046}"},
        {"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
        {"{01234567-89aB-cDeF-0123-456789ABCDEF}", "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
    };
    for (const Case &c : cases) {
        GUID g{};
        ASSERT_TRUE(guidFromString(c.text, g)) << c.text;
        EXPECT_EQ(guidToString(g), c.canonical) << c.text;
        GUID again{};
        ASSERT_TRUE(guidFromString(guidToString(g), again));
        EXPECT_EQ(again, g);
    }
    GUID unknown{};
    ASSERT_TRUE(guidFromString("{00000000-0000-0000-C000-000000000046}", unknown));
    EXPECT_EQ(unknown, IID_IUnknown);
}

TEST(Guid, RejectsMalformedTextAndLeavesTheTargetAlone)
{
    const char *bad[] = {
        "",
        "{}",
        "{BF87B6E0-8C27-11D0-B3F0-00AA003761C5",   // no closing brace
        "BF87B6E0-8C27-11D0-B3F0-00AA003761C5}",   // no opening brace
        "(BF87B6E0-8C27-11D0-B3F0-00AA003761C5)",  // wrong brackets
        "{BF87B6E0-8C27-11D0-B3F0-00AA003761C}",   // one digit short
        "{BF87B6E0-8C27-11D0-B3F0-00AA003761C55}", // one digit long
        "{BF87B6E0-8C27-11D0-B3F000AA-003761C5}",  // dash misplaced
        "{BF87B6E0-8C27-11D0-B3F0-00AA003761CG}",  // not a hex digit
        "{BF87B6E0 8C27-11D0-B3F0-00AA003761C5}",  // space for a dash
        "{BF87B6E0-8C27-11D0-B3F0-00AA003761C5} ", // trailing space
        "{+F87B6E0-8C27-11D0-B3F0-00AA003761C5}",  // sign
    };
    for (const char *text : bad) {
        GUID g = IID_IUnknown;
        EXPECT_FALSE(guidFromString(text, g)) << '"' << text << '"';
        EXPECT_EQ(g, IID_IUnknown) << '"' << text << '"';
    }
}

TEST(Guid, EqualitySeesEveryByteAndAgreesWithTheHash)
{
    std::unordered_set<GUID, platform::GuidHash> seen;
    GUID base = CLSID_CaptureGraphBuilder;
    seen.insert(base);
    // Changing any single byte gives a different identifier.
    for (int i = 0; i < 16; ++i) {
        GUID other = base;
        reinterpret_cast<unsigned char *>(&other)[i] ^= 0x01;
        EXPECT_NE(other, base) << "byte " << i;
        EXPECT_TRUE(seen.insert(other).second) << "byte " << i;
    }
    EXPECT_FALSE(seen.insert(CLSID_CaptureGraphBuilder).second);
}

} // namespace
