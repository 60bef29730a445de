// Every frame of a render of three sequences against what their journals make the film show,
// over the inputs users have, each made here by the ffmpeg command and checked with ffprobe to
// really have the shape it stands for: phones' H.264 MP4s with B-frames at 30 and 29.97 fps and
// the same remuxed into AVI, an MPEG-2 program stream with open GOPs, MPEG-4 and MJPEG AVIs,
// variable-rate files (an MP4 whose rate changes, an AVI with dropped frames), a clip whose
// first time stamp is not zero, and a phone's clip with a rotation in its metadata that the
// user turns upright with a signature strip. The journals hold what a recording leaves: takes
// from the start and from the middle, picture pauses, frame steps, rate changes and a recording
// pause resumed elsewhere.
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "engine/editor_engine.h"
#include "engine/orientation.h"
#include "engine/player_state.h"
#include "media_fixtures.h"
#include "platform/kernel/event.h"
#include "render/render_progress_dialog.h"
#include "render/render_request.h"
#include "render_fixture.h"
#include "sequences/sequence_event.h"
#include "tests/support/film_oracle.h"

namespace {

constexpr float kOutputFps = 10.0f;
constexpr int kVideoWidth = 160;
constexpr int kVideoHeight = 120;
constexpr std::size_t kSourceFrames = 250;
// Only so that a render that never ends fails instead of hanging; nothing is timed.
constexpr auto kHangBound = std::chrono::minutes(3);

// 250 frames at `rate`. Every pixel's grey moves by 37 to 103 levels, by band, from one frame to
// the next and its colour along two waves of unrelated periods, so each frame is unlike every
// other one even after lossy coding (the test checks that of the decoded source before relying
// on it). `filters` come after the pattern (time stamps, dropped frames).
std::string pattern(const std::string &rate, const std::string &filters = "")
{
    return "-f lavfi -i \"nullsrc=s=160x120:r=" + rate +
           ",geq=lum='mod(X*3+N*(37+22*floor(Y/30)),256)':"
           "cb='128+100*sin(N*0.61)':cr='128+100*cos(N*0.23+Y/30)'" +
           filters + "\" -frames:v 250 ";
}

const std::string kPhoneH264 = "-c:v libx264 -bf 2 -g 50 -crf 16 -pix_fmt yuv420p";

// What ffprobe must find in a fixture for it to stand for the files it is named after.
enum class Shape { Plain, BFrames, OpenGops, VariableRate, StartOffset, Rotated };

struct InputCase {
    const char *name;
    std::string ffmpegArgs;
    const char *extension;
    // A stream copy into a file of this extension with these options, or none.
    const char *remuxExtension;
    const char *remuxOptions;
    Shape shape;
    int orientation; // OR_* the user chose in the Open dialog
    bool signature;
};

// Its rate falls from 30 to 12 and rises to 24 frames a second, as a phone's does with the light.
const std::string kChangingRate =
    ",settb=1/1000,setpts='if(lt(N,100),N/30,if(lt(N,180),100/30+(N-100)/12,100/30+80/12+(N-180)/24))/TB'";

const InputCase kInputs[] = {
    {"Mpeg4Avi", pattern("25") + "-c:v mpeg4 -q:v 2 -g 25 -bf 0", "avi", nullptr, nullptr, Shape::Plain,
     OR_IDENTITY, false},
    {"MjpegAvi", pattern("25") + "-c:v mjpeg -q:v 2 -pix_fmt yuvj422p", "avi", nullptr, nullptr, Shape::Plain,
     OR_IDENTITY, false},
    {"H264Mp4At30", pattern("30") + kPhoneH264, "mp4", nullptr, nullptr, Shape::BFrames, OR_IDENTITY, false},
    {"H264Mp4At2997", pattern("30000/1001") + kPhoneH264, "mp4", nullptr, nullptr, Shape::BFrames,
     OR_IDENTITY, false},
    {"H264Mp4At30RemuxedIntoAvi", pattern("30") + kPhoneH264, "mp4", "avi", "-c copy", Shape::BFrames,
     OR_IDENTITY, false},
    {"H264Mp4At2997RemuxedIntoAvi", pattern("30000/1001") + kPhoneH264, "mp4", "avi", "-c copy",
     Shape::BFrames, OR_IDENTITY, false},
    {"Mpeg2ProgramStreamOpenGops", pattern("25") + "-c:v mpeg2video -q:v 2 -bf 2 -g 12 -flags -cgop -f mpeg",
     "mpg", nullptr, nullptr, Shape::OpenGops, OR_IDENTITY, false},
    {"VariableRateH264Mp4", pattern("25", kChangingRate) + "-vsync vfr -enc_time_base 1/1000 " + kPhoneH264,
     "mp4", nullptr, nullptr, Shape::VariableRate, OR_IDENTITY, false},
    {"VariableRateH264Mp4RemuxedIntoAvi",
     pattern("25", kChangingRate) + "-vsync vfr -enc_time_base 1/1000 " + kPhoneH264, "mp4", "avi", "-c copy",
     Shape::VariableRate, OR_IDENTITY, false},
    // Every sixth frame is followed by an empty slot of the AVI's constant rate.
    {"VariableRateMpeg4AviDroppedFrames",
     pattern("25", ",setpts='N+floor(N/6)'") + "-vsync vfr -c:v mpeg4 -q:v 2 -g 25 -bf 0", "avi", nullptr,
     nullptr, Shape::VariableRate, OR_IDENTITY, false},
    // A capture card's MPEG-2 that lost frames: the same gaps, in a program stream with B-frames.
    {"VariableRateMpeg2ProgramStreamDroppedFrames",
     pattern("25", ",setpts='N+floor(N/6)'") + "-vsync vfr -c:v mpeg2video -q:v 2 -bf 2 -g 12 -f mpeg", "mpg",
     nullptr, nullptr, Shape::VariableRate, OR_IDENTITY, false},
    {"H264Mp4StartingAtTwoSeconds", pattern("30") + kPhoneH264 + " -output_ts_offset 2.345", "mp4", nullptr,
     nullptr, Shape::StartOffset, OR_IDENTITY, false},
    // Held upright, a phone stores its picture on its side and names the turn in its metadata
    // (which only a stream copy writes); the editor shows the stored picture, and the user
    // turns it upright in the Open dialog, a quarter turn anticlockwise here.
    {"RotatedPhoneClipTurnedWithStrip", pattern("30") + kPhoneH264, "mp4", "mp4",
     "-c copy -metadata:s:v:0 rotate=90", Shape::Rotated, OR_ROT90CCW, true},
};

void PrintTo(const InputCase &input, std::ostream *out) { *out << input.name; }

std::string inputFile(const InputCase &input)
{
    const std::string made =
        media_test::makeFixture(std::string("oracle_") + input.name, input.ffmpegArgs, input.extension);
    if (input.remuxExtension == nullptr)
        return made;
    const std::string remuxed = made + ".remuxed." + input.remuxExtension;
    const media_test::CommandResult remux = media_test::runCommand(
        media_test::shellQuote(TVR_FFMPEG) + " -nostdin -v error -y -i " + media_test::shellQuote(made) +
        " " + input.remuxOptions + " " + media_test::shellQuote(remuxed) + " 2>&1");
    if (remux.status != 0)
        throw std::runtime_error("the stream copy into " + remuxed + " failed: " + remux.output);
    return remuxed;
}

// A bottom-up frame of 0xXXRRGGBB pixels as top-down RGB bytes.
std::vector<std::uint8_t> topDownRgb(const PixelBuffer &frame, int width, int height)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = frame[static_cast<std::size_t>(y) * width + x];
            rgb.push_back(static_cast<std::uint8_t>(p >> 16));
            rgb.push_back(static_cast<std::uint8_t>(p >> 8));
            rgb.push_back(static_cast<std::uint8_t>(p));
        }
    return rgb;
}

