// Cursor hot spots, the reset of an interrupted replay and the fps test switch.
#include "engine/editor_engine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(CursorHotSpotTest, TableSetsHotSpotAndUnknownIdsKeepThePrevious)
{
    struct Case {
        std::int32_t cursorId;
        std::int32_t x, y;
    };
    // Applied in this order: each row without a hot spot of its own keeps the row before's.
    const Case cases[] = {
        {20130, 12, 1}, {20138, 30, 12}, {20137, 1, 19},  {20132, 0, 1}, {20140, 0, 1},  {20141, 16, 16},
        {20124, 2, 3},  {20127, 2, 3},   {32515, 16, 16}, {130, 16, 16}, {20130, 12, 1}, {0, 12, 1},
    };
    auto engine = std::make_unique<EditorEngine>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cursorId);
        engine->setCursorHotSpot(c.cursorId);
        EXPECT_EQ(engine->cursorHotX, c.x);
        EXPECT_EQ(engine->cursorHotY, c.y);
    }
}

TEST(SequencePlaybackResetTest, RestoresTheSetsCountersAndStops)
{
    auto engine = std::make_unique<EditorEngine>();
    engine->playListCount = 3;
    engine->sequencesToStart = 1;
    engine->soundTracksToStart = 0;
    engine->currentSequenceIndex = 2;
    engine->titleFramesLeft = 17;
    engine->playbackStreamFinished = true;
    engine->playingSequences = true;
    engine->playerState = PS_PLAY;

    engine->resetSequencePlayback();

    EXPECT_EQ(engine->sequencesToStart.load(), 3);
    EXPECT_EQ(engine->soundTracksToStart.load(), 3);
    EXPECT_EQ(engine->currentSequenceIndex.load(), 0);
    EXPECT_EQ(engine->titleFramesLeft.load(), 0);
    EXPECT_FALSE(engine->playbackStreamFinished.load());
    EXPECT_FALSE(engine->playingSequences.load());
    EXPECT_EQ(engine->playerState.load(), PS_STOP);
}

} // namespace
