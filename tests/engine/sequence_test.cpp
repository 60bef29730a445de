// The journal record's layout and the journal operations of one sequence.
#include "sequences/sequence.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// The record as the eight 32-bit words it is stored as.
std::array<std::uint32_t, 8> words(const SequenceEvent &event)
{
    // SequenceEvent has to be exactly 32 bytes. A padded or widened field stops the build at the
    // assertion, before memcpy could read or write past either object.
    std::array<std::uint32_t, 8> w{};
    static_assert(sizeof w == sizeof event);
    std::memcpy(w.data(), &event, sizeof event);
    return w;
}

TEST(SequenceEventTest, IsEightWordsInJournalOrder)
{
    // The initialiser order is kind, state, rate, serial, videoFrame, sequenceFrame. The two frame
    // numbers take two words each, so 1234 fills words 4 and 5 and 567 fills words 6 and 7, low
    // word first on a little-endian machine.
    const SequenceEvent event{EV_RATE, 2, 25.0f, 9, 1234, 567};
    const auto w = words(event);
    float rate = 0.0f;
    // Word 2 holds the bits of a float, so they are copied back into one; comparing the integer
    // with 25 would fail.
    std::memcpy(&rate, &w[2], sizeof rate);
    EXPECT_EQ(w[0], 5u);
    EXPECT_EQ(w[1], 2u);
    EXPECT_EQ(rate, 25.0f);
    EXPECT_EQ(w[3], 9u);
    EXPECT_EQ(w[4], 1234u); // low word of videoFrame
    EXPECT_EQ(w[5], 0u);
    EXPECT_EQ(w[6], 567u); // low word of sequenceFrame
    EXPECT_EQ(w[7], 0u);
}

TEST(SequenceTest, OpenStartsJournalWithPlayEvent)
{
    Sequence s;
    s.open(40, 12, 3, "Intro", 20138);
    EXPECT_EQ(s.startFrame, 40);
    EXPECT_EQ(s.number, 3);
    EXPECT_EQ(s.cursorId, 20138);
    EXPECT_EQ(s.title, "Intro");
    EXPECT_EQ(s.eventCount, 1);
    // ASSERT leaves the test here on a wrong size, so the reference below never indexes an empty
    // journal.
    ASSERT_EQ(s.journal.size(), 1u);
    const SequenceEvent &e = s.journal[0];
    EXPECT_EQ(e.kind, EV_PLAY);
    EXPECT_EQ(e.state, 0);
    EXPECT_EQ(e.rate, 12.0f);
    EXPECT_EQ(e.serial, 1);
    EXPECT_EQ(e.videoFrame, 40);
    EXPECT_EQ(e.sequenceFrame, 0);
    EXPECT_TRUE(s.cursorTrack.empty());
}

TEST(SequenceTest, AppendedEventsCountUpAndCloseRepeatsTheLastSerial)
{
    Sequence s;
    s.open(0, 15, 1, "", 20130);
    // Arguments run video frame, sequence frame, kind, state, rate. The video frame stays at 10
    // while the sequence frame goes from 10 to 25, so the two counters advance independently.
    s.appendEvent(10, 10, EV_PAUSE, 2, 15);
    s.appendEvent(10, 25, EV_RATE, 2, 20);
    s.close(55, 60);

    ASSERT_EQ(s.journal.size(), 4u);
    EXPECT_EQ(s.journal[1].serial, 2);
    EXPECT_EQ(s.journal[2].serial, 3);
    EXPECT_EQ(s.journal[2].kind, EV_RATE);
    EXPECT_EQ(s.journal[2].rate, 20.0f);
    EXPECT_EQ(s.journal[2].sequenceFrame, 25);
    const SequenceEvent &end = s.journal[3];
    EXPECT_EQ(end.kind, EV_END);
    EXPECT_EQ(end.state, 0);
    // The end event carries the 15 given to open, not the 20 of the rate event before it.
    EXPECT_EQ(end.rate, 15.0f);
    EXPECT_EQ(end.serial, 3);
    EXPECT_EQ(end.videoFrame, 55);
    EXPECT_EQ(end.sequenceFrame, 60);
    // The end event reuses serial 3 and isn't counted: the journal holds four records while
    // eventCount stays at 3. The recorded length is the sequence frame passed to close.
    EXPECT_EQ(s.eventCount, 3);
    EXPECT_EQ(s.recordedFrames, 60);
}

