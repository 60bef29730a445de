// The sequence list's order operations and the engine's operations on listed sequences.
#include "engine/editor_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds lists of closed sequences and checks how the engine reorders, deletes and edits them.
// Each SequenceListTest starts with numbers 1 to 5 at positions 0 to 4, so a sequence's number is
// at first its position plus one, and reading the numbers back in list order shows what moved. The
// engine's calls take positions, while the expected orders are written in numbers.
std::unique_ptr<Sequence> makeSequence(std::int32_t number)
{
    auto s = std::make_unique<Sequence>();
    // The title points into a temporary string that lives only until this statement ends.
    s->open(0, 15, number, ("seq" + std::to_string(number)).c_str(), 20130);
    s->close(0, 10);
    return s;
}

// The sequence numbers in list order.
std::vector<std::int32_t> numbers(const SequenceList &list)
{
    std::vector<std::int32_t> n;
    for (std::int32_t p = 0; p < list.count(); ++p)
        n.push_back(list.at(p).number);
    return n;
}

class SequenceListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_unique<EditorEngine>();
        for (std::int32_t n = 1; n <= 5; ++n)
            engine->sequenceList.append(makeSequence(n));
    }
    std::unique_ptr<EditorEngine> engine;
};

TEST_F(SequenceListTest, MovesSwapWithTheNeighbourAndIgnoreTheEnds)
{
    using Order = std::vector<std::int32_t>;
    struct Case {
        const char *name;
        bool up;
        std::int32_t position;
        Order order;
    };
    // Position 2 holds number 3, so moving it up swaps it with number 2 and gives 1, 3, 2, 4, 5.
    const Case cases[] = {
        {"up from 2", true, 2, {1, 3, 2, 4, 5}},
        {"up from the last", true, 4, {1, 2, 3, 5, 4}},
        {"up from 0 changes nothing", true, 0, {1, 2, 3, 4, 5}},
        {"down from 0", false, 0, {2, 1, 3, 4, 5}},
        {"down to the end", false, 3, {1, 2, 3, 5, 4}},
        {"down from the last changes nothing", false, 4, {1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the original order again, since the moves change the list.
        SetUp();
        if (c.up)
            engine->moveSequenceUp(c.position);
        else
            engine->moveSequenceDown(c.position);
        EXPECT_EQ(numbers(engine->sequenceList), c.order);
    }
}

// Deleting the selected rows 1 and 3 of five deletes position 1 and then position 2, since
// the first deletion shifts the second one down; the others keep their numbers.
TEST_F(SequenceListTest, DeletingSelectedRowsShiftsLaterPositions)
{
    const std::vector<std::int32_t> selected{1, 3};
    // Subtracting j is right only while the selection is in ascending order: row 3 becomes
    // position 2 once row 1 has gone, and that position then holds number 4.
    for (std::size_t j = 0; j < selected.size(); ++j)
        engine->deleteSequence(selected[j] - static_cast<std::int32_t>(j));
    EXPECT_EQ(numbers(engine->sequenceList), (std::vector<std::int32_t>{1, 3, 5}));
}

TEST_F(SequenceListTest, DeletedSequenceIsNoLongerNamedByTheEngine)
{
    Sequence *second = &engine->sequenceList.at(1);
    Sequence *third = &engine->sequenceList.at(2);
    engine->recordingSequence = second;
    engine->currentSequence = second;
    // Deleting another sequence must leave both pointers alone. Position 2 goes first because it
    // lies behind position 1, which therefore keeps its place for the next deletion.
    engine->deleteSequence(2);
    EXPECT_EQ(engine->recordingSequence.load(), second);
    EXPECT_EQ(engine->currentSequence.load(), second);
    engine->deleteSequence(1);
    EXPECT_EQ(engine->recordingSequence.load(), nullptr);
    EXPECT_EQ(engine->currentSequence.load(), nullptr);
    // A pointer that is no longer in the list gives -1 rather than a position.
    EXPECT_EQ(engine->sequenceList.positionOf(third), -1);
}

TEST_F(SequenceListTest, TitleAndFontAccessorsWorkInPlace)
{
    engine->setSequenceTitle(2, "Second\r\nline");
    EXPECT_STREQ(engine->sequenceTitle(2), "Second\r\nline");

    // The font dialog works on the record in place: a change is the sequence's at once.
    engine->sequenceFont(1).textColour = 0x00112233;
    EXPECT_EQ(engine->sequenceList.at(1).fontChoice.textColour, 0x00112233u);

    // Change Font hands every selected sequence a copy of the first one's choice.
    FontChoice chosen = engine->sequenceFont(1);
    // chosen is a copy, so this height reaches sequence 3 through setSequenceFont but never
    // sequence 1. The colour set above travels with it, as the whole choice is handed over.
    chosen.titleFont.height = -20;
    engine->setSequenceFont(3, chosen);
    EXPECT_EQ(engine->sequenceList.at(3).fontChoice.titleFont.height, -20);
    EXPECT_EQ(engine->sequenceList.at(3).fontChoice.textColour, 0x00112233u);
    EXPECT_EQ(engine->sequenceList.at(1).fontChoice.titleFont.height, 0) << "the copy is the target's own";
}

TEST(FontChoiceTest, NewSequenceStartsWithoutAChosenFontInYellow)
{
    const FontChoice choice = initialFontChoice();
    EXPECT_EQ(choice.titleFont.height, 0);
    EXPECT_EQ(choice.titleFont.width, 18);
    EXPECT_STREQ(choice.titleFont.faceName.data(), "Arial");
    // A Windows colour value keeps red in the lowest byte and green in the next, so 0x0000FFFF is
    // full red and full green: yellow.
    EXPECT_EQ(choice.textColour, 0x0000FFFFu);
    EXPECT_EQ(choice.sizeMin, 6);
    EXPECT_EQ(choice.sizeMax, 50);
}

} // namespace