std::string probe(const std::string &arguments, const std::string &file)
{
    return media_test::runCommand(media_test::shellQuote(TVR_FFPROBE) + " -v error " + arguments + " " +
                                  media_test::shellQuote(file) + " 2>&1")
        .output;
}

// Why the fixture does not have the shape its case stands for; empty when it has.
std::string shapeProblem(const InputCase &input, const std::string &file,
                         const film_oracle::SourceTiming &timing)
{
    if (timing.variableRate != (input.shape == Shape::VariableRate))
        return timing.variableRate ? "its rate varies" : "its rate does not vary";
    switch (input.shape) {
    case Shape::BFrames:
        if (probe("-select_streams v:0 -show_entries frame=pict_type -of csv=p=0", file).find('B') ==
            std::string::npos)
            return "it holds no B-frame";
        break;
    case Shape::OpenGops: {
        const std::string trace =
            media_test::runCommand(media_test::shellQuote(TVR_FFMPEG) + " -nostdin -v verbose -i " +
                                   media_test::shellQuote(file) +
                                   " -map 0:v:0 -c copy -bsf:v trace_headers -f null - 2>&1")
                .output;
        std::size_t open = 0;
        for (std::size_t at = trace.find("closed_gop"); at != std::string::npos;
             at = trace.find("closed_gop", at + 1)) {
            const std::size_t lineEnd = trace.find('\n', at);
            const std::string rest = trace.substr(at, lineEnd - at);
            open += rest.find("= 0") != std::string::npos ? 1 : 0;
        }
        if (open < 5)
            return "only " + std::to_string(open) + " of its GOPs are open";
        break;
    }
    case Shape::StartOffset:
        if (timing.firstSeconds() < 1.0)
            return "its first frame is shown at " + std::to_string(timing.firstSeconds()) + " s";
        break;
    case Shape::Rotated:
        if (const std::string streams = probe("-select_streams v:0 -show_streams", file);
            streams.find("rotation=") == std::string::npos ||
            streams.find("rotation=0\n") != std::string::npos)
            return "its metadata holds no rotation";
        break;
    default:
        break;
    }
    return {};
}

