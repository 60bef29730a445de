// VideoReader on files that are not what they claim, cut short or damaged: a clear failure at
// open, or decoding that ends cleanly, never a crash, a hang or a failure reported as success.
#include "media_fixtures.h"

#include "platform/ffmpeg/frame_md5.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/ffmpeg/video_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::VideoReader;

std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string bufferMd5(VideoReader &reader)
{
    const platform::LockedFrame frame = reader.lockFrame();
    return platform::pictureMd5Hex(frame.bits(), frame.pitchBytes(), reader.width() * 4, reader.height());
}

const char kMpeg4Avi[] = "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 60 -c:v mpeg4 -g 12";
const char kMpeg1Mpg[] = "-f lavfi -i testsrc2=size=320x240:rate=30000/1001 -f lavfi -i "
                         "sine=frequency=440 -t 3 -c:v mpeg1video -g 12 -bf 2 -c:a mp2";

struct RefusedCase {
    const char *name;
    // Makes the file and returns its path.
    std::string (*make)();
    HRESULT expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RefusedCase &c, std::ostream *out) { *out << c.name; }

const RefusedCase kRefused[] = {
    {"missing_file", [] { return media_test::fixtureDir() + "/no-such-file.avi"; },
     platform::kHrFileNotFound},
    {"empty_file", [] { return media_test::writeFile("empty.avi", ""); }, platform::VFW_E_UNKNOWN_FILE_TYPE},
    {"text_named_avi",
     [] { return media_test::writeFile("text.avi", "This is a shopping list, not a film.\n"); },
     platform::VFW_E_UNKNOWN_FILE_TYPE},
    {"wav_without_video",
     [] { return media_test::makeFixture("sound", "-f lavfi -i sine=duration=1", "wav"); },
     platform::MS_E_NOSTREAM},
    {"mp3_without_video",
     [] { return media_test::makeFixture("sound", "-f lavfi -i sine=duration=1 -c:a libmp3lame", "mp3"); },
     platform::MS_E_NOSTREAM},
    {"wider_than_16384",
     [] {
         return media_test::makeFixture("too_wide",
                                        "-f lavfi -i color=size=16400x2:rate=25 -frames:v 2 "
                                        "-c:v rawvideo -pix_fmt bgra",
                                        "avi");
     },
     platform::DDERR_TOOBIGSIZE},
    {"a_folder", [] { return media_test::fixtureDir(); }, platform::VFW_E_UNKNOWN_FILE_TYPE},
    // Opening a FIFO would wait for a writer for ever.
    {"a_fifo_named_avi", [] { return media_test::makeFifo("pipe.avi"); }, platform::VFW_E_UNKNOWN_FILE_TYPE},
    // Files that name other files are not followed, whatever their name.
    {"hls_playlist_named_avi",
     [] {
         return media_test::writeFile("playlist.avi", media_test::hlsPlaylistOf(media_test::listedFilm()));
     },
     platform::VFW_E_UNKNOWN_FILE_TYPE},
    {"concat_list_named_avi",
     [] { return media_test::writeFile("concat.avi", media_test::concatListOf(media_test::listedFilm())); },
     platform::VFW_E_UNKNOWN_FILE_TYPE},
};

class RefusedFileTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFileTest, OpenFailsWithItsOwnCodeAndLeavesTheReaderClosed)
{
    const std::string path = GetParam().make();
    VideoReader reader;
    EXPECT_EQ(reader.open(path.c_str()), GetParam().expected) << path;
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.decodeNextFrame(), E_UNEXPECTED);
    EXPECT_EQ(reader.seek(0), E_UNEXPECTED);
    EXPECT_EQ(reader.lockFrame().bits(), nullptr);
    EXPECT_EQ(reader.frameCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RefusedFileTest, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase> &info) {
                             return std::string(info.param.name);
                         });