TEST(SequenceTest, RecordingEndedAtOnceHasTwoEventsOfSerialOne)
{
    Sequence s;
    s.open(0, 15, 1, "quick", 20130);
    s.close(0, 0);
    ASSERT_EQ(s.journal.size(), 2u);
    EXPECT_EQ(s.journal[0].serial, 1);
    EXPECT_EQ(s.journal[1].serial, 1);
    EXPECT_EQ(s.journal[1].kind, EV_END);
    EXPECT_EQ(s.journal[1].sequenceFrame, 0);
    EXPECT_EQ(s.recordedFrames, 0);
}

TEST(SequenceTest, TitleSilenceIsWholeBlocksAt176400BytesPerSecond)
{
    struct Case {
        std::int32_t seconds;
        std::int64_t blocks;
    };
    // The counts fit 4096-byte blocks with the remainder dropped. Ten seconds is 1764000 bytes, or
    // 430.66 blocks, giving 430; rounding to nearest would give 431, which the shorter cases can't
    // reveal.
    for (const Case c : {Case{1, 43}, Case{2, 86}, Case{3, 129}, Case{10, 430}}) {
        SCOPED_TRACE(c.seconds);
        Sequence s;
        s.titleSeconds = c.seconds;
        s.open(0, 15, 1, "", 20130);
        s.close(0, 0);
        EXPECT_EQ(s.titleSoundBlocks, c.blocks);
    }
}

// The title keeps 254 characters in any script: Cyrillic takes two bytes a character in
// UTF-8, Chinese three, an emoji four.
TEST(SequenceTest, LongTitlesKeep254CharactersInAnyScript)
{
    struct Case {
        const char *name;
        std::string character; // one character, UTF-8
        std::size_t count;     // how many of it the title has
        std::size_t kept;      // how many the sequence keeps
    };
    // Each script is tried at the limit and above it. The limit counts characters, not bytes: 254
    // emoji are 1016 bytes and must all survive, and a cut must never split a multi-byte
    // character.
    const Case cases[] = {
        {"ascii that fits", "a", 254, 254},
        {"ascii", "a", 300, 254},
        {"cyrillic that fits", "\xD0\x96", 254, 254},
        {"cyrillic", "\xD0\x96", 259, 254},
        {"chinese that fits", "\xE4\xB8\xAD", 254, 254},
        {"chinese", "\xE4\xB8\xAD", 259, 254},
        {"emoji that fits", "\xF0\x9F\x98\x80", 254, 254},
        {"emoji", "\xF0\x9F\x98\x80", 259, 254},
    };
    auto repeated = [](const std::string &character, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += character;
        return text;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = repeated(c.character, c.count);
        const std::string kept = repeated(c.character, c.kept);
        Sequence s;
        s.open(0, 15, 1, title.c_str(), 20130);
        EXPECT_EQ(s.title, kept);
        // Setting the title directly must cut at the same place as open does.
        s.setTitle(title.c_str());
        EXPECT_EQ(s.title, kept);
    }
}

TEST(SequenceTest, ClearFreesJournalAndTrack)
{
    Sequence s;
    s.open(0, 15, 1, "t", 20130);
    s.cursorTrack.push_back({3, 4});
    s.clear();
    EXPECT_TRUE(s.journal.empty());
    EXPECT_TRUE(s.cursorTrack.empty());
    // An empty vector may still hold its memory, since std::vector::clear keeps the capacity. Zero
    // capacity shows that the storage itself was released.
    EXPECT_EQ(s.journal.capacity(), 0u);
    EXPECT_EQ(s.cursorTrack.capacity(), 0u);
}

} // namespace
