// The composition of a decoded picture into the bottom-up output frame, for all eight
// orientations with and without the signature strip, and the strip itself.
#include "engine/frame_composition.h"
#include "engine/signature_strip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// A source picture whose rows are `pitchPixels` apart, the pixels past the width poisoned so
// that a composition ignoring the pitch shows them.
struct Source {
    std::int32_t width = 0, height = 0, pitchPixels = 0;
    std::vector<std::uint32_t> bits;

    // pitchPixels is declared before bits and so is initialised in time to size it. A 4 × 2
    // picture gets a pitch of 7 and 14 pixels, of which columns 4 to 6 of each row keep
    // 0xDEADBEEF.
    Source(std::int32_t w, std::int32_t h,
           const std::function<std::uint32_t(std::int32_t, std::int32_t)> &pixel)
        : width(w), height(h), pitchPixels(w + 3), bits(static_cast<std::size_t>(pitchPixels * h), 0xDEADBEEF)
    {
        for (std::int32_t r = 0; r < h; ++r)
            for (std::int32_t c = 0; c < w; ++c)
                bits[static_cast<std::size_t>(r * pitchPixels + c)] = pixel(r, c);
    }
    // The returned frame points into bits, so it is valid only while this Source lives. The pitch
    // is passed in bytes: 7 pixels make 28.
    SourceFrame frame() const
    {
        return {reinterpret_cast<const std::uint8_t *>(bits.data()), pitchPixels * 4, width, height};
    }
    std::uint32_t at(std::int32_t r, std::int32_t c) const
    {
        return bits[static_cast<std::size_t>(r * pitchPixels + c)];
    }
};

struct Output {
    FrameSize size;
    std::vector<std::uint32_t> bits;
    // The fill value marks pixels that a composition did not write, which the tests of refused
    // shapes and unknown modes count on.
    explicit Output(FrameSize s, std::uint32_t fill = 0x11111111)
        : size(s), bits(static_cast<std::size_t>(s.width * s.height), fill)
    {}
    OutputFrame frame() { return {bits.data(), size.width, size.height}; }
    // The pixel at column x and row y from the top of the picture as seen.
    std::uint32_t seen(std::int32_t x, std::int32_t y) const
    {
        // Memory starts with the bottom row. In a 4 × 2 frame the top left pixel, seen(0, 0), is
        // at index (2 - 1 - 0) * 4 + 0 = 4, the start of the second memory row.
        return bits[static_cast<std::size_t>((size.height - 1 - y) * size.width + x)];
    }
};

// Width and height are those of the output, so they are swapped for the modes that turn the
// picture. Each string is one row as seen, with one letter for each pixel.
struct OrientationCase {
    std::int32_t mode;
    std::int32_t width, height;
    std::vector<std::string> rowsTopDown;
};

// A 4 × 2 source, top row a b c d and bottom row e f g h.
const OrientationCase kCases[] = {
    {OR_IDENTITY, 4, 2, {"abcd", "efgh"}},
    {OR_MIRROR, 4, 2, {"dcba", "hgfe"}},
    {OR_FLIP, 4, 2, {"efgh", "abcd"}},
    {OR_ROT180, 4, 2, {"hgfe", "dcba"}},
    {OR_ROT90CCW, 2, 4, {"dh", "cg", "bf", "ae"}},
    {OR_TRANSPOSE, 2, 4, {"ae", "bf", "cg", "dh"}},
    {OR_ROT90CW, 2, 4, {"ea", "fb", "gc", "hd"}},
    {OR_ANTITRANSPOSE, 2, 4, {"hd", "gc", "fb", "ea"}},
};

TEST(ComposeFrameTest, EightOrientationsOfAFourByTwoPicture)
{
    const std::string letters[] = {"abcd", "efgh"};
    // Each pixel's value is the character code of its letter, so the composed pixels can be cast
    // back to char and compared as strings.
    const Source source(
        4, 2, [&](std::int32_t r, std::int32_t c) { return letters[r][static_cast<std::size_t>(c)]; });
    for (const OrientationCase &c : kCases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Output out(outputFrameSize(c.mode, false, 4, 2));
        // This must stop the test on a mismatch, since the loops below index the output by the
        // expected width and height.
        ASSERT_EQ(out.size, (FrameSize{c.width, c.height}));
        ASSERT_TRUE(composeOrientedFrame(source.frame(), c.mode, false, nullptr, out.frame()));
        std::vector<std::string> rows;
        for (std::int32_t y = 0; y < c.height; ++y) {
            std::string row;
            for (std::int32_t x = 0; x < c.width; ++x)
                row += static_cast<char>(out.seen(x, y));
            rows.push_back(row);
        }
        EXPECT_EQ(rows, c.rowsTopDown);
    }
}

// The formulas of the orientation modes, written as the picture is seen: F(x, y) = S(r, c).
std::uint32_t expectedPixel(const Source &s, std::int32_t mode, std::int32_t W, std::int32_t H,
                            std::int32_t strip, std::int32_t x, std::int32_t y)
{
    // W and H are the output's size with the strip included, and strip is its height in rows, or
    // 0. Taking strip off H - 1 turns y around within the picture rows alone: for a flip of 240
    // rows with the strip, y = 0 reads source row 240 - 1 - 16 = 223.
    switch (mode) {
    case 0:
        return s.at(y, x);
    case 1:
        return s.at(y, W - 1 - x);
    case 2:
        return s.at(H - 1 - strip - y, x);
    case 3:
        // In the turned modes x picks the source row and y the column. For the 4 × 2 picture H is
        // 4, so the pixel seen at (0, 0) comes from row 0, column 3, which is the d that opens
        // "dh".
        return s.at(x, H - 1 - strip - y);
    case 4:
        return s.at(x, y);
    case 5:
        return s.at(H - 1 - strip - y, W - 1 - x);
    case 6:
        return s.at(W - 1 - x, y);
    default:
        return s.at(W - 1 - x, H - 1 - strip - y);
    }
}

// With the strip on, every mode fills the picture rows by its formula and the bottom 16 rows
// show the strip: a 320 × 240 video turned gives 224 × 336, its last 16 source rows dropped.
TEST(ComposeFrameTest, SignatureCoversTheBottomRowsInEveryMode)
{
    // The source row is in the upper 16 bits and the column in the lower ones, so each pixel names
    // its own origin: row 223, column 5 is 0x00DF0005.
    const Source source(
        320, 240, [](std::int32_t r, std::int32_t c) { return static_cast<std::uint32_t>(r << 16 | c); });
    for (std::int32_t mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const FrameSize size = outputFrameSize(mode, true, 320, 240);
        std::vector<std::uint32_t> stripOfWidth(static_cast<std::size_t>(size.width) * 16);
        // Every strip pixel is different, so a shifted or reordered copy shows. The top byte 0xFF
        // keeps them apart from source pixels, whose top byte is 0 as rows stay below 240.
        for (std::size_t i = 0; i < stripOfWidth.size(); ++i)
            stripOfWidth[i] = 0xFF000000u | static_cast<std::uint32_t>(i);
        Output out(size);
        ASSERT_TRUE(composeOrientedFrame(source.frame(), mode, true, stripOfWidth.data(), out.frame()));

        const std::int32_t W = size.width, H = size.height;
        std::int32_t wrong = 0;
        std::uint32_t highestSourceRow = 0;
        for (std::int32_t y = 0; y < H - 16; ++y)
            for (std::int32_t x = 0; x < W; ++x) {
                const std::uint32_t got = out.seen(x, y);
                // Adding up the mismatches gives one failure for a mode instead of one for each
                // wrong pixel.
                wrong += got != expectedPixel(source, mode, W, H, 16, x, y);
                highestSourceRow = std::max(highestSourceRow, got >> 16);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(highestSourceRow, 223u) << "the source's last 16 rows are never shown";
        // The frame is stored bottom-up, so the strip at the bottom of the picture is the first 16
        // memory rows, and it must be copied without reordering.
        EXPECT_TRUE(std::equal(stripOfWidth.begin(), stripOfWidth.end(), out.bits.begin()));
    }
}

TEST(ComposeFrameTest, SignatureOffUsesEverySourceRow)
{
    const Source source(
        7, 5, [](std::int32_t r, std::int32_t c) { return static_cast<std::uint32_t>(r << 16 | c); });
    for (std::int32_t mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // Width and height differ and are both odd, so a mix-up of the two shows. The turned modes
        // give a 5 × 7 frame here, and the strip argument of 0 below makes the formulas reach the
        // last source row.
        Output out(outputFrameSize(mode, false, 7, 5));
        ASSERT_TRUE(composeOrientedFrame(source.frame(), mode, false, nullptr, out.frame()));
        std::int32_t wrong = 0;
        for (std::int32_t y = 0; y < out.size.height; ++y)
            for (std::int32_t x = 0; x < out.size.width; ++x)
                wrong +=
                    out.seen(x, y) != expectedPixel(source, mode, out.size.width, out.size.height, 0, x, y);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ComposeFrameTest, PictureOfSixteenRowsOrFewerShowsOnlyTheCutStrip)
{
    const Source source(5, 10, [](std::int32_t, std::int32_t) { return 0x00ABCDEFu; });
    const std::vector<std::uint32_t> strip(5 * 16, 0x00FFFFFFu);
    // With 10 rows there is none left for the picture once 16 are taken by the strip. The
    // composition still succeeds, and it must stop at the frame's 50 pixels although the strip has
    // 80. The strip has one colour, so the test does not tell which of its rows are used.
    Output out(FrameSize{5, 10});
    ASSERT_TRUE(composeOrientedFrame(source.frame(), OR_FLIP, true, strip.data(), out.frame()));
    EXPECT_TRUE(
        std::all_of(out.bits.begin(), out.bits.end(), [](std::uint32_t p) { return p == 0x00FFFFFFu; }));
}

TEST(ComposeFrameTest, OtherModesAndMismatchedShapesLeaveTheFrameAlone)
{
    const Source source(4, 20, [](std::int32_t, std::int32_t) { return 0x00ABCDEFu; });
    const std::vector<std::uint32_t> strip(4 * 16, 0x00FFFFFFu);

    // An unknown mode draws no picture; the strip is still laid over the bottom.
    Output unknown(FrameSize{4, 20});
    ASSERT_TRUE(composeOrientedFrame(source.frame(), 8, true, strip.data(), unknown.frame()));
    // Of the 20 rows the top 4 keep the fill value, 16 pixels in all, and the other 16 rows hold
    // the strip's 64.
    EXPECT_EQ(std::count(unknown.bits.begin(), unknown.bits.end(), 0x11111111u), 4 * 4);
    EXPECT_EQ(std::count(unknown.bits.begin(), unknown.bits.end(), 0x00FFFFFFu), 4 * 16);

    struct Case {
        const char *name;
        std::int32_t mode;
        bool signature;
        FrameSize size;
    };
    // The source is 4 × 20. A turn without the strip needs 20 × 4, and a turn with it needs 4 ×
    // 20, because 16 rows come off the 20 and are added again below the 4 turned ones. The first
    // two cases therefore each carry the size that would suit the other setting.
    const Case cases[] = {
        {"turned mode at the unturned size", OR_ROT90CW, false, {4, 20}},
        {"strip forgotten in a turned size", OR_ROT90CCW, true, {20, 4}},
        {"one row short", OR_IDENTITY, false, {4, 19}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Output out(c.size);
        EXPECT_FALSE(composeOrientedFrame(source.frame(), c.mode, c.signature, strip.data(), out.frame()));
        // A refusal must come before the first write, so the whole frame still holds the fill
        // value.
        EXPECT_TRUE(
            std::all_of(out.bits.begin(), out.bits.end(), [](std::uint32_t p) { return p == 0x11111111u; }));
    }
    SourceFrame shortPitch = source.frame();
    // A row of four 32-bit pixels takes 16 bytes. With a pitch of 12 the rows would overlap, so
    // the frame is refused although its shape is right.
    shortPitch.pitchBytes = 12;
    Output out(FrameSize{4, 20});
    EXPECT_FALSE(composeOrientedFrame(shortPitch, OR_IDENTITY, false, nullptr, out.frame()));
}

TEST(AllocateFrameTest, RefusesSizesWithoutPixelsOrTooBig)
{
    // The buffer starts with another size and non-zero pixels, so the comparison below shows that
    // a successful call both resizes and clears it.
    PixelBuffer buffer(7, 0x42u);
    EXPECT_TRUE(allocateFrame(buffer, 3, 2));
    EXPECT_EQ(buffer, PixelBuffer(6, 0u));
    // 40000 × 40000 is 1,600,000,000 pixels, a count that still fits a signed 32-bit integer, but
    // at four bytes each the 6,400,000,000 bytes do not.
    for (const FrameSize size : {FrameSize{0, 5}, FrameSize{5, -1}, FrameSize{40000, 40000}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        // Refilled for each size, because the refusal itself has to empty the buffer and not leave
        // old pixels behind.
        buffer.assign(3, 1u);
        EXPECT_FALSE(allocateFrame(buffer, size.width, size.height));
        EXPECT_TRUE(buffer.empty());
    }
}

// Memory row m of the strip is its picture row 15 - m.
std::uint32_t stripPixel(const std::vector<std::uint32_t> &strip, std::int32_t width, std::int32_t x,
                         std::int32_t y)
{
    // In a strip 224 wide, picture row 2 is memory row 13 and starts at index 13 * 224 = 2912.
    return strip[static_cast<std::size_t>((15 - y) * width + x)];
}

TEST(SignatureStripTest, BlackStripWithWhiteCentredText)
{
    for (const std::int32_t width : {224, 320, 640}) {
        SCOPED_TRACE(width);
        // The fill is neither black nor white, so a pixel that was not painted is counted in
        // other.
        std::vector<std::uint32_t> strip(static_cast<std::size_t>(width) * 16, 0x12345678u);
        ASSERT_TRUE(drawSignatureStrip(strip.data(), width, kDefaultSignatureText));
        // The first white pixel replaces both start values of left and right. Without any, their
        // sum would be width - 1 and pass for centred, so the check on white is what catches a
        // missing text.
        std::int32_t left = width, right = -1, white = 0, other = 0;
        for (std::int32_t y = 0; y < 16; ++y)
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint32_t p = stripPixel(strip, width, x, y);
                if (p == 0x00FFFFFFu) {
                    ++white;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    EXPECT_GE(y, 2) << "the text starts on the strip's third row";
                } else if (p != 0) {
                    ++other;
                }
            }
        EXPECT_EQ(other, 0) << "only black and white";
        EXPECT_GT(white, 100);
        // For centred text left + right equals width - 1, for example 60 + 259 = 319 at a width of
        // 320. A difference of 6 in the sum is an offset of 3 pixels.
        EXPECT_LE(std::abs((left + right) - (width - 1)), 6) << "centred: " << left << " to " << right;
        // The limit is 35 characters of 7 pixels, or 245. A strip of 224 could not exceed it, so
        // the check would prove nothing there.
        if (width >= 320) {
            EXPECT_LT(right - left, 35 * 7) << "a small face";
        }
    }
}

TEST(SignatureStripTest, TextWiderThanTheStripIsCut)
{
    // Thirty pixels are fewer than the text's 35 characters, so it cannot fit in any readable
    // face. Drawing still succeeds, and each pixel must be black or white.
    std::vector<std::uint32_t> strip(30 * 16, 0x12345678u);
    ASSERT_TRUE(drawSignatureStrip(strip.data(), 30, kDefaultSignatureText));
    EXPECT_TRUE(
        std::all_of(strip.begin(), strip.end(), [](std::uint32_t p) { return p == 0 || p == 0x00FFFFFFu; }));
    EXPECT_NE(std::count(strip.begin(), strip.end(), 0x00FFFFFFu), 0);
    EXPECT_FALSE(drawSignatureStrip(strip.data(), 0, kDefaultSignatureText));
}

TEST(SignatureStripTest, DefaultTextIsOneLineOfThirtyFiveCharacters)
{
    // The width limit of 35 * 7 in the strip test above relies on this length, so a new default
    // text has to change both.
    EXPECT_EQ(std::string(kDefaultSignatureText).size(), 35u);
}

} // namespace
