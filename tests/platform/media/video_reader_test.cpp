// VideoReader against the ffmpeg command: the same pictures in the same order, decoded one
// after another and after seeks to any frame, forward and backward, for every kind of file
// the editor opens.
#include "media_fixtures.h"

#include "platform/ffmpeg/frame_md5.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/ffmpeg/video_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::VideoReader;

struct ReaderCase {
    const char *name;
    const char *ffmpegArgs;
    const char *extension;
    int width;
    int height;
    int64_t timePerFrameHns;
    // An encoder ffmpeg may lack; the case is skipped, saying so, when it does.
    const char *optionalEncoder;
    // The name of an earlier case whose file is the input of ffmpegArgs (a remux), or null.
    const char *inputCase = nullptr;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ReaderCase &c, std::ostream *out) { *out << c.name; }

const ReaderCase kCases[] = {
    {"mpeg4_avi", "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 60 -c:v mpeg4 -g 12", "avi", 320, 240,
     400000, nullptr},
    {"mpeg4_bframes_avi", "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 60 -c:v mpeg4 -g 12 -bf 2",
     "avi", 320, 240, 400000, nullptr},
    {"mpeg1_2997_mpg",
     "-f lavfi -i testsrc2=size=320x240:rate=30000/1001 -f lavfi -i sine=frequency=440 -t 3 "
     "-c:v mpeg1video -g 12 -bf 2 -c:a mp2",
     "mpg", 320, 240, 333667, nullptr},
    {"mpeg2_gop15_mpg",
     "-f lavfi -i testsrc2=size=352x288:rate=25 -f lavfi -i sine=frequency=440 -t 3 "
     "-c:v mpeg2video -g 15 -bf 2 -c:a mp2",
     "mpg", 352, 288, 400000, nullptr},
    {"h264_mp4",
     "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 60 -c:v libx264 -pix_fmt yuv420p "
     "-g 12 -bf 3",
     "mp4", 320, 240, 400000, "libx264"},
    {"h264_open_gop_2398_mkv",
     "-f lavfi -i testsrc2=size=320x240:rate=24000/1001 -frames:v 100 -c:v libx264 "
     "-pix_fmt yuv420p -x264opts keyint=30:open-gop=1",
     "mkv", 320, 240, 417083, "libx264"},
    {"mpeg4_2997_mkv",
     "-f lavfi -i testsrc2=size=320x240:rate=30000/1001 -frames:v 75 -c:v mpeg4 -g 12 -bf 2", "mkv", 320, 240,
     333667, nullptr},
    {"odd_size_avi", "-f lavfi -i testsrc2=size=322x242:rate=25 -frames:v 40 -c:v mpeg4 -g 12", "avi", 322,
     242, 400000, nullptr},
    {"mjpeg_avi", "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 30 -c:v mjpeg -pix_fmt yuvj420p",
     "avi", 320, 240, 400000, nullptr},
    {"rawvideo_avi", "-f lavfi -i testsrc2=size=320x240:rate=15 -frames:v 30 -c:v rawvideo -pix_fmt bgra",
     "avi", 320, 240, 666667, nullptr},
    {"one_pixel_avi",
     "-f lavfi -i testsrc=size=16x16:rate=25 -vf scale=1:1 -frames:v 20 -c:v rawvideo "
     "-pix_fmt bgra",
     "avi", 1, 1, 400000, nullptr},
    // Phone clips: H.264 with B-frames in MP4, and the same remuxed into AVI with -c copy, whose
    // stream time base of 1/(2 x rate) makes every other index entry an empty chunk.
    {"h264_30_mp4",
     "-f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 90 -c:v libx264 -pix_fmt yuv420p "
     "-g 30 -bf 3",
     "mp4", 320, 240, 333333, "libx264"},
    {"h264_30_remux_avi", "-c copy", "avi", 320, 240, 333333, "libx264", "h264_30_mp4"},
    {"h264_2997_mp4",
     "-f lavfi -i testsrc2=size=320x240:rate=30000/1001 -frames:v 90 -c:v libx264 "
     "-pix_fmt yuv420p -g 30 -bf 3",
     "mp4", 320, 240, 333667, "libx264"},
    {"h264_2997_remux_avi", "-c copy", "avi", 320, 240, 333667, "libx264", "h264_2997_mp4"},
    // A first time stamp of 1.5 s.
    {"h264_offset_mp4",
     "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 50 -c:v libx264 -pix_fmt yuv420p "
     "-g 25 -bf 2 -output_ts_offset 1.5",
     "mp4", 320, 240, 400000, "libx264"},
    // Variable frame rates: 60 frames at 30 fps, then every third frame (10 fps) for 2 s. Their
    // frames are numbered in presentation order; the time per frame is the average one,
    // 7.9 s over 119 intervals.
    {"vfr_h264_mp4",
     "-f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 120 "
     "-vf select='lt(n\\,60)+not(mod(n\\,3))' -fps_mode vfr -c:v libx264 -pix_fmt yuv420p "
     "-g 30 -bf 3",
     "mp4", 320, 240, 663866, "libx264"},
    {"vfr_mpeg4_avi",
     "-f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 120 "
     "-vf select='lt(n\\,60)+not(mod(n\\,3))' -fps_mode vfr -c:v mpeg4 -g 12",
     "avi", 320, 240, 663866, nullptr},
    {"vfr_mpeg2_mpg",
     "-f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 120 "
     "-vf select='lt(n\\,60)+not(mod(n\\,3))' -fps_mode vfr -c:v mpeg2video -g 15 -bf 2",
     "mpg", 320, 240, 658263, nullptr}, // the mean of the decoding times: some packets carry no
                                        // presentation time
};

