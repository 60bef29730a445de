// The compressor filters and the AVI multiplexer against ffprobe and ffmpeg: the files they write
// are read by the independent tools with the frames, rates, sound and index we put in.
#include "encode_session.h"
#include "media_fixtures.h"

#include "platform/ffmpeg/audio_encoder.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/ffmpeg/ffmpeg_runtime.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/ffmpeg/video_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

namespace {

// The encoders' chatter would bury the test output.
const bool kQuietLog = (platform::quietFfmpegLog(), true);

using media_test::encodeFile;
using media_test::EncodeOutcome;
using media_test::EncodeRecipe;
using media_test::runCommand;
using media_test::shellQuote;

std::string outputPath(const std::string &name)
{
    const std::string dir = media_test::fixtureDir() + "/encoded";
    std::filesystem::create_directories(dir);
    return dir + "/" + name + ".avi";
}

std::string ffmpegCommand() { return shellQuote(TVR_FFMPEG) + " -hide_banner -nostdin -loglevel error"; }

// key=value lines of ffprobe's -show_entries for one stream ("v:0" or "a:0").
std::map<std::string, std::string> probeStream(const std::string &path, const std::string &stream)
{
    const std::string command =
        shellQuote(TVR_FFPROBE) + " -v error -select_streams " + stream +
        " -show_entries stream=codec_name,codec_type,r_frame_rate,avg_frame_rate,"
        "sample_rate,channels,nb_frames,codec_tag_string -of default=noprint_wrappers=1 " +
        shellQuote(path) + " 2>&1";
    const media_test::CommandResult result = runCommand(command);
    if (result.status != 0)
        throw std::runtime_error(command + " failed:\n" + result.output);
    std::map<std::string, std::string> values;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

int streamCount(const std::string &path)
{
    const media_test::CommandResult result = runCommand(
        shellQuote(TVR_FFPROBE) + " -v error -show_entries stream=index -of csv=p=0 " + shellQuote(path));
    if (result.status != 0)
        throw std::runtime_error("ffprobe failed on " + path);
    return static_cast<int>(std::count(result.output.begin(), result.output.end(), '\n'));
}

// The first sound stream decoded by ffmpeg to 16-bit mono at 44100 Hz.
std::vector<int16_t> decodedSound(const std::string &path, int channels = 1)
{
    const std::string command = ffmpegCommand() + " -i " + shellQuote(path) + " -map 0:a:0 -ac " +
                                std::to_string(channels) + " -ar 44100 -f s16le - 2>/dev/null";
    const media_test::CommandResult result = runCommand(command);
    if (result.status != 0)
        throw std::runtime_error(command + " failed");
    std::vector<int16_t> samples(result.output.size() / 2);
    std::memcpy(samples.data(), result.output.data(), samples.size() * 2);
    return samples;
}

// The frequency in [100, 2000] Hz with the most energy in `samples` (mono, 44100 Hz), 5 Hz steps.
double dominantFrequency(const std::vector<int16_t> &samples, size_t first, size_t count)
{
    double best = 0;
    double bestPower = -1;
    for (double hz = 100; hz <= 2000; hz += 5) {
        // Goertzel's recurrence for one frequency.
        const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / 44100.0);
        double s1 = 0;
        double s2 = 0;
        for (size_t i = first; i < first + count && i < samples.size(); ++i) {
            const double s0 = samples[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const std::string &bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// The idx1 chunk's entries per chunk id ("00dc", "01wb", ...); throws when there is none or it
// runs past the end of the file.
std::map<std::string, int> idx1Entries(const std::string &path)
{
    const std::string bytes = fileBytes(path);
    const size_t at = bytes.rfind("idx1");
    if (at == std::string::npos || at + 8 > bytes.size())
        throw std::runtime_error("no idx1 chunk in " + path);
    const uint32_t size = le32(bytes, at + 4);
    if (size % 16 != 0 || at + 8 + size > bytes.size())
        throw std::runtime_error("idx1 chunk of " + std::to_string(size) + " bytes does not fit");
    std::map<std::string, int> entries;
    for (size_t entry = at + 8; entry < at + 8 + size; entry += 16)
        ++entries[bytes.substr(entry, 4)];
    return entries;
}

int videoIndexEntries(const std::map<std::string, int> &entries)
{
    int count = 0;
    for (const auto &[id, n] : entries) {
        if (id.substr(0, 2) == "00")
            count += n;
    }
    return count;
}

// How much longer than what was fed the decoded sound may be. AVI keeps no gapless information,
// so a decoder also plays the encoder's priming and the silence that fills the last frame; for
// the lengths these tests feed, the two stay under one frame.
int64_t soundTolerance(const std::string &audioEncoder)
{
    const platform::EncoderEntry *entry = platform::findEncoderByName(audioEncoder);
    const int frame = entry != nullptr && entry->frameSamples > 0 ? entry->frameSamples : 1024;
    return frame;
}

TEST(AviEncoding, Mpeg4WithMp3GivesTheFramesTheRateTheToneAndAnIndex)
{
    const platform::EncoderEntry *mp3 =
        platform::findEncoderByFriendlyName(platform::EncoderKind::Audio, "MPEG Layer-3");
    ASSERT_NE(mp3, nullptr) << "libmp3lame is part of the build machine's FFmpeg";
    EncodeRecipe recipe;
    recipe.audioEncoder = mp3->encoderName;
    const std::string path = outputPath("mpeg4_mp3");
    const EncodeOutcome outcome = encodeFile(path, recipe);
    ASSERT_EQ(outcome.hr, S_OK) << outcome.failedCall;

    EXPECT_EQ(streamCount(path), 2);
    const auto video = probeStream(path, "v:0");
    EXPECT_EQ(video.at("codec_name"), "mpeg4");
    EXPECT_EQ(video.at("r_frame_rate"), "15/1");
    EXPECT_EQ(video.at("avg_frame_rate"), "15/1");
    EXPECT_EQ(video.at("nb_frames"), "100"); // the header patched at the end
    EXPECT_EQ(media_test::ffprobeFrameCount(path), 100);
    const auto audio = probeStream(path, "a:0");
    EXPECT_EQ(audio.at("codec_name"), "mp3");
    EXPECT_EQ(audio.at("sample_rate"), "44100");
    EXPECT_EQ(audio.at("channels"), "2");

    const int64_t videoSamples = 100 * 44100 / 15;
    const std::vector<int16_t> sound = decodedSound(path);
    // Never shorter than the video, and longer by less than one frame.
    EXPECT_GE(static_cast<int64_t>(sound.size()), videoSamples);
    EXPECT_LT(static_cast<int64_t>(sound.size()), videoSamples + mp3->frameSamples);
    // Away from the start, where the decoder plays the encoder's delay.
    EXPECT_EQ(dominantFrequency(sound, 44100, 44100), 440.0);
    EXPECT_EQ(dominantFrequency(sound, 4 * 44100, 44100), 440.0);

    const auto entries = idx1Entries(path);
    EXPECT_EQ(videoIndexEntries(entries), 100);
    EXPECT_GT(entries.count("01wb"), 0u);

    for (const int64_t frame : {0, 37, 99})
        EXPECT_EQ(media_test::readBars(media_test::ffmpegBgraFrame(path, frame, 160, 120), 160, 120), frame)
            << "frame " << frame;
}

// The frame numbers of the first video stream's key frames, from ffprobe's packet flags.
std::vector<int> keyFrames(const std::string &path)
{
    const media_test::CommandResult result =
        runCommand(shellQuote(TVR_FFPROBE) +
                   " -v error -select_streams v:0 -show_entries packet=flags "
                   "-of csv=p=0 " +
                   shellQuote(path));
    if (result.status != 0)
        throw std::runtime_error("ffprobe failed on " + path);
    std::vector<int> keys;
    std::istringstream lines(result.output);
    std::string line;
    for (int frame = 0; std::getline(lines, line); ++frame) {
        if (line.find('K') != std::string::npos)
            keys.push_back(frame);
    }
    return keys;
}

int64_t videoBytes(const std::string &path)
{
    const media_test::CommandResult result =
        runCommand(shellQuote(TVR_FFPROBE) +
                   " -v error -select_streams v:0 -show_entries packet=size "
                   "-of csv=p=0 " +
                   shellQuote(path));
    if (result.status != 0)
        throw std::runtime_error("ffprobe failed on " + path);
    int64_t total = 0;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty())
            total += std::stoll(line);
    }
    return total;
}

// The converter's settings: 100000 bits a second and a key frame every 4 frames. The encoder
// may add key frames at a cut, never leave a longer gap.
TEST(AviEncoding, KeyFrameDistanceAndBitRateAreHonoured)
{
    for (const char *encoder : {"mpeg4", "msmpeg4v2", "libx264"}) {
        if (platform::findEncoderByName(encoder) == nullptr)
            continue;
        SCOPED_TRACE(encoder);
        EncodeRecipe recipe;
        recipe.videoEncoder = encoder;
        recipe.frames = 40;
        recipe.keyFrameEvery = 4;
        recipe.bitRate = 100000;
        const std::string everyFour = outputPath(std::string("keys4_") + encoder);
        ASSERT_EQ(encodeFile(everyFour, recipe).hr, S_OK);
        const std::vector<int> keys = keyFrames(everyFour);
        for (int frame = 0; frame < 40; frame += 4)
            EXPECT_NE(std::find(keys.begin(), keys.end(), frame), keys.end()) << "frame " << frame;

        recipe.keyFrameEvery = 0;
        const std::string byDefault = outputPath(std::string("keys_default_") + encoder);
        ASSERT_EQ(encodeFile(byDefault, recipe).hr, S_OK);
        EXPECT_LT(keyFrames(byDefault).size(), keys.size()) << "the default distance is longer";

        // Noise, which no encoder can squeeze: the bit rate alone decides the size.
        recipe.noise = true;
        const std::string low = outputPath(std::string("rate_low_") + encoder);
        ASSERT_EQ(encodeFile(low, recipe).hr, S_OK);
        recipe.bitRate = 2000000;
        const std::string high = outputPath(std::string("rate_high_") + encoder);
        ASSERT_EQ(encodeFile(high, recipe).hr, S_OK);
        EXPECT_GT(videoBytes(high), 2 * videoBytes(low)) << "the bit rate changes nothing";
    }
}

// Names the entry in test output.
struct EncoderCase {
    platform::EncoderEntry entry;
};
void PrintTo(const EncoderCase &c, std::ostream *out) { *out << c.entry.encoderName; }
std::string caseName(const testing::TestParamInfo<EncoderCase> &info) { return info.param.entry.encoderName; }

std::vector<EncoderCase> casesOf(platform::EncoderKind kind)
{
    std::vector<EncoderCase> cases;
    for (const platform::EncoderEntry &entry : platform::availableEncoders(kind))
        cases.push_back({entry});
    return cases;
}

class EveryVideoEncoder : public testing::TestWithParam<EncoderCase> {};

TEST_P(EveryVideoEncoder, WritesAFileFfprobeReadsWithEveryFrame)
{
    const platform::EncoderEntry &entry = GetParam().entry;
    EncodeRecipe recipe;
    recipe.videoEncoder = entry.encoderName;
    recipe.audioEncoder = "pcm_s16le";
    recipe.width = 64;
    recipe.height = 48;
    recipe.frames = 30;
    const std::string path = outputPath("video_" + entry.encoderName);
    const EncodeOutcome outcome = encodeFile(path, recipe);
    ASSERT_EQ(outcome.hr, S_OK) << outcome.failedCall;
    EXPECT_EQ(streamCount(path), 2);
    EXPECT_EQ(media_test::ffprobeFrameCount(path), 30);
    EXPECT_EQ(probeStream(path, "v:0").at("r_frame_rate"), "15/1");
    EXPECT_EQ(videoIndexEntries(idx1Entries(path)), 30);
    // PCM is exact: the sound is as long as the video to the sample.
    EXPECT_EQ(static_cast<int64_t>(decodedSound(path).size()), 30 * 44100 / 15);
    // Lossy or not, the picture still tells its number.
    EXPECT_EQ(media_test::readBars(media_test::ffmpegBgraFrame(path, 21, 64, 48), 64, 48), 21);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryVideoEncoder,
                         testing::ValuesIn(casesOf(platform::EncoderKind::Video)), caseName);

// The tag in the AVI decides which decoder other players pick: Xvid's MPEG-4 says XVID, the
// others keep the muxer's tag for their codec.
struct TagCase {
    const char *encoderName;
    const char *tag;
};

class VideoStreamTag : public testing::TestWithParam<TagCase> {};

TEST_P(VideoStreamTag, IsTheOneThePlayersKnowTheEncoderBy)
{
    const TagCase &c = GetParam();
    if (platform::findEncoderByName(c.encoderName) == nullptr)
        GTEST_FAIL() << c.encoderName << " is not in this machine's catalogue";
    EncodeRecipe recipe;
    recipe.videoEncoder = c.encoderName;
    recipe.audioEncoder = "pcm_s16le";
    recipe.width = 64;
    recipe.height = 48;
    recipe.frames = 5;
    const std::string path = outputPath(std::string("tag_") + c.encoderName);
    const EncodeOutcome outcome = encodeFile(path, recipe);
    ASSERT_EQ(outcome.hr, S_OK) << outcome.failedCall;
    EXPECT_EQ(probeStream(path, "v:0").at("codec_tag_string"), c.tag);
}

INSTANTIATE_TEST_SUITE_P(Encoders, VideoStreamTag,
                         testing::Values(TagCase{"libxvid", "XVID"}, TagCase{"mpeg4", "FMP4"},
                                         TagCase{"msmpeg4v2", "MP42"}),
                         [](const testing::TestParamInfo<TagCase> &info) {
                             return std::string(info.param.encoderName);
                         });

class EveryAudioEncoder : public testing::TestWithParam<EncoderCase> {};

TEST_P(EveryAudioEncoder, WritesAFileFfprobeReadsWithTheSound)
{
    const platform::EncoderEntry &entry = GetParam().entry;
    EncodeRecipe recipe;
    recipe.audioEncoder = entry.encoderName;
    recipe.width = 64;
    recipe.height = 48;
    recipe.frames = 45;
    const std::string path = outputPath("audio_" + entry.encoderName);
    const EncodeOutcome outcome = encodeFile(path, recipe);
    ASSERT_EQ(outcome.hr, S_OK) << outcome.failedCall;
    EXPECT_EQ(streamCount(path), 2);
    EXPECT_EQ(media_test::ffprobeFrameCount(path), 45);
    EXPECT_EQ(videoIndexEntries(idx1Entries(path)), 45);
    const std::vector<int16_t> sound = decodedSound(path);
    const int64_t expected = 45 * 44100 / 15;
    EXPECT_GE(static_cast<int64_t>(sound.size()), expected);
    EXPECT_LT(static_cast<int64_t>(sound.size()), expected + soundTolerance(entry.encoderName));
    EXPECT_EQ(dominantFrequency(sound, 22050, 44100), 440.0);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryAudioEncoder,
                         testing::ValuesIn(casesOf(platform::EncoderKind::Audio)), caseName);

} // namespace
