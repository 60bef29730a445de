// The persisted integer format, Load and Save with a version, and the memory stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filters/stream_persist_base.h"
#include "leak_check.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/memory_stream.h"

using namespace filters_test;
using filters::StreamPersistBase;

namespace {

// Checks how filter settings are saved as text and read back, along with the memory stream that
// the other tests here rely on. Each integer becomes twelve UTF-16 characters; Save writes the
// version and then the object's own numbers, and Load reads them in that order. The numbers carry
// no names, so position alone gives them meaning. Writing leaves the stream at its end, so a test
// must seek back to the start before it reads.
class PersistTest : public LeakCheckedTest {};

// Copies the characters in the machine's own byte order, two bytes each. Empty text skips the
// copy, since data() of an empty vector may be null and memcpy must not be given that.
std::vector<std::byte> utf16Bytes(const std::u16string &text)
{
    std::vector<std::byte> bytes(text.size() * 2);
    if (!bytes.empty())
        std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// Looks at all the stream's bytes whatever its position, so it can be used right after a write. An
// odd last byte would be dropped by the division.
std::u16string streamText(IStream *stream)
{
    const std::vector<std::byte> bytes = platform::memoryStreamBytes(stream);
    std::u16string text(bytes.size() / 2, u'\0');
    if (!text.empty())
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

// Settings of two integers, saved after the version.
class TwoSettings final : public StreamPersistBase {
public:
    int first = 0;
    int second = 0;
    int version = 3;

    HRESULT QueryInterface(REFIID, void **out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The objects live on the stack, so the count is a constant and Release never deletes.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetClassID(CLSID *clsid) override
    {
        *clsid = GUID_NULL;
        return S_OK;
    }
    HRESULT IsDirty() override { return isDirtyFlag() ? S_OK : S_FALSE; }
    HRESULT GetSizeMax(ULARGE_INTEGER *size) override
    {
        size->QuadPart = static_cast<std::uint64_t>(maxSize());
        return S_OK;
    }

    int softwareVersion() override { return version; }
    // Three integers, the version included, of 12 characters at 2 bytes each: 72 bytes.
    int maxSize() override { return 3 * 24; }
    // Must write in the order that readOwnData reads. A failure on the first number returns at
    // once, and the second is not attempted.
    HRESULT writeOwnData(IStream *stream) override
    {
        HRESULT hr = writeInteger(stream, first);
        return FAILED(hr) ? hr : writeInteger(stream, second);
    }
    // Load calls this after reading the version, so the stream already stands at the first number.
    HRESULT readOwnData(IStream *stream) override
    {
        HRESULT hr = readInteger(stream, first);
        return FAILED(hr) ? hr : readInteger(stream, second);
    }
};

TEST_F(PersistTest, IntegersAreElevenPaddedDigitsAndASpaceInUtf16)
{
    struct Case {
        int value;
        const char *text;
    };
    // The sign takes one of the eleven places, so -5 is a minus and ten digits, and the lowest int
    // fills the field exactly. That value is written as a subtraction because 2147483648 does not
    // fit an int.
    const Case cases[] = {
        {42, "00000000042 "},
        {0, "00000000000 "},
        {-5, "-0000000005 "},
        {2147483647, "02147483647 "},
        {-2147483647 - 1, "-2147483648 "},
    };
    for (const Case &c : cases) {
        ComPtr<IStream> stream = platform::createMemoryStream();
        ASSERT_EQ(StreamPersistBase::writeInteger(stream.get(), c.value), S_OK);
        EXPECT_EQ(platform::memoryStreamBytes(stream.get()).size(), 24u);
        EXPECT_EQ(streamText(stream.get()), toU16(c.text));

        LARGE_INTEGER zero{0};
        ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
        // None of the rows uses 7, so a read that stored nothing would be noticed.
        int back = 7;
        ASSERT_EQ(StreamPersistBase::readInteger(stream.get(), back), S_OK);
        EXPECT_EQ(back, c.value);
    }
}

TEST_F(PersistTest, ReadingAcceptsOnlyDigitsEndedByASeparator)
{
    struct Case {
        std::u16string text;
        HRESULT result;
        int value;
    };
    // Padding is optional when reading, and a space, tab, line break or null character ends the
    // number. A minus counts only at the front, so 4-2 is refused, as is a value too large for
    // int. The null is appended separately because a string built from a literal stops at the
    // first one.
    const Case cases[] = {
        {u"00000000042 ", S_OK, 42},
        {u"42\t", S_OK, 42},
        {u"-17\r", S_OK, -17},
        {u"8\n", S_OK, 8},
        {std::u16string(u"9") + u'\0', S_OK, 9},
        {u"12a", VFW_E_INVALID_FILE_FORMAT, 0},
        {u"4-2 ", VFW_E_INVALID_FILE_FORMAT, 0},
        {u"42", VFW_E_INVALID_FILE_FORMAT, 0}, // the stream ends before a separator
        {u"", VFW_E_INVALID_FILE_FORMAT, 0},
        {u"99999999999 ", VFW_E_INVALID_FILE_FORMAT, 0},
    };
    for (const Case &c : cases) {
        ComPtr<IStream> stream = platform::createMemoryStream(utf16Bytes(c.text));
        // No row expects -1, so it shows whether the target was written.
        int value = -1;
        EXPECT_EQ(StreamPersistBase::readInteger(stream.get(), value), c.result)
            << std::string(c.text.begin(), c.text.end());
        if (SUCCEEDED(c.result))
            EXPECT_EQ(value, c.value);
        else
            EXPECT_EQ(value, -1) << "untouched on failure";
    }
}

TEST_F(PersistTest, SaveWritesTheVersionFirstAndLoadReadsItBack)
{
    TwoSettings saved;
    saved.first = 440;
    saved.second = -3;
    saved.setDirty(true);
    ComPtr<IStream> stream = platform::createMemoryStream();
    ASSERT_EQ(saved.Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(saved.IsDirty(), S_FALSE);
    EXPECT_EQ(streamText(stream.get()), u"00000000003 00000000440 -0000000003 ");
    // The stream is at its end, so this appends a second copy; the Load below starts at 0 and
    // reads only the first.
    ASSERT_EQ(saved.Save(stream.get(), FALSE), S_OK);
    // The flag was clear before this call, so Save with FALSE sets it rather than leaving it
    // alone.
    EXPECT_EQ(saved.IsDirty(), S_OK) << "dirty becomes the opposite of clearDirty";

    LARGE_INTEGER zero{0};
    ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    TwoSettings loaded;
    ASSERT_EQ(loaded.Load(stream.get()), S_OK);
    EXPECT_EQ(loaded.loadedVersion(), 3);
    EXPECT_EQ(loaded.first, 440);
    EXPECT_EQ(loaded.second, -3);

    // A damaged version stops the load before the filter's own data.
    ComPtr<IStream> damaged = platform::createMemoryStream(utf16Bytes(u"0000000x003 00000000440 "));
    TwoSettings fresh;
    // The x stands inside the version's digits. Although a good 440 follows, readOwnData is not
    // reached and first keeps its 0.
    EXPECT_EQ(fresh.Load(damaged.get()), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_EQ(fresh.first, 0);
}

TEST_F(PersistTest, MemoryStreamSeeksReadsWritesAndSharesBytesWithClones)
{
    ComPtr<IStream> stream = platform::createMemoryStream();
    ULONG n = 0;
    ASSERT_EQ(stream->Write("abcdef", 6, &n), S_OK);
    EXPECT_EQ(n, 6u);
    ULARGE_INTEGER position{};
    // Two back from the end of 6 bytes is position 4.
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{-2}, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 4u);
    // From 4 this would land at -1. The refused seek must leave the position at 4, where the clone
    // made below starts.
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{-5}, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{0}, 7, nullptr), STG_E_INVALIDFUNCTION);

    ComPtr<IStream> clone;
    ASSERT_EQ(stream->Clone(clone.put()), S_OK);
    char buffer[8] = {};
    // Asking for more than is left is no error: 2 of the 8 bytes are read, and the count tells the
    // caller so.
    ASSERT_EQ(clone->Read(buffer, 8, &n), S_OK);
    EXPECT_EQ(n, 2u) << "the clone starts at the original's position";
    EXPECT_EQ(std::string(buffer, 2), "ef");
    // The clone has its own position, now 6, so its two bytes extend the shared data to 8.
    ASSERT_EQ(clone->Write("XY", 2, &n), S_OK);
    EXPECT_EQ(platform::memoryStreamBytes(stream.get()).size(), 8u) << "clones share the bytes";

    // Writing past the end fills the gap with zeros.
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{10}, STREAM_SEEK_SET, nullptr), S_OK);
    // One byte at offset 10 makes the size 11, and offsets 8 and 9 become the gap.
    ASSERT_EQ(stream->Write("Z", 1, &n), S_OK);
    const auto bytes = platform::memoryStreamBytes(stream.get());
    ASSERT_EQ(bytes.size(), 11u);
    EXPECT_EQ(bytes[9], std::byte{0});

    STATSTG stat{};
    // STATFLAG_NONAME leaves the name out, so there is no string for the caller to free.
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 11u);
    EXPECT_EQ(stat.type, STGTY_STREAM);

    ComPtr<IStream> target = platform::createMemoryStream();
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER read{};
    ULARGE_INTEGER written{};
    // Copying starts at the current position, hence the seek to 0, and stops at the end of the
    // data: 11 bytes of the 100 asked for.
    ASSERT_EQ(stream->CopyTo(target.get(), ULARGE_INTEGER{100}, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 11u);
    EXPECT_EQ(written.QuadPart, 11u);
    EXPECT_EQ(platform::memoryStreamBytes(target.get()), bytes);
}

} // namespace