std::string bufferMd5(VideoReader &reader)
{
    const platform::LockedFrame frame = reader.lockFrame();
    return frame.bits() != nullptr ? platform::pictureMd5Hex(frame.bits(), frame.pitchBytes(),
                                                             reader.width() * 4, reader.height())
                                   : std::string("no buffer");
}

// Counts the pixels whose fourth byte is not 0xFF.
int64_t pixelsNotOpaque(VideoReader &reader)
{
    const platform::LockedFrame frame = reader.lockFrame();
    int64_t count = 0;
    for (int y = 0; y < reader.height(); ++y) {
        const uint8_t *row = frame.bits() + static_cast<ptrdiff_t>(y) * frame.pitchBytes();
        for (int x = 0; x < reader.width(); ++x)
            count += row[4 * x + 3] != 0xFF;
    }
    return count;
}

class VideoReaderTest : public testing::TestWithParam<ReaderCase> {
protected:
    void SetUp() override
    {
        const ReaderCase &c = GetParam();
        if (c.optionalEncoder != nullptr && !media_test::ffmpegHasEncoder(c.optionalEncoder))
            GTEST_SKIP() << "ffmpeg has no " << c.optionalEncoder << " encoder, which the " << c.name
                         << " case needs to make its file";
        std::string args = c.ffmpegArgs;
        if (c.inputCase != nullptr) {
            const auto input =
                std::find_if(std::begin(kCases), std::end(kCases), [&c](const ReaderCase &other) {
                    return std::string(other.name) == c.inputCase;
                });
            ASSERT_NE(input, std::end(kCases)) << c.inputCase;
            args = "-i " +
                   media_test::shellQuote(
                       media_test::makeFixture(input->name, input->ffmpegArgs, input->extension)) +
                   " " + args;
        }
        path_ = media_test::makeFixture(c.name, args, c.extension);
        reference_ = media_test::ffmpegFrameMd5s(path_);
        ASSERT_GE(reference_.size(), 2u) << path_;
        ASSERT_EQ(reader_.open(path_.c_str()), S_OK) << path_;
    }

    int64_t frames() const { return static_cast<int64_t>(reference_.size()); }
    int64_t timeOf(int64_t frame) const { return reader_.timePerFrameHns() * frame; }

