// The editor's render (through render-bench) with each sound compressor against the independent
// readers, and its stream headers against those of ffmpeg's transcoding of the same frames with
// the same encoders, which render-bench writes beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

#include "avi_readers.h"
#include "media_fixtures.h"

namespace {

using namespace avi_readers;
using media_test::runCommand;
using media_test::shellQuote;

constexpr double kFrameSeconds = 1.0 / 25;
// render-bench's script: two sequences of a 2-second title card and 300 recorded frames.
constexpr long long kFilmFrames = 2 * (2 * 25 + 300);

struct RenderCase {
    const char *soundCompressor;
    Leniency leniency;
};

void PrintTo(const RenderCase &c, std::ostream *out) { *out << c.soundCompressor; }

// GStreamer reads ffmpeg's own files of these the same way: no decoder for IMA ADPCM here, and
// Microsoft ADPCM blocks of 1024 bytes timed as 1010 samples where they hold 1012 (0.2 % short).
const RenderCase kCases[] = {
    {"PCM", {}},   {"MPEG Layer-3", {}},     {"MPEG Layer-2", {}},
    {"AC-3", {}},  {"IMA ADPCM", {true, 0}}, {"Microsoft ADPCM", {false, 28.0 * 2 / 1012}},
    {"A-law", {}},
};

class RenderedFilmReaders : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderedFilmReaders, EveryReaderAgreesAndTheHeadersAreFfmpegs)
{
    const RenderCase &c = GetParam();
    const std::string source = media_test::makeFixture(
        "render-readers", "-f lavfi -i testsrc=size=320x240:rate=25 -t 30 -c:v libx264 -pix_fmt yuv420p",
        "mp4");
    std::string name = c.soundCompressor;
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '-');
    const std::string film = media_test::fixtureDir() + "/rendered-" + name;
    const std::string output = film + ".avi";
    const media_test::CommandResult run =
        runCommand("QT_QPA_PLATFORM=offscreen " + shellQuote(TVR_RENDER_BENCH) + " " + shellQuote(source) +
                   " --video-compressor 'MPEG-4 Part 2' --audio-compressor " + shellQuote(c.soundCompressor) +
                   " --output " + shellQuote(output) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;

    const Agreement agreement = readersAgreement(output, kFrameSeconds + 1e-3, c.leniency);
    EXPECT_EQ(agreement.problems, "");
    const AviLayout &layout = agreement.layout;
    ASSERT_EQ(layout.streams.size(), 2u);
    ASSERT_EQ(layout.streams[0].type, "vids");
    EXPECT_EQ(layout.streams[0].length, kFilmFrames);
    EXPECT_EQ(agreement.ffprobe.packets[0], kFilmFrames);
    EXPECT_EQ(agreement.gstreamer.packets[0], kFilmFrames);
    EXPECT_EQ(agreement.mediainfo.packets[0], kFilmFrames);
    // The sound lasts as long as the pictures.
    EXPECT_NEAR(agreement.ffprobe.endSeconds[1], agreement.ffprobe.endSeconds[0], kFrameSeconds);

    const AviLayout reference = readAviLayout(film + "-ffmpeg.avi");
    ASSERT_EQ(reference.error, "");
    ASSERT_EQ(reference.streams.size(), 2u);
    for (std::size_t s = 0; s < 2; ++s)
        EXPECT_EQ(headerDifferences(layout.streams[s], reference.streams[s]), "") << "stream " << s;
    // The lengths are the film's (checked above), not ffmpeg's: its sound has a length of its
    // own, and its shift of the MP3 encoder's negative first time adds an empty picture.
}

INSTANTIATE_TEST_SUITE_P(SoundCompressors, RenderedFilmReaders, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RenderCase> &info) {
                             std::string name = info.param.soundCompressor;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                             return name;
                         });

} // namespace
