// Frame counts and media times, the output frame size of each orientation, and the
// orientation panel's changes checked against what the composition actually draws.
#include "engine/frame_composition.h"
#include "engine/media_time.h"
#include "engine/orientation.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Checks that the count rounds down to whole frames: one unit less than 250 full frames gives 249,
// and a duration just short of a single frame gives 0. A frame time of zero or below also gives 0,
// so the division is never reached with a useless divisor.
TEST(MediaTimeTest, FrameCountIsTheTruncatedQuotient)
{
    struct Case {
        std::int64_t durationHns, timePerFrameHns, frames;
    };
    const Case cases[] = {
        {250 * 400000LL + 200000, 400000, 250}, // 250.5 frames' worth
        {250 * 400000LL, 400000, 250},
        {250 * 400000LL - 1, 400000, 249},
        {333667 * 300LL, 333667, 300},
        {399999, 400000, 0},
        {1000, 0, 0},
        {1000, -5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.durationHns) + " / " + std::to_string(c.timePerFrameHns));
        EXPECT_EQ(frameCountOf(c.durationHns, c.timePerFrameHns), c.frames);
    }
}

TEST(MediaTimeTest, FrameStartSaturatesInsteadOfOverflowing)
{
    // The limits divided by 2 and multiplied by 400000 are far outside 64 bits, so the product has
    // to be clamped to the limit on its own side. A wrapped product could turn a late frame into a
    // negative time.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(frameStartHns(0, 666667), 0);
    EXPECT_EQ(frameStartHns(25, 400000), 10000000);
    EXPECT_EQ(frameStartHns(-1, 400000), -400000);
    EXPECT_EQ(frameStartHns(kMax / 2, 400000), kMax);
    EXPECT_EQ(frameStartHns(kMin / 2, 400000), kMin);
}

TEST(MediaTimeTest, OutputFrameDurationIsTruncated)
{
    // Times count 10000000 units to the second, so 15 frames a second gives 666666.67, cut to
    // 666666.
    EXPECT_EQ(outputFrameDurationHns(15.0f), 666666);
    EXPECT_EQ(outputFrameDurationHns(10.0f), 1000000);
    // The float product is about 10.0000003, which rounds to exactly 10.0f because floats near 10
    // lie about 0.00000095 apart. The duration is therefore the full 1000000 and not 999999.
    EXPECT_EQ(outputFrameDurationHns(15.0f * 0.6666667f), 1000000);
    EXPECT_EQ(outputFrameDurationHns(7.0f), 1428571);
    EXPECT_EQ(outputFrameDurationHns(0.0f), 0);
    EXPECT_EQ(outputFrameDurationHns(-3.0f), 0);
}

TEST(OutputFrameSizeTest, TransposedModesSwapAndTheStripIsAddedBelow)
{
    for (std::int32_t mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE(mode);
        // These four modes swap width and height. Mode 5, reached by two quarter turns from 0,
        // keeps them.
        const bool turned = mode == 3 || mode == 4 || mode == 6 || mode == 7;
        EXPECT_EQ(isTransposedOrientation(mode), turned);
        const FrameSize off = outputFrameSize(mode, false, 320, 240);
        const FrameSize on = outputFrameSize(mode, true, 320, 240);
        // The outer parentheses keep the commas inside the braces from being read as extra macro
        // arguments.
        EXPECT_EQ(off, (turned ? FrameSize{240, 320} : FrameSize{320, 240}));
        // The strip changes the size only of turned pictures: 16 columns go and 16 rows come, so
        // 240 by 320 becomes 224 by 336.
        EXPECT_EQ(on, (turned ? FrameSize{224, 336} : FrameSize{320, 240}));
    }
    // A turned picture with the strip has no columns left when the video has 16 rows or fewer.
    EXPECT_EQ(outputFrameSize(OR_ROT90CW, true, 40, 16), (FrameSize{0, 56}));
    // A mode outside 0 to 7 counts as not turned, so the size comes back unchanged even with the
    // strip on.
    EXPECT_EQ(outputFrameSize(9, true, 40, 16), (FrameSize{40, 16}));
}

// Letters stand for pixels: pictures are written as rows from the top.
using Picture = std::vector<std::string>;