    std::string path_;
    std::vector<std::string> reference_;
    VideoReader reader_;
};

TEST_P(VideoReaderTest, ReportsTheStreamFactsFfprobeFinds)
{
    const ReaderCase &c = GetParam();
    EXPECT_EQ(reader_.width(), c.width);
    EXPECT_EQ(reader_.height(), c.height);
    EXPECT_EQ(reader_.timePerFrameHns(), c.timePerFrameHns);
    EXPECT_EQ(reader_.frameCount(), media_test::ffprobeFrameCount(path_));
    EXPECT_EQ(reader_.frameCount(), frames());
    EXPECT_EQ(reader_.durationHns() / reader_.timePerFrameHns(), reader_.frameCount());
}

TEST_P(VideoReaderTest, DecodesEveryFrameAsFfmpegDoes)
{
    EXPECT_GE(reader_.lockFrame().pitchBytes(), reader_.width() * 4);

    for (int64_t n = 0; n < frames(); ++n) {
        ASSERT_EQ(reader_.decodeNextFrame(), S_OK) << "frame " << n;
        ASSERT_EQ(bufferMd5(reader_), reference_[n]) << "frame " << n;
        ASSERT_EQ(pixelsNotOpaque(reader_), 0) << "frame " << n;
        EXPECT_EQ(reader_.currentFrameIndex(), n);
    }
    // Past the end the buffer keeps the last picture, however often the update is repeated.
    EXPECT_EQ(reader_.decodeNextFrame(), platform::MS_S_ENDOFSTREAM);
    EXPECT_EQ(reader_.decodeNextFrame(), platform::MS_S_ENDOFSTREAM);
    EXPECT_EQ(bufferMd5(reader_), reference_.back());
}

// Targets that trip the usual mistakes: the ends, both sides of every group boundary of 12 and
// 15 frames, a long walk backward one frame at a time (the frame-back button), short and long
// jumps forward, and a fixed pseudo-random tour.
std::vector<int64_t> seekTargets(int64_t frames)
{
    std::vector<int64_t> targets = {0, frames - 1, 1, frames - 2, frames / 2, 0, 0};
    for (const int64_t boundary : {12, 15, 24, 30, 36, 45, 60})
        for (const int64_t n : {boundary - 1, boundary, boundary + 1})
            targets.push_back(n);
    for (int64_t n = std::min<int64_t>(frames - 1, 40); n >= 20; --n)
        targets.push_back(n);
    for (const int64_t n : {3, 4, 10, 30, 31, 59})
        targets.push_back(n);
    std::mt19937 random(20240611);
    for (int i = 0; i < 40; ++i)
        targets.push_back(static_cast<int64_t>(random() % static_cast<uint32_t>(frames)));
    targets.erase(
        std::remove_if(targets.begin(), targets.end(), [frames](int64_t n) { return n < 0 || n >= frames; }),
        targets.end());
    return targets;
}

TEST_P(VideoReaderTest, SeeksLandOnTheFramesSequentialDecodingGives)
{
    int64_t previous = -1;
    for (const int64_t target : seekTargets(frames())) {
        SCOPED_TRACE("seek to frame " + std::to_string(target) + " after frame " + std::to_string(previous));
        ASSERT_EQ(reader_.seek(timeOf(target)), S_OK);
        ASSERT_EQ(reader_.decodeNextFrame(), S_OK);
        ASSERT_EQ(bufferMd5(reader_), reference_[target]);
        EXPECT_EQ(reader_.currentFrameIndex(), target);
        // Decoding goes on from there as it would have from the start.
        if (target + 1 < frames()) {
            ASSERT_EQ(reader_.decodeNextFrame(), S_OK);
            ASSERT_EQ(bufferMd5(reader_), reference_[target + 1]);
            previous = target + 1;
        } else {
            EXPECT_EQ(reader_.decodeNextFrame(), platform::MS_S_ENDOFSTREAM);
            previous = target;
        }
    }
}