class FilmOracleTest : public ::testing::TestWithParam<InputCase>, protected RenderWindows {
protected:
    void SetUp() override
    {
        attach();
        mainWindow.widget.show();
    }

    void TearDown() override { release(); }

    Sequence &addSequence(std::int32_t titleSeconds, std::int64_t startFrame, std::int32_t rate,
                          std::uint32_t background)
    {
        auto s = std::make_unique<Sequence>();
        const std::int32_t number = engine.sequenceList.count() + 1;
        const std::string title = "Take " + std::to_string(number);
        s->open(startFrame, rate, number, title.c_str(), 20130);
        s->titleSeconds = titleSeconds;
        s->backgroundColour = background;
        Sequence &kept = *s;
        engine.sequenceList.append(std::move(s));
        list.insertRow(list.rowCount(), title.c_str());
        return kept;
    }
};

TEST_P(FilmOracleTest, EveryFrameOfThreeSequencesIsTheOneItsJournalShows)
{
    const InputCase &input = GetParam();
    const std::string video = inputFile(input);
    std::string error;
    const film_oracle::SourceTiming timing = film_oracle::sourceTiming(TVR_FFPROBE, video, &error);
    ASSERT_EQ(timing.presentationSeconds.size(), kSourceFrames) << error;
    const std::string shape = shapeProblem(input, video, timing);
    ASSERT_TRUE(shape.empty()) << video << " is not the file it stands for: " << shape;

    const film_oracle::DecodedVideo decoded =
        film_oracle::decodeFrames(TVR_FFMPEG, video, kVideoWidth, kVideoHeight, &error);
    ASSERT_EQ(decoded.frames.size(), kSourceFrames) << error;
    // Rendered frames lie within 3 of their source frame on every input here; the nearest two
    // source frames must lie far beyond the threshold (an MJPEG's full range brings them to 15).
    const double likeness = film_oracle::smallestDifferenceBetweenFrames(decoded);
    ASSERT_GT(likeness, 1.5 * film_oracle::CompareOptions().sameFrameMeanDifference)
        << "two frames of the source are too alike to tell apart";
    const film_oracle::DecodedVideo source =
        film_oracle::composedFrames(decoded, input.orientation, input.signature);
    const int width = source.width, height = source.height;
    if (input.shape == Shape::Rotated) {
        // The oracle's own turn against ffmpeg's: the upright picture less the source rows the
        // strip takes (they are the upright picture's right columns), the strip's rows below.
        const film_oracle::DecodedVideo upright = film_oracle::decodeFramesAsShown(
            TVR_FFMPEG, video, "crop=iw-16:ih:0:0,pad=iw:ih+16:0:0", width, height, &error);
        ASSERT_EQ(upright.frames.size(), kSourceFrames) << error;
        std::vector<film_oracle::ExpectedFrame> same(kSourceFrames);
        for (std::size_t i = 0; i < same.size(); ++i)
            same[i].sourceFrame = static_cast<std::int64_t>(i);
        film_oracle::CompareOptions options;
        options.ignoredBottomRows = kSignatureRows;
        for (const std::string &problem : film_oracle::compareFilm(same, upright, source, options))
            ADD_FAILURE() << "ffmpeg's upright picture against the oracle's turn: " << problem;
    }

    engine.setOutputGeometry(input.orientation, width, height, input.signature);
    ASSERT_EQ(engine.openVideoSource(video.c_str()), 0);
    ASSERT_TRUE(engine.sourceReadyEvent->wait(20000)) << "the playback thread's set-up of " << video;
    // The editor counts the frames really in the file, and the picture the slider shows for
    // every position is the frame the film holds there. The positions are visited in a
    // scrambled order, so that most seeks go backward or far ahead.
    ASSERT_EQ(engine.frameCount, static_cast<std::int64_t>(kSourceFrames));
    {
        film_oracle::CompareOptions options;
        options.ignoredBottomRows = input.signature ? kSignatureRows : 0;
        options.maxReported = 1;
        int wrong = 0;
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(kSourceFrames) && wrong < 10; ++i) {
            const std::int64_t position = i * 97 % static_cast<std::int64_t>(kSourceFrames);
            ASSERT_EQ(engine.seekToFrame(position), S_OK) << "position " << position;
            engine.composeFrame();
            film_oracle::ExpectedFrame e;
            e.sourceFrame = position;
            const film_oracle::DecodedVideo shown{
                width, height, {topDownRgb(engine.frameBitmap, width, height)}};
            for (const std::string &problem : film_oracle::compareFilm({e}, shown, source, options)) {
                ADD_FAILURE() << "the picture shown for position " << position << ": " << problem;
                ++wrong;
            }
        }
    }
    engine.outputFps = kOutputFps;
    engine.buildDisplayGraph();
    engine.runDisplayGraph();

    // From the very start, playing on.
    Sequence &first = addSequence(1, 0, 10, 0x000000FFu);
    first.close(30, 30);
    // From the middle: a picture pause, play again, twice the pace.
    Sequence &second = addSequence(1, 180, 10, 0x0000FF00u);
    second.appendEvent(190, 10, EV_PAUSE, PS_PAUSE, 10);
    second.appendEvent(190, 15, EV_PLAY, PS_PLAY, 10);
    second.appendEvent(200, 25, EV_RATE, PS_PLAY, 20);
    second.close(230, 40);
    // Half the pace, frame steps in a pause, and a recording pause resumed at another place.
    Sequence &third = addSequence(2, 90, 5, 0x00FF0000u);
    third.appendEvent(92, 5, EV_PAUSE, PS_PAUSE, 5);
    third.appendEvent(93, 7, EV_STEP_AHEAD, PS_FRAME_AHEAD, 5);
    third.appendEvent(94, 9, EV_STEP_AHEAD, PS_FRAME_AHEAD, 5);
    third.appendEvent(93, 11, EV_STEP_BACK, PS_FRAME_BACK, 5);
    third.appendEvent(93, 13, EV_PLAY, PS_PLAY, 5);
    third.appendEvent(96, 20, EV_PAUSE, PS_PAUSE, 5);
    third.appendEvent(200, 20, EV_RESUME, PS_PAUSE, 5);
    third.appendEvent(200, 20, EV_PLAY, PS_PLAY, 5);
    third.close(205, 32);

    RenderRequest request;
    request.file = media_test::fixtureDir() + "/oracle_" + input.name + "_render.avi";
    std::remove(request.file.c_str());
    request.videoCompressor = "FFV1 (lossless)";
    request.audioCompressor = "PCM";
    RenderProgressDialog dialog(engine, {&mainWindow.widget, &listPanel, &list}, request);
    ASSERT_EQ(dialog.state(), RenderProgressDialog::State::Running);
    waitForRenderEnd(dialog, kHangBound);
    ASSERT_EQ(dialog.state(), RenderProgressDialog::State::Finished)
        << "the render's end; frames " << engine.framesRendered << ", sound blocks "
        << engine.audioBlocksRendered;

    const film_oracle::DecodedVideo film =
        film_oracle::decodeFrames(TVR_FFMPEG, request.file, width, height, &error);
    ASSERT_FALSE(film.frames.empty()) << error;

    const std::vector<film_oracle::Take> takes = {{&first}, {&second}, {&third}};
    const std::vector<film_oracle::ExpectedFrame> expected = film_oracle::expectedFilm(
        takes, kOutputFps, width, height, static_cast<std::int64_t>(source.frames.size()));
    // The journals' own checkpoints: a take from the start shows frame 1 first, one from the
    // middle the frame it was started on.
    ASSERT_EQ(expected[10].sourceFrame, 1);
    ASSERT_EQ(expected[50].sourceFrame, 180);
    film_oracle::CompareOptions options;
    options.ignoredBottomRows = input.signature ? kSignatureRows : 0;
    for (const std::string &problem : film_oracle::compareFilm(expected, film, source, options))
        ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FilmOracleTest, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<InputCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
