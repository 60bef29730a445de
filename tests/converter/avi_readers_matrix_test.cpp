// aviconvert's outputs of every input kind against readers that share no code with our writer
// beyond libavformat (ffprobe and ffmpeg, GStreamer's avidemux and discoverer, MediaInfo) and
// against the stream headers the ffmpeg command writes for the same streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "avi_readers.h"
#include "converter_checks.h"
#include "media_fixtures.h"

namespace {

using namespace avi_readers;
using media_test::makeFixture;
using media_test::runCommand;
using media_test::shellQuote;

// How far one stream may run ahead of the other in file order: the multiplexer's second, and the
// length of the sample that crosses it.
constexpr double kInterleaveBoundSeconds = 1.1;

constexpr double kFrameSeconds = 1.0 / 25;

enum class Sound {
    None,   // a film without sound
    Copied, // the source's packets, unchanged
    Decoded // decoded to 16-bit PCM (aviCopyKeepsSoundReadable)
};

struct MatrixCase {
    const char *label;
    const char *name;
    const char *codecArgs; // for the ffmpeg command that makes the source
    const char *extension;
    Sound sound;
    // ffmpeg's stream copy (5.1) keeps an AVI source's nBlockAlign as the fixed sample size of a
    // sound whose frames vary in size (AAC, MP2), which makes readers time it by its bytes. Ours
    // is a variable-size stream, sample size 0 and a length in frames, as ffmpeg writes when it
    // encodes the codec (the source's own header says so).
    bool ffmpegCopyKeepsBlockAlign = false;
    // Long enough for sound copied as it is read to run far ahead of the pictures being encoded.
    bool long_ = false;
    // The source is the encoded file copied once more by ffmpeg, which gives its sound the fixed
    // sample size our own copies had before: such files must convert as well.
    bool copiedAgain = false;
    int seconds() const { return long_ ? 60 : 4; }
    const char *size() const { return long_ ? "640x480" : "320x240"; }
};

const MatrixCase kCases[] = {
    {"MPEG-4 AVI with MP3", "mx-mp3", "-c:v mpeg4 -c:a libmp3lame -ac 2", "avi", Sound::Copied},
    {"MPEG-4 AVI with AC-3", "mx-ac3", "-c:v mpeg4 -c:a ac3 -ac 2", "avi", Sound::Copied},
    {"MPEG-4 AVI with AAC", "mx-aac", "-c:v mpeg4 -c:a aac -ac 2", "avi", Sound::Copied, true},
    {"MPEG-4 AVI with MP2", "mx-mp2", "-c:v mpeg4 -c:a mp2 -ac 2", "avi", Sound::Copied, true},
    {"MPEG-4 AVI with PCM", "mx-pcm", "-c:v mpeg4 -c:a pcm_s16le -ac 2", "avi", Sound::Copied},
    {"phone H.264 MP4 with B-frames and AAC", "mx-mp4", "-c:v libx264 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2",
     "mp4", Sound::Copied},
    {"H.264 MKV with Vorbis", "mx-mkv", "-c:v libx264 -bf 2 -pix_fmt yuv420p -c:a libvorbis -ac 2", "mkv",
     Sound::Decoded},
    {"H.264 MOV with AAC", "mx-mov", "-c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2", "mov", Sound::Copied},
    {"WMV with WMA", "mx-wmv", "-c:v wmv2 -c:a wmav2 -ac 2", "wmv", Sound::Copied},
    {"MPEG-2 program stream with open GOPs and MP2", "mx-ps", "-c:v mpeg2video -bf 2 -g 12 -c:a mp2 -ac 2",
     "mpg", Sound::Copied},
    {"MPEG-4 AVI with AAC of a fixed sample size", "mx-aac-fixed", "-c:v mpeg4 -c:a aac -ac 2", "avi",
     Sound::Copied, true, false, true},
    {"60 s of MPEG-4 AVI with MP3", "mx-long", "-c:v mpeg4 -c:a libmp3lame -ac 2", "avi", Sound::Copied,
     false, true},
    {"H.264 MP4 without sound", "mx-mute", "-c:v libx264 -bf 2 -pix_fmt yuv420p -an", "mp4", Sound::None},
};

void PrintTo(const MatrixCase &c, std::ostream *out) { *out << c.label; }

// The file as ffmpeg encoded it.
std::string encodedSourceOf(const MatrixCase &c)
{
    const std::string seconds = std::to_string(c.seconds());
    return makeFixture(c.name,
                       std::string("-f lavfi -i testsrc=size=") + c.size() + ":rate=25:duration=" + seconds +
                           " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + seconds + " " +
                           c.codecArgs,
                       c.extension);
}

std::string sourceOf(const MatrixCase &c)
{
    const std::string encoded = encodedSourceOf(c);
    return c.copiedAgain
               ? makeFixture(std::string(c.name) + "-again", "-i " + shellQuote(encoded) + " -c copy", "avi")
               : encoded;
}

// What the ffmpeg command writes for the same streams: the pictures encoded as aviconvert's
// MPEG-4 compressor does, the sound as aviconvert treats it.
std::string ffmpegReferenceOf(const MatrixCase &c, const std::string &source)
{
    const char *sound = c.sound == Sound::Decoded ? " -c:a pcm_s16le" : " -c:a copy";
    return makeFixture(std::string(c.name) + "-ffmpeg", "-i " + shellQuote(source) + " -c:v mpeg4" + sound,
                       "avi");
}

// aviconvert with the MPEG-4 compressor.
media_test::CommandResult convert(const std::string &source, const std::string &output)
{
    return runCommand(shellQuote(TVR_AVICONVERT) + " --input " + shellQuote(source) + " --output " +
                      shellQuote(output) + " --compressor 'MPEG-4 Part 2' 2>&1");
}

long long soundPackets(const std::string &path)
{
    const std::string count = runCommand(shellQuote(TVR_FFPROBE) +
                                         " -v error -count_packets -select_streams a:0 -show_entries "
                                         "stream=nb_read_packets -of csv=p=0 " +
                                         shellQuote(path) + " 2>/dev/null")
                                  .output;
    try {
        return std::stoll(count);
    } catch (const std::exception &) {
        return -1;
    }
}

long long sourceFrames(const std::string &path)
{
    const std::string stated = converter_test::probeStream(path, "v:0", "nb_frames");
    try {
        return std::stoll(stated);
    } catch (const std::exception &) {
        return converter_test::decodedFrames(path);
    }
}

int streamOf(const AviLayout &layout, const char *type)
{
    for (std::size_t i = 0; i < layout.streams.size(); ++i)
        if (layout.streams[i].type == type)
            return static_cast<int>(i);
    return -1;
}

class AviReadersMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(AviReadersMatrix, EveryReaderAgreesOnTheConvertedFile)
{
    const MatrixCase &c = GetParam();
    const std::string source = sourceOf(c);
    const std::string output = converter_test::outputPath(c.name) + ".avi";
    const media_test::CommandResult run = convert(source, output);
    ASSERT_EQ(run.status, 0) << run.output;