// A relative name with a colon names a file in the working folder, not a protocol's address.
TEST(RefusedFile, ARelativeNameWithAColonIsAFileName)
{
    const std::string folder = media_test::fixtureDir() + "/colon";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(media_test::listedFilm(), folder + "/take:1.avi",
                               std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    VideoReader reader;
    const HRESULT opened = reader.open("take:1.avi");
    std::filesystem::current_path(before);
    EXPECT_EQ(opened, S_OK);
    EXPECT_EQ(reader.frameCount(), 10);
}

TEST(RefusedFile, NullPathIsRefused)
{
    VideoReader reader;
    EXPECT_EQ(reader.open(nullptr), E_POINTER);
}

// A failed open also closes what was open before.
TEST(RefusedFile, FailedOpenClosesThePreviousFile)
{
    const std::string good = media_test::makeFixture("mpeg4_avi", kMpeg4Avi, "avi");
    VideoReader reader;
    ASSERT_EQ(reader.open(good.c_str()), S_OK);
    EXPECT_EQ(reader.open((media_test::fixtureDir() + "/no-such-file.avi").c_str()),
              platform::kHrFileNotFound);
    EXPECT_EQ(reader.decodeNextFrame(), E_UNEXPECTED);
    ASSERT_EQ(reader.open(good.c_str()), S_OK);
    EXPECT_EQ(reader.decodeNextFrame(), S_OK);
}

struct DamagedCase {
    const char *name;
    const char *intactName;
    const char *ffmpegArgs;
    const char *extension;
    // Makes the damaged copy from the intact file's bytes; the damage starts at half its size.
    std::string (*damage)(const std::string &intact);
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DamagedCase &c, std::ostream *out) { *out << c.name; }

// Frames whose data lies wholly before byte `damageStart`, less a few for the pictures that
// B-frame reordering and the MPEG parser's look-ahead tie to later data.
size_t intactFrames(const std::string &path, int64_t damageStart)
{
    const std::vector<int64_t> positions = media_test::ffprobeVideoPacketPositions(path);
    size_t before = 0;
    while (before + 1 < positions.size() && positions[before + 1] <= damageStart)
        ++before;
    return before > 3 ? before - 3 : 0;
}

std::string cutInHalf(const std::string &bytes) { return bytes.substr(0, bytes.size() / 2); }

// Overwrites a stretch in the middle with bytes that are no valid video data.
std::string scribbleInTheMiddle(const std::string &bytes)
{
    std::string damaged = bytes;
    const size_t from = bytes.size() / 2;
    for (size_t i = from; i < from + 4096 && i < damaged.size(); ++i)
        damaged[i] = static_cast<char>((i * 37) & 0xFF);
    return damaged;
}

const DamagedCase kDamaged[] = {
    {"avi_cut_at_half", "mpeg4_avi", kMpeg4Avi, "avi", cutInHalf},
    {"mpg_cut_at_half", "mpeg1_2997_mpg", kMpeg1Mpg, "mpg", cutInHalf},
    {"avi_scribbled", "mpeg4_avi", kMpeg4Avi, "avi", scribbleInTheMiddle},
    {"mpg_scribbled", "mpeg1_2997_mpg", kMpeg1Mpg, "mpg", scribbleInTheMiddle},
};

class DamagedFileTest : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFileTest, DecodingEndsCleanlyAndKeepsTheIntactFrames)
{
    const DamagedCase &c = GetParam();
    const std::string intact = media_test::makeFixture(c.intactName, c.ffmpegArgs, c.extension);
    const std::vector<std::string> reference = media_test::ffmpegFrameMd5s(intact);
    const std::string bytes = readBytes(intact);
    const std::string path =
        media_test::writeFile(std::string(c.name) + "-damaged." + c.extension, c.damage(bytes));
    const size_t mustMatch = intactFrames(intact, static_cast<int64_t>(bytes.size() / 2));
    ASSERT_GE(mustMatch, 10u) << "the fixture should keep a good part intact";

    VideoReader reader;
    const HRESULT opened = reader.open(path.c_str());
    if (FAILED(opened)) {
        // Refusing the file is acceptable, with one of the reader's documented codes.
        EXPECT_TRUE(opened == VFW_E_INVALID_FILE_FORMAT || opened == platform::VFW_E_UNKNOWN_FILE_TYPE)
            << std::hex << opened;
        return;
    }
    ASSERT_EQ(opened, S_OK);

    // The container may still claim every frame; decoding must stop at the data's end.
    const int64_t bound = reader.frameCount() + 2;
    std::vector<std::string> decoded;
    HRESULT hr = S_OK;
    for (int64_t i = 0; i < bound; ++i) {
        hr = reader.decodeNextFrame();
        if (hr != S_OK)
            break;
        decoded.push_back(bufferMd5(reader));
    }
    EXPECT_EQ(hr, platform::MS_S_ENDOFSTREAM);
    ASSERT_FALSE(decoded.empty());
    ASSERT_GE(decoded.size(), mustMatch);
    for (size_t n = 0; n < mustMatch; ++n)
        EXPECT_EQ(decoded[n], reference[n]) << "frame " << n;

    // Seeking about the damaged file works for the intact part and ends cleanly beyond it.
    for (const int64_t target : {reader.frameCount() - 1, int64_t{0}, int64_t{20}, int64_t{5}}) {
        ASSERT_EQ(reader.seek(target * reader.timePerFrameHns()), S_OK) << target;
        hr = reader.decodeNextFrame();
        ASSERT_TRUE(hr == S_OK || hr == platform::MS_S_ENDOFSTREAM) << target << std::hex << hr;
        if (static_cast<size_t>(target) < mustMatch) {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(bufferMd5(reader), reference[target]) << "frame " << target;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest, testing::ValuesIn(kDamaged),
                         [](const testing::TestParamInfo<DamagedCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