TEST_P(VideoReaderTest, SeekingPastTheLastFrameEndsTheStream)
{
    ASSERT_EQ(reader_.decodeNextFrame(), S_OK);
    ASSERT_EQ(reader_.seek(timeOf(frames())), S_OK);
    EXPECT_EQ(reader_.decodeNextFrame(), platform::MS_S_ENDOFSTREAM);
    EXPECT_EQ(bufferMd5(reader_), reference_[0]) << "the end must leave the buffer alone";

    ASSERT_EQ(reader_.seek(timeOf(frames() - 1)), S_OK);
    ASSERT_EQ(reader_.decodeNextFrame(), S_OK);
    EXPECT_EQ(bufferMd5(reader_), reference_.back());
    EXPECT_EQ(reader_.decodeNextFrame(), platform::MS_S_ENDOFSTREAM);

    EXPECT_EQ(reader_.seek(-1), E_INVALIDARG);
    ASSERT_EQ(reader_.seek(0), S_OK);
    ASSERT_EQ(reader_.decodeNextFrame(), S_OK);
    EXPECT_EQ(bufferMd5(reader_), reference_[0]);
}

INSTANTIATE_TEST_SUITE_P(Files, VideoReaderTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReaderCase> &info) {
                             return std::string(info.param.name);
                         });

// A seek time between two frame starts selects the nearer frame, the later one at a tie, on
// a 29.97 fps file whose time per frame is rounded.
TEST(VideoReaderSeekTime, SelectsTheNearestFrame)
{
    const ReaderCase &c = kCases[2];
    const std::string path = media_test::makeFixture(c.name, c.ffmpegArgs, c.extension);
    const std::vector<std::string> reference = media_test::ffmpegFrameMd5s(path);
    ASSERT_GT(reference.size(), 31u);
    VideoReader reader;
    ASSERT_EQ(reader.open(path.c_str()), S_OK);
    const int64_t tpf = reader.timePerFrameHns();
    const int64_t n = 30;

    struct TimeCase {
        int64_t timeHns;
        int64_t frame;
    };
    const TimeCase cases[] = {
        {tpf * n, n},
        {tpf * n - tpf / 2, n},
        {tpf * n - tpf / 2 - 1, n - 1},
        {tpf * n + (tpf - tpf / 2) - 1, n},
        {tpf * n + (tpf - tpf / 2), n + 1},
    };
    for (const TimeCase &t : cases) {
        SCOPED_TRACE("time " + std::to_string(t.timeHns));
        ASSERT_EQ(reader.seek(t.timeHns), S_OK);
        ASSERT_EQ(reader.decodeNextFrame(), S_OK);
        EXPECT_EQ(bufferMd5(reader), reference[t.frame]);
    }
}

// A source with an alpha channel still comes out as X8R8G8B8: colours as ffmpeg converts
// them, the fourth byte 0xFF.
TEST(VideoReaderPixels, AlphaSourceComesOutOpaque)
{
    const std::string path =
        media_test::makeFixture("alpha_avi",
                                "-f lavfi -i color=c=0x336699@0.5:size=32x16:rate=25,format=bgra -frames:v 3 "
                                "-c:v rawvideo -pix_fmt bgra",
                                "avi");
    std::string expected = media_test::ffmpegBgraFrame(path, 0, 32, 16);
    ASSERT_NE(static_cast<unsigned char>(expected[3]), 0xFF) << "the fixture lost its alpha";
    for (size_t i = 3; i < expected.size(); i += 4)
        expected[i] = static_cast<char>(0xFF);

    VideoReader reader;
    ASSERT_EQ(reader.open(path.c_str()), S_OK);
    ASSERT_EQ(reader.decodeNextFrame(), S_OK);
    std::string got;
    {
        const platform::LockedFrame frame = reader.lockFrame();
        for (int y = 0; y < 16; ++y)
            got.append(reinterpret_cast<const char *>(frame.bits()) +
                           static_cast<ptrdiff_t>(y) * frame.pitchBytes(),
                       32 * 4);
    }
    EXPECT_EQ(got, expected);
}

} // namespace