// Draws the letters through the real composition without the strip and reads the result back as
// rows from the top. The source needs at least one row, and all rows must be as long as the first.
Picture composeLetters(const Picture &source, std::int32_t mode)
{
    const auto height = static_cast<std::int32_t>(source.size());
    const auto width = static_cast<std::int32_t>(source[0].size());
    std::vector<std::uint32_t> bits;
    for (const std::string &row : source)
        for (char c : row)
            bits.push_back(static_cast<std::uint32_t>(c));
    const FrameSize size = outputFrameSize(mode, false, width, height);
    // Prefilled with question marks, so a pixel the composition leaves unwritten shows up in the
    // compared picture.
    std::vector<std::uint32_t> out(static_cast<std::size_t>(size.width * size.height), '?');
    const bool composed = composeOrientedFrame(
        SourceFrame{reinterpret_cast<const std::uint8_t *>(bits.data()), width * 4, width, height}, mode,
        false, nullptr, OutputFrame{out.data(), size.width, size.height});
    // The fatal ASSERT form cannot be used here, because it needs a function returning void.
    EXPECT_TRUE(composed);
    Picture picture;
    for (std::int32_t y = 0; y < size.height; ++y) {
        std::string row;
        // The output is stored bottom row first, so the top row of the picture is the last one in
        // memory.
        for (std::int32_t x = 0; x < size.width; ++x)
            row += static_cast<char>(out[static_cast<std::size_t>((size.height - 1 - y) * size.width + x)]);
        picture.push_back(row);
    }
    return picture;
}

Picture mirrored(const Picture &p)
{
    Picture out;
    for (const std::string &row : p)
        out.emplace_back(row.rbegin(), row.rend());
    return out;
}

Picture upsideDown(const Picture &p) { return Picture(p.rbegin(), p.rend()); }

Picture turnedCounterClockwise(const Picture &p)
{
    const std::size_t h = p.size(), w = p[0].size();
    Picture out(w, std::string(h, ' '));
    // The rightmost column becomes the top row: for abcd, efgh, ijkl the result starts with dhl
    // and ends with aei.
    for (std::size_t y = 0; y < w; ++y)
        for (std::size_t x = 0; x < h; ++x)
            out[y][x] = p[x][w - 1 - y];
    return out;
}

// Each button applies its operation to the picture as shown: the mode the table gives must
// draw exactly the shown picture flipped or turned.
TEST(OrientationChangeTest, EachChangeDrawsTheShownPictureFlippedOrTurned)
{
    // Twelve different letters in a 4 by 3 picture make every flip and turn distinct, and the
    // unequal sides reveal a forgotten swap of width and height.
    const Picture source = {"abcd", "efgh", "ijkl"};
    for (std::int32_t mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const Picture shown = composeLetters(source, mode);
        EXPECT_EQ(composeLetters(source, changedOrientation(mode, OrientationChange::HorizontalFlip)),
                  mirrored(shown));
        EXPECT_EQ(composeLetters(source, changedOrientation(mode, OrientationChange::VerticalFlip)),
                  upsideDown(shown));
        EXPECT_EQ(composeLetters(source, changedOrientation(mode, OrientationChange::Rotation)),
                  turnedCounterClockwise(shown));
    }
}

TEST(OrientationChangeTest, RotationsCycleFlipsUndoAndOrderMatters)
{
    std::vector<std::int32_t> cycle = {0};
    for (int i = 0; i < 4; ++i)
        cycle.push_back(changedOrientation(cycle.back(), OrientationChange::Rotation));
    // Four quarter turns come back to the start, passing through the half turn, mode 5.
    EXPECT_EQ(cycle, (std::vector<std::int32_t>{0, 3, 5, 6, 0}));
    for (std::int32_t mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE(mode);
        for (OrientationChange flip : {OrientationChange::HorizontalFlip, OrientationChange::VerticalFlip})
            EXPECT_EQ(changedOrientation(changedOrientation(mode, flip), flip), mode);
    }
    // From 0, turning and then flipping ends in 7, while flipping and then turning ends in 4.
    EXPECT_EQ(changedOrientation(changedOrientation(0, OrientationChange::Rotation),
                                 OrientationChange::HorizontalFlip),
              7);
    EXPECT_EQ(changedOrientation(changedOrientation(0, OrientationChange::HorizontalFlip),
                                 OrientationChange::Rotation),
              4);
    // Modes just outside 0 to 7 are handed back as they are.
    EXPECT_EQ(changedOrientation(8, OrientationChange::Rotation), 8);
    EXPECT_EQ(changedOrientation(-1, OrientationChange::VerticalFlip), -1);
}

} // namespace
