// Collecting the sequences to play from the list's selection into the engine's PlayList.
#include "engine/editor_engine.h"
#include "platform/kernel/process_exit.h"
#include "platform/ui/list_view.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Positions = std::vector<std::int32_t>;

class CollectSequencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_unique<EditorEngine>();
        list.insertColumn(0, "Label", 125);
    }

    void fill(int rows)
    {
        for (int row = 0; row < rows; ++row)
            list.insertRow(row, QString::number(row));
    }

    void select(const Positions &rows)
    {
        for (std::int32_t row : rows)
            list.setRowSelected(row, true);
    }

    // The counters must all hold the set's size.
    void expectCounters(std::int32_t n) const
    {
        EXPECT_EQ(engine->sequencesToStart.load(), n);
        EXPECT_EQ(engine->soundTracksToStart.load(), n);
        EXPECT_EQ(engine->playListCount.load(), n);
    }

    std::unique_ptr<EditorEngine> engine;
    platform::ListView list;
};

TEST_F(CollectSequencesTest, TheSelectionInListOrderOrEveryRowWhenNoneIsSelected)
{
    struct Case {
        const char *name;
        int rows;
        Positions selected; // in the order the rows were selected
        Positions played;
    };
    const Case cases[] = {
        {"three of five, clicked out of order", 5, {3, 0, 2}, {0, 2, 3}},
        {"the last row alone", 5, {4}, {4}},
        {"none selected plays all", 5, {}, {0, 1, 2, 3, 4}},
        {"every row selected", 3, {2, 1, 0}, {0, 1, 2}},
        {"an empty list plays nothing", 0, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        list.clear();
        fill(c.rows);
        select(c.selected);
        engine->collectSequences(&list, c.rows);
        Positions expected{0};
        expected.insert(expected.end(), c.played.begin(), c.played.end());
        EXPECT_EQ(engine->playList.entries, expected);
        expectCounters(static_cast<std::int32_t>(c.played.size()));
        for (std::size_t k = 0; k < c.played.size(); ++k)
            EXPECT_EQ(engine->playList.position(static_cast<std::int32_t>(k)), c.played[k]);
    }
}

TEST_F(CollectSequencesTest, ANewCollectionReplacesThePreviousOne)
{
    fill(5);
    engine->collectSequences(&list, 5);
    // A playback counted the previous set down; the new one starts from its own size.
    engine->sequencesToStart = 0;
    engine->soundTracksToStart = 2;
    select({1, 3});
    engine->collectSequences(&list, 5);
    EXPECT_EQ(engine->playList.entries, (Positions{0, 1, 3}));
    expectCounters(2);
}

TEST_F(CollectSequencesTest, OnlyTheGivenRowCountIsRead)
{
    fill(5);
    select({3, 4});
    // The rows past the count are not part of the set, selected or not.
    engine->collectSequences(&list, 3);
    EXPECT_EQ(engine->playList.entries, (Positions{0, 0, 1, 2}));
    expectCounters(3);
}

int runTests(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }
