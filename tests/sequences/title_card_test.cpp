// Title cards: line breaking, the drawn card, the font description, the background colours
// and the start of a sequence.
#include "engine/editor_engine.h"
#include "platform/ffmpeg/video_reader.h"
#include "sequences/background_colours.h"
#include "sequences/title_card_font.h"
#include "sequences/title_card_lines.h"
#include "sequences/title_cards.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Renders a title on one line, for failure messages and for the comparison itself. A line feed
// shows as a bar, so "A", line feed, "B" reads A|B. The cast to char keeps only small code points
// apart, so the titles in the tables stay plain ASCII and hold no bar of their own.
std::string shown(const std::u32string &text)
{
    std::string out;
    for (char32_t c : text)
        out += c == U'\n'   ? std::string("|")
               : c == U'\r' ? std::string("<CR>")
                            : std::string(1, static_cast<char>(c));
    return out;
}

TEST(BreakTitleLinesTest, BreaksAtSpacesWithinReachAndCutsWordsOtherwise)
{
    struct Case {
        std::u32string title;
        std::int32_t charsPerLine;
        std::u32string broken;
        // One more than the line feeds in `broken`: an empty title is one line, and a trailing
        // break adds an empty one. Keep the two fields in step when adding a row.
        std::int32_t lines;
    };
    // A break is put in front of a space, which then leads the next line. In the first row eight
    // characters reach "Alpha Be"; the nearest space behind is after "Alpha", so the second line
    // starts as " Beta" and the third as " Gamma".
    const Case cases[] = {
        {U"Alpha Beta Gamma", 8, U"Alpha\n Beta\n Gamma", 3},
        {U"ABCDEFGHIJKLMNOPQRST", 8, U"ABCDEFGH\nIJKLMNOP\nQRST", 3},
        // Reaching C at the very end breaks once more: an empty last line.
        {U"ABCDEFGHIJKLMNOP", 8, U"ABCDEFGH\nIJKLMNOP\n", 3},
        // The next character is the space: the break goes in front of it.
        {U"ABCDEFGH IJ", 8, U"ABCDEFGH\n IJ", 2},
        // A space exactly C - 2 back is found; one C - 1 back is out of reach.
        {U"AB CDEFGHIJ", 8, U"AB\n CDEFGHIJ", 2},
        {U"A BCDEFGHIJ", 8, U"A BCDEFG\nHIJ", 2},
        // The title's own line ends count and restart the column, the line feed being its first.
        {U"One\r\nTwo", 8, U"One\r\nTwo", 2},
        {U"ABCDEFG\nABCDEFGH", 8, U"ABCDEFG\nABCDEFG\nH", 3},
        {U"", 8, U"", 1},
        // Under three characters a line there is nothing to look back over.
        {U"AB CDE", 2, U"AB\n C\nDE\n", 4},
        {U"ABC", 0, U"A\nB\nC\n", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(shown(c.title) + " C=" + std::to_string(c.charsPerLine));
        const TitleLines lines = breakTitleLines(c.title, c.charsPerLine);
        EXPECT_EQ(shown(lines.text), shown(c.broken));
        EXPECT_EQ(lines.lineCount, c.lines);
    }
}

TEST(BackgroundColoursTest, LevelsOfRedGreenAndBlueByEntry)
{
    struct Case {
        std::int32_t entry;
        std::uint32_t colour; // 0x00BBGGRR
    };
    // The sampled entries read as three digits in base three: red counts ones, green threes, blue
    // nines, with the levels 00, 80 and FF. Entry 19 is 1 + 0*3 + 2*9, so red 80, green 00, blue
    // FF, giving 0x00FF0080.
    const Case cases[] = {{0, 0x00000000}, {1, 0x00000080},  {2, 0x000000FF}, {5, 0x000080FF},
                          {9, 0x00800000}, {19, 0x00FF0080}, {26, 0x00FFFFFF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(kBackgroundColours[static_cast<std::size_t>(c.entry)], c.colour);
    }
    // A set drops duplicates, so equal sizes mean that no colour occurs twice in the table.
    EXPECT_EQ(std::set<std::uint32_t>(kBackgroundColours.begin(), kBackgroundColours.end()).size(),
              kBackgroundColours.size());
    // Red sits in the low byte of a dialog colour and in the third byte of a pixel word.
    EXPECT_EQ(pixelFromColour(0x000080FF), 0x00FF8000u);
}

// A title card seen top-down, with the rows and columns that hold anything but the
// background (the outline excluded).
struct Card {
    std::int32_t width = 0, height = 0;
    PixelBuffer pixels;

    // The buffer stores the bottom row first, so the row is flipped here: on a 64 x 48 card the
    // top left pixel is at 47 * 64 = 3008. Nothing checks the range; callers keep x and y inside
    // the card.
    std::uint32_t at(int x, int yFromTop) const
    {
        return pixels[static_cast<std::size_t>(height - 1 - yFromTop) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }

    // Runs of consecutive rows with ink: [first, last] from the top.
    std::vector<std::pair<int, int>> inkBands(std::uint32_t background) const
    {
        std::vector<std::pair<int, int>> bands;
        bool inBand = false;
        // The outline differs from the background too. Starting at 1 and stopping before the last
        // row and column keeps it from counting as ink in every row.
        for (int y = 1; y < height - 1; ++y) {
            bool ink = false;
            for (int x = 1; x < width - 1 && !ink; ++x)
                ink = at(x, y) != background;
            if (ink && !inBand)
                bands.push_back({y, y});
            // Extends the open band to this row. A single blank row closes a band, so ink in rows
            // 50 to 60 and 70 to 80 gives {50, 60} and {70, 80}. The dot of an i makes no band of
            // its own as long as a taller letter on the same line fills the gap.
            if (ink)
                bands.back().second = y;
            inBand = ink;
        }
        return bands;
    }

    // Leftmost and rightmost ink columns within the rows.
    std::pair<int, int> inkColumns(std::pair<int, int> rows, std::uint32_t background) const
    {
        // Start values that any ink replaces. Rows without ink return {width, -1}, a left edge
        // beyond the right one.
        int left = width, right = -1;
        for (int y = rows.first; y <= rows.second; ++y)
            for (int x = 1; x < width - 1; ++x)
                if (at(x, y) != background) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return {left, right};
    }

    // Searches the whole buffer, outline included, unlike the two ink functions.
    bool holds(std::uint32_t pixel) const
    {
        return std::find(pixels.begin(), pixels.end(), pixel) != pixels.end();
    }
};

// BuildTitleCard returns only the pixels; the size is kept beside them because Card::at needs it
// to find a row.
Card buildCard(std::int32_t width, std::int32_t height, const char *title, std::uint32_t background,
               const FontChoice &choice)
{
    return Card{width, height, BuildTitleCard(width, height, title, background, choice)};
}

// A font 40 pixels wide on average: eight characters to a 320-pixel line.
FontChoice wideFont()
{
    FontChoice choice = initialFontChoice();
    // A negative height asks for the pixel size of the characters, a positive one for the height
    // of the whole cell; DescriptionSizesAreMet checks both readings.
    choice.titleFont.height = -60;
    choice.titleFont.width = 40;
    // sizeof a string literal includes its terminating null, so the name ends correctly whatever
    // the array held before.
    std::memcpy(choice.titleFont.faceName.data(), "DejaVu Sans", sizeof "DejaVu Sans");
    choice.textColour = 0x00FFFFFF;
    return choice;
}

TEST(BuildTitleCardTest, EmptyTitleIsTheBackgroundInsideABlackOutline)
{
    // Entry 5 is 0x000080FF as a dialog colour. In a pixel word red and blue change places, hence
    // the 0x00FF8000 expected inside the outline.
    const Card card = buildCard(64, 48, "", backgroundColour(5), wideFont());
    // Must stop the test on failure, since Card::at indexes the buffer without a check.
    ASSERT_EQ(card.pixels.size(), 64u * 48u);
    for (int y = 0; y < card.height; ++y) {
        for (int x = 0; x < card.width; ++x) {
            const bool edge = x == 0 || y == 0 || x == card.width - 1 || y == card.height - 1;
            ASSERT_EQ(card.at(x, y), edge ? 0u : 0x00FF8000u) << x << "," << y;
        }
    }
    // A card without width has no pixels, and the result is an empty buffer rather than a failure.
    EXPECT_TRUE(BuildTitleCard(0, 48, "x", 0, wideFont()).empty());
}

TEST(BuildTitleCardTest, TitleLinesAreCentredAndStackedFromTheTop)
{
    struct Case {
        const char *title;
        FontChoice choice;
        // Lines of text expected on the card, each showing as one band of ink. At 40 pixels a
        // character a 320-pixel line holds eight, so "Alpha Beta Gamma" takes three lines, while
        // the 35 characters of the last title fit on one line in the default font.
        std::size_t bands;
    };
    FontChoice noFont = initialFontChoice(); // height 0: the default font, whatever its width says
    const Case cases[] = {
        {"Alpha Beta Gamma", wideFont(), 3},
        {"ABCDEFGHIJKLMNOPQRST", wideFont(), 3},
        {"One\r\nTwo", wideFont(), 2},
        {"Hi", wideFont(), 1},
        {"Alpha Beta Gamma Delta Epsilon Zeta", noFont, 1},
    };
    // The same blue in its two forms: the dialog colour goes into BuildTitleCard, the pixel word
    // is what the finished card is compared with.
    const std::uint32_t background = 0x00800000; // blue as a dialog colour
    const std::uint32_t backgroundPixel = 0x00000080;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const Card card = buildCard(320, 240, c.title, background, c.choice);
        const auto bands = card.inkBands(backgroundPixel);
        // An assertion and not an expectation, because front() and back() below need at least one
        // band.
        ASSERT_EQ(bands.size(), c.bands);
        // The block sits in the middle: the ink's own middle lies within a few pixels of it.
        const int middle = (bands.front().first + bands.back().second) / 2;
        EXPECT_NEAR(middle, card.height / 2, 12);
        // A line without leading space is centred.
        const auto [left, right] = card.inkColumns(bands.front(), backgroundPixel);
        // Perfectly centred ink has left + right = width - 1, for instance 100 + 219 = 319. A
        // tolerance of 8 on the sum lets the text sit about four pixels off centre. Only the first
        // band is measured, as wrapped lines can begin with a space that shifts their ink.
        EXPECT_NEAR(left + right, card.width, 8);
    }

    const Card abc = buildCard(320, 240, "Alpha Beta Gamma", background, wideFont());
    const auto bands = abc.inkBands(backgroundPixel);
    ASSERT_EQ(bands.size(), 3u);
    // " Gamma" is wider than " Beta": the lines run from the top down.
    const auto beta = abc.inkColumns(bands[1], backgroundPixel);
    const auto gamma = abc.inkColumns(bands[2], backgroundPixel);
    EXPECT_GT(gamma.second - gamma.first, beta.second - beta.first);
    // White is the same word in both byte orders, so the text colour needs no conversion here. The
    // exact match needs at least one fully covered pixel, not just blended edges.
    EXPECT_TRUE(abc.holds(0x00FFFFFF)) << "no pixel in the text colour";

    // The default font's lines are short: one line of it is no taller than its cell.
    const Card plain = buildCard(320, 240, "Alpha Beta Gamma Delta Epsilon Zeta", background, noFont);
    const auto plainBand = plain.inkBands(backgroundPixel).front();
    // Both rows of a band are inclusive, hence the + 1. QFont() is the application's default font,
    // which a height of 0 is meant to select.
    EXPECT_LE(plainBand.second - plainBand.first + 1, QFontMetrics(QFont()).height());
}

TEST(TitleCardFontTest, DescriptionSizesAreMet)
{
    struct Case {
        std::int32_t height, width, weight;
    };
    // Covers both signs of the height, a natural width (0) and a forced one, and weights on either
    // side of the bold limit of 600. A weight of 0 counts as not bold.
    const Case cases[] = {{-60, 0, 400}, {-60, 40, 700}, {70, 0, 0}, {-24, 10, 400}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " " + std::to_string(c.width));
        // Starts from wideFont for its face name only; the sizes, the weight and the slant are all
        // set below.
        TitleFont description = wideFont().titleFont;
        description.height = c.height;
        description.width = c.width;
        description.weight = c.weight;
        description.italic = 1;
        const QFont font = titleCardFont(description);
        const QFontMetrics metrics(font);
        if (c.height < 0) {
            EXPECT_EQ(QFontInfo(font).pixelSize(), -c.height);
        } else {
            // The cell may fall short by up to three pixels but never exceed the request: for 70,
            // heights of 67 to 70 pass.
            EXPECT_TRUE(metrics.height() <= c.height && metrics.height() > c.height - 4) << metrics.height();
        }
        if (c.width > 0) {
            EXPECT_EQ(metrics.averageCharWidth(), c.width);
        }
        EXPECT_EQ(font.bold(), c.weight >= 600);
        EXPECT_TRUE(font.italic());
        EXPECT_TRUE(QFontInfo(font).family().startsWith(QStringLiteral("DejaVu Sans")));

        // The way back from a QFont to a description is checked only where the height is a plain
        // pixel size and no width was forced, which is the first row.
        if (c.height < 0 && c.width == 0) {
            const TitleFont back = titleFontOf(font);
            EXPECT_EQ(back.height, c.height);
            EXPECT_STREQ(back.faceName.data(), "DejaVu Sans");
            EXPECT_EQ(back.italic, 1);
        }
    }
}

// An engine with a list of three sequences, the play list holding the first and the third.
struct StartFixture {
    std::unique_ptr<EditorEngine> engine = std::make_unique<EditorEngine>();

    Sequence &add(std::int64_t startFrame, std::int32_t titleSeconds, std::int32_t cursorId,
                  std::int32_t rate)
    {
        auto sequence = std::make_unique<Sequence>();
        // Numbers the sequences from 1, as the count is taken before this one is appended.
        sequence->open(startFrame, rate, engine->sequenceList.count() + 1, "Title", cursorId);
        sequence->titleSeconds = titleSeconds;
        sequence->backgroundColour = backgroundColour(2);
        sequence->fontChoice = initialFontChoice();
        sequence->close(startFrame + 20, 40);
        // Taken before the move: the unique_ptr changes hands but the object stays where it is, so
        // the reference holds as long as the list keeps the sequence.
        Sequence &kept = *sequence;
        engine->sequenceList.append(std::move(sequence));
        return kept;
    }
};

TEST(StartSequenceTest, PreparesTitleCardPointerJournalAndPosition)
{
    struct Case {
        std::int32_t titleSeconds;
        float outputFps;
        std::int64_t startFrame;
        // The product of seconds and output rate, cut down and not rounded: 3 * 12.5 = 37.5 gives
        // 37, and 10 * 29.97 = 299.7 gives 299.
        std::int32_t titleFrames;
        // The start frame itself, except that 0 becomes 1.
        std::uint32_t currentFrame;
    };
    const Case cases[] = {
        {3, 12.5f, 0, 37, 1},
        {10, 29.97f, 1234, 299, 1234},
        {1, 15.0f, 1, 15, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.startFrame);
        StartFixture f;
        EditorEngine &engine = *f.engine;
        engine.outputFps = c.outputFps;
        engine.frameWidth = 80;
        engine.frameHeight = 60;
        // Two decoys that differ from the target in start frame, title length, cursor and rate, so
        // that starting the wrong sequence fails several checks below.
        f.add(500, 2, 20130, 10);
        f.add(600, 2, 20130, 10);
        Sequence &target = f.add(c.startFrame, c.titleSeconds, 20138, 24);
        // Position 1 is expected to lead to entries[2], whose value 2 is the third sequence
        // counted from zero. The entry at index 0 stands for no position: the video test below
        // pads its list in the same way.
        engine.playList.entries = {0, 0, 2};
        engine.sequencesToStart = 2;
        // Set to playing so that the pause expected afterwards is a real change of state.
        engine.playerState = PS_PLAY;

        StartSequence(engine, 1);

        EXPECT_EQ(engine.currentSequence.load(), &target);
        EXPECT_EQ(engine.titleFramesLeft.load(), c.titleFrames);
        EXPECT_EQ(engine.playerState.load(), PS_PAUSE);
        EXPECT_EQ(engine.currentFrame.load(), c.currentFrame);
        EXPECT_TRUE(engine.refreshRequest.load());
        EXPECT_EQ(engine.journalCursor.load(), 0);
        EXPECT_EQ(engine.chosenFps.load(), 24);
        // The sequence's own rate over the output rate: 24 / 12.5 = 1.92 in the first row.
        EXPECT_FLOAT_EQ(engine.speedRatio.load(), 24.0f / c.outputFps);
        EXPECT_EQ(engine.sequencesToStart.load(), 1);
        EXPECT_EQ(target.journal.size(), 2u) << "starting a sequence journals nothing";
        ASSERT_EQ(engine.titleCardBitmap.size(), 80u * 60u);
        // The raw pointer looks into the vector's storage, so whatever reallocates the bitmap must
        // set the pointer again.
        EXPECT_EQ(engine.titleCardBits, engine.titleCardBitmap.data());
        // Column 3 of row 30 is clear of the one-pixel outline and far left of the centred title,
        // so it shows plain background. Entry 2, 0x000000FF as a dialog colour, is 0x00FF0000 as a
        // pixel.
        EXPECT_EQ(engine.titleCardBitmap[static_cast<std::size_t>(30 * 80 + 3)], 0x00FF0000u)
            << "the red background";
        EXPECT_EQ(engine.cursorHotX, 30);
        EXPECT_EQ(engine.cursorHotY, 12);
        EXPECT_EQ(engine.cursorImage.size(), 32u * 32u);
        EXPECT_EQ(engine.cursorMask.size(), 32u * 32u);
    }
}

TEST(StartSequenceTest, VideoGoesToTheStartFrameAndFrameZeroToOne)
{
    const std::filesystem::path dir = TVR_SEQUENCES_FIXTURE_DIR;
    std::filesystem::create_directories(dir);
    const std::filesystem::path video = dir / "start_sequence.avi";
    // The command goes through the shell, hence the quotes round the path. One second at 10 frames
    // a second makes ten frames, and -g 5 puts a key frame at least every fifth, so the clip has
    // more than one place to seek to.
    const std::string make = std::string(TVR_FFMPEG) +
                             " -y -loglevel error -nostdin -f lavfi -i testsrc2=size=64x48:rate=10:duration=1"
                             " -c:v mpeg4 -g 5 -pix_fmt yuv420p \"" +
                             video.string() + "\"";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;

    for (const auto &[startFrame, expected] : {std::pair<std::int64_t, std::int64_t>{0, 1}, {6, 6}, {1, 1}}) {
        SCOPED_TRACE(startFrame);
        StartFixture f;
        EditorEngine &engine = *f.engine;
        engine.outputFps = 10.0f;
        engine.frameWidth = 64;
        engine.frameHeight = 48;
        engine.videoReader = std::make_unique<platform::VideoReader>();
        platform::VideoReader &reader = *engine.videoReader;
        ASSERT_EQ(reader.open(video.string().c_str()), S_OK);
        // Read only after the reader has opened the clip, and set before StartSequence, so that
        // the engine's frame time is that of this video.
        engine.timePerFrame = reader.timePerFrameHns();
        f.add(startFrame, 1, 20124, 10);
        engine.playList.entries = {0, 0};
        engine.sequencesToStart = 1;

        StartSequence(engine, 0);
        // StartSequence must leave the reader just before the wanted frame: the first decode has
        // to deliver the start frame itself, not the one after it.
        ASSERT_EQ(reader.decodeNextFrame(), S_OK);
        EXPECT_EQ(reader.currentFrameIndex(), expected);
    }
}

} // namespace
