// Every frame of a render of three sequences against what their journals make the film show,
// over inputs shaped like users' files: an MPEG-4 AVI, a phone's H.264 MP4 with B-frames remuxed
// into AVI, and an MPEG-2 program stream with B-frames. The journals hold what a recording
// leaves: takes from the start and from the middle, picture pauses, frame steps, rate changes
// and a recording pause resumed elsewhere.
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
constexpr int kWidth = 160;
constexpr int kHeight = 120;
// Only so that a render that never ends fails instead of hanging; nothing is timed.
constexpr auto kHangBound = std::chrono::minutes(3);

// Every pixel's grey moves by 37 to 103 levels, by band, from one frame to the next and its
// colour along two waves of unrelated periods, so each of the 250 frames is unlike every other
// one even after lossy coding (the test checks that of the decoded source before relying on it).
const std::string kPattern =
    "-f lavfi -i \"nullsrc=s=160x120:r=25,geq=lum='mod(X*3+N*(37+22*floor(Y/30)),256)':"
    "cb='128+100*sin(N*0.61)':cr='128+100*cos(N*0.23+Y/30)'\" -t 10 ";

struct InputCase {
    const char *name;
    std::string ffmpegArgs;
    const char *extension;
    bool remuxIntoAvi;
};

const InputCase kInputs[] = {
    {"Mpeg4Avi", kPattern + "-c:v mpeg4 -q:v 2 -g 25 -bf 0", "avi", false},
    {"H264Mp4RemuxedIntoAvi", kPattern + "-c:v libx264 -bf 2 -g 50 -crf 16 -pix_fmt yuv420p", "mp4", true},
    {"Mpeg2ProgramStreamWithBFrames", kPattern + "-c:v mpeg2video -q:v 2 -bf 2 -g 12 -f mpeg", "mpg", false},
};

void PrintTo(const InputCase &input, std::ostream *out) { *out << input.name; }

std::string inputFile(const InputCase &input)
{
    const std::string made =
        media_test::makeFixture(std::string("oracle_") + input.name, input.ffmpegArgs, input.extension);
    if (!input.remuxIntoAvi)
        return made;
    const std::string avi = made + ".avi";
    const media_test::CommandResult remux = media_test::runCommand(
        media_test::shellQuote(TVR_FFMPEG) + " -nostdin -v error -y -i " + media_test::shellQuote(made) +
        " -c copy " + media_test::shellQuote(avi) + " 2>&1");
    if (remux.status != 0)
        throw std::runtime_error("remuxing into AVI failed: " + remux.output);
    return avi;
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
    const std::string video = inputFile(GetParam());
    engine.setOutputGeometry(OR_IDENTITY, kWidth, kHeight, false);
    ASSERT_EQ(engine.openVideoSource(video.c_str()), 0);
    ASSERT_TRUE(engine.sourceReadyEvent->wait(20000)) << "the playback thread's set-up of " << video;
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
    request.file = media_test::fixtureDir() + "/oracle_" + GetParam().name + "_render.avi";
    std::remove(request.file.c_str());
    request.videoCompressor = "FFV1 (lossless)";
    request.audioCompressor = "PCM";
    RenderProgressDialog dialog(engine, {&mainWindow.widget, &listPanel, &list}, request);
    ASSERT_EQ(dialog.state(), RenderProgressDialog::State::Running);
    waitForRenderEnd(dialog, kHangBound);
    ASSERT_EQ(dialog.state(), RenderProgressDialog::State::Finished)
        << "the render's end; frames " << engine.framesRendered << ", sound blocks "
        << engine.audioBlocksRendered;

    std::string error;
    const film_oracle::DecodedVideo source =
        film_oracle::decodeFrames(TVR_FFMPEG, video, kWidth, kHeight, &error);
    ASSERT_EQ(source.frames.size(), 250u) << error;
    const double likeness = film_oracle::smallestDifferenceBetweenFrames(source);
    ASSERT_GT(likeness, 2 * film_oracle::CompareOptions().sameFrameMeanDifference)
        << "two frames of the source are too alike to tell apart";
    const film_oracle::DecodedVideo film =
        film_oracle::decodeFrames(TVR_FFMPEG, request.file, kWidth, kHeight, &error);
    ASSERT_FALSE(film.frames.empty()) << error;

    const std::vector<film_oracle::Take> takes = {{&first}, {&second}, {&third}};
    const std::vector<film_oracle::ExpectedFrame> expected = film_oracle::expectedFilm(
        takes, kOutputFps, kWidth, kHeight, static_cast<std::int64_t>(source.frames.size()));
    // The journals' own checkpoints: a take from the start shows frame 1 first, one from the
    // middle the frame it was started on.
    ASSERT_EQ(expected[10].sourceFrame, 1);
    ASSERT_EQ(expected[50].sourceFrame, 180);
    for (const std::string &problem : film_oracle::compareFilm(expected, film, source))
        ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FilmOracleTest, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<InputCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