    // Every reader opens it and the streams' durations agree within one frame, among the
    // readers and with the header.
    const Agreement agreement = readersAgreement(output, kFrameSeconds + 1e-3);
    EXPECT_EQ(agreement.problems, "");
    const AviLayout &layout = agreement.layout;
    ASSERT_EQ(layout.error, "");
    const int streams = static_cast<int>(layout.streams.size());
    ASSERT_EQ(streams, c.sound == Sound::None ? 1 : 2);
    ASSERT_EQ(streamOf(layout, "vids"), 0);
    const int sound = streamOf(layout, "auds");
    const ReaderView &probe = agreement.ffprobe, &gst = agreement.gstreamer, &info = agreement.mediainfo;
    for (int s = 0; s < streams; ++s)
        EXPECT_GT(probe.endSeconds[static_cast<std::size_t>(s)], c.seconds() - 0.5)
            << "stream " << s << " is cut short";

    // Frame and packet counts are the source's: its frames, or where its header counts an
    // empty leading chunk (ffmpeg's shift for sound that starts first), its frame slots.
    const long long frames = sourceFrames(source);
    ASSERT_GT(frames, 0);
    EXPECT_EQ(converter_test::decodedFrames(output), frames);
    EXPECT_EQ(layout.streams[0].length, frames) << "strh length of the video";
    EXPECT_EQ(probe.packets[0], frames) << "ffprobe's video packets";
    EXPECT_EQ(gst.packets[0], frames) << "GStreamer's video buffers";
    EXPECT_EQ(info.packets[0], frames) << "MediaInfo's frame count";
    if (c.sound == Sound::Copied) {
        const auto s = static_cast<std::size_t>(sound);
        const long long packets = soundPackets(source);
        ASSERT_GT(packets, 0);
        EXPECT_EQ(probe.packets[s], packets) << "ffprobe's sound packets";
        EXPECT_EQ(gst.packets[s], packets) << "GStreamer's sound buffers";
        EXPECT_TRUE(soundPacketDigests(output) == soundPacketDigests(source))
            << "the copied sound is not the source's packet for packet";
    }

