// The units a render's progress counts: video samples and sound blocks of the play list.
#include "engine/editor_engine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the two totals for a render on small sequence lists built by each test. addSequence fills
// the engine's list, play selects positions in it, and the counting functions then add up the
// selected sequences at the current outputFps, which must therefore be set before counting.
class RenderCountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_unique<EditorEngine>();
        engine->resetPlayer();
    }

    // A finished sequence with the given title length and recorded output frames.
    void addSequence(std::int32_t titleSeconds, std::int64_t frames)
    {
        auto s = std::make_unique<Sequence>();
        s->titleSeconds = titleSeconds;
        s->open(0, 15, engine->sequenceList.count() + 1, "", 20130);
        // A pause halfway through must not shorten the count: the tests still expect all the
        // recorded frames.
        s->appendEvent(0, frames / 2, EV_PAUSE, 2, 15);
        s->close(0, frames);
        engine->sequenceList.append(std::move(s));
    }

    void play(std::vector<std::int32_t> positions)
    {
        // Entry 0 is a filler and the positions start at index 1, while playListCount leaves the
        // filler out: play({2, 4}) gives entries {0, 2, 4} and a count of 2.
        engine->playList.entries = {0};
        engine->playList.entries.insert(engine->playList.entries.end(), positions.begin(), positions.end());
        engine->playListCount = static_cast<std::int32_t>(positions.size());
    }

    std::unique_ptr<EditorEngine> engine;
};

TEST_F(RenderCountTest, VideoSamplesAreTitleFramesPlusRecordedFrames)
{
    engine->outputFps = 10.0f;
    addSequence(3, 100);
    addSequence(2, 50);
    play({0, 1});
    EXPECT_EQ(engine->countVideoFrames(), 30 + 100 + 20 + 50);
    EXPECT_EQ(engine->videoFramesTotal, 200);
}

TEST_F(RenderCountTest, TitleFramesAreTruncatedPerSequence)
{
    engine->outputFps = 12.5f; // 3 seconds give 37.5 title frames, counted as 37
    addSequence(3, 10);
    addSequence(3, 10);
    play({0, 1});
    // Truncating only the sum would give 75 + 20 = 95 instead of 94.
    EXPECT_EQ(engine->countVideoFrames(), 37 + 10 + 37 + 10);
}

TEST_F(RenderCountTest, OnlyTheSequencesOfThePlayListCount)
{
    engine->outputFps = 10.0f;
    for (std::int32_t n = 0; n < 5; ++n)
        addSequence(1, 10 * (n + 1));
    // Positions count from 0, so 2 and 4 are the sequences of 30 and 50 frames, each with 10 title
    // frames.
    play({2, 4});
    EXPECT_EQ(engine->countVideoFrames(), 10 + 30 + 10 + 50);
}

TEST_F(RenderCountTest, SoundBlocksCoverTheRecordedPartsOnly)
{
    struct Case {
        float outputFps;
        std::vector<std::int64_t> frames;
        std::int32_t blocks;
    };
    const Case cases[] = {
        {10.0f, {100}, 430},      // 100 x 176400 / (10 x 4096) = 430.6
        {15.0f, {300}, 861},      // 861.3
        {10.0f, {100, 100}, 860}, // each part truncated with the running total: 430 + 430
        {15.0f, {0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blocks);
        // A new engine per case; otherwise the sequences of earlier cases would stay in the list.
        SetUp();
        engine->outputFps = c.outputFps;
        std::vector<std::int32_t> positions;
        for (std::int64_t f : c.frames) {
            // Taken before the append, the count is the position the new sequence will get.
            positions.push_back(engine->sequenceList.count());
            addSequence(5, f);
        }
        play(positions);
        EXPECT_EQ(engine->countSoundBlocks(), c.blocks);
    }
}

} // namespace