    if (sound >= 0) {
        const double lead = largestLeadSeconds(layout);
        EXPECT_LE(lead, kInterleaveBoundSeconds) << "one stream leads by " << lead << " s in file order";
    }

    // The stream headers are those ffmpeg writes for the same streams. Its video length counts a
    // leading empty chunk where the source's sound starts before its pictures (its shift of
    // negative times); ours is the source's frame count, checked above.
    const AviLayout reference = readAviLayout(ffmpegReferenceOf(c, source));
    ASSERT_EQ(reference.error, "");
    ASSERT_EQ(reference.streams.size(), layout.streams.size());
    EXPECT_EQ(headerDifferences(layout.streams[0], reference.streams[0]), "") << "video";
    if (sound < 0)
        return;
    const auto s = static_cast<std::size_t>(sound);
    const StreamHeader &ours = layout.streams[s], &theirs = reference.streams[s];
    StreamHeader expected = theirs;
    if (c.ffmpegCopyKeepsBlockAlign) {
        ASSERT_NE(theirs.sampleSize, 0u) << "ffmpeg's copy now writes a variable-size header: drop the flag";
        const AviLayout encoded = readAviLayout(encodedSourceOf(c));
        ASSERT_EQ(encoded.error, "");
        expected.sampleSize = encoded.streams[s].sampleSize; // as ffmpeg's encoder wrote it
        expected.length = encoded.streams[s].length;
    }
    EXPECT_EQ(headerDifferences(ours, expected), "") << "sound";
    EXPECT_EQ(ours.length, expected.length) << "sound";
}

// Sound that starts well before the first picture (half a second here) is left out back to
// one frame before it: an AVI starts both streams at 0, so more of it would play late against
// the pictures. The sound then ends with them, as in the source.
TEST(AviReadersLateStart, SoundStartingBeforeThePicturesKeepsItsPlaceAgainstThem)
{
    const std::string source =
        makeFixture("mx-late-pictures",
                    "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4.5 -itsoffset 0.5 "
                    "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 -map 1:v -map 0:a "
                    "-c:v libx264 -pix_fmt yuv420p -c:a aac -ac 2",
                    "mkv");
    const std::string output = converter_test::outputPath("mx-late-pictures") + ".avi";
    const media_test::CommandResult run = convert(source, output);
    ASSERT_EQ(run.status, 0) << run.output;
    const Agreement agreement = readersAgreement(output, kFrameSeconds + 1e-3);
    EXPECT_EQ(agreement.problems, "");
    ASSERT_EQ(agreement.ffprobe.endSeconds.size(), 2u);
    const double aacPacketSeconds = 1024.0 / 44100;
    EXPECT_NEAR(agreement.ffprobe.endSeconds[1], agreement.ffprobe.endSeconds[0],
                kFrameSeconds + aacPacketSeconds)
        << "the sound ends at " << agreement.ffprobe.endSeconds[1] << " s, the pictures at "
        << agreement.ffprobe.endSeconds[0] << " s";
}

INSTANTIATE_TEST_SUITE_P(Inputs, AviReadersMatrix, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MatrixCase> &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
