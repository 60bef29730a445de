// The render driven by its progress dialog on the real layer: the units it counts for the
// selected rows, a render of hand-built sequences into an AVI read back by ffprobe, Cancel
// answered both ways, and a compressor pair that cannot be connected.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "container_checks.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "engine/orientation.h"
#include "media_fixtures.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/filter_interfaces.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/kernel/event.h"
#include "platform/kernel/process_exit.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_box.h"
#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"
#include "render/compression_dialog.h"
#include "render/render_progress_dialog.h"
#include "render_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

namespace {

constexpr float kOutputFps = 10.0f;
constexpr int kWidth = 160;
constexpr int kHeight = 120;
// Only so that a render that never ends fails instead of hanging; nothing is timed.
constexpr auto kHangBound = std::chrono::minutes(2);

bool fileExists(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The writer's temporary files for `target` (".NAME.XXXXXX.part" beside it).
std::vector<std::string> temporaryFilesFor(const std::string &target)
{
    const std::filesystem::path path(target);
    const std::string prefix = "." + path.filename().string() + ".";
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(path.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".part"))
            found.push_back(name);
    }
    return found;
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

FILTER_STATE graphState(IGraphBuilder *graph)
{
    ComPtr<IMediaControl> control;
    ComPtr<IGraphBuilder>(graph).queryInterface(IID_IMediaControl, control);
    OAFilterState state = -1;
    if (control)
        control->GetState(0, &state);
    return static_cast<FILTER_STATE>(state);
}

// The file must hold every sample the pump delivered, the one that ends the picture included
// (the progress count leaves that one out), whichever stream ended first, and none filled after
// the end; the sound lasts as long as the picture, within one sound block.
void expectWholeFile(const std::string &path, const EditorEngine &engine)
{
    EXPECT_EQ(engine.framesRendered, engine.videoFramesTotal - 1);
    EXPECT_EQ(media_test::ffprobeFrameCount(path), engine.videoFramesTotal);
    const media_test::CommandResult durations = media_test::runCommand(
        media_test::shellQuote(TVR_FFPROBE) +
        " -v error -show_entries stream=codec_type,duration -of csv=p=0 " + media_test::shellQuote(path));
    double video = -1, audio = -1;
    std::istringstream lines(durations.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const double seconds = std::atof(line.c_str() + comma + 1);
        (line.compare(0, comma, "video") == 0 ? video : audio) = seconds;
    }
    const double blockSeconds = 4096.0 / 176400.0;
    EXPECT_NEAR(audio, video, blockSeconds + 0.03) << durations.output;
}

class RenderTest : public ::testing::Test, protected RenderWindows {
protected:
    void SetUp() override
    {
        attach();
        engine.outputFps = kOutputFps;
        engine.frameWidth = kWidth;
        engine.frameHeight = kHeight;
        videoWindow.widget.resize(320, 240);
        mainWindow.widget.show();
        videoWindow.widget.show();
    }
    void TearDown() override { release(); }

    // As after an open: the video stream at the output frame size and the display graph running.
    void openVideo()
    {
        const std::string video = media_test::makeFixture(
            "render_source", "-f lavfi -i testsrc=size=160x120:rate=15 -t 20 -c:v mpeg4 -q:v 4 -g 15 -bf 0",
            "avi");
        engine.setOutputGeometry(OR_IDENTITY, kWidth, kHeight, false);
        ASSERT_EQ(engine.openVideoSource(video.c_str()), 0);
        ASSERT_TRUE(engine.sourceReadyEvent->wait(20000));
        // The set-up takes the video's own rate; the user's choice comes after the open.
        engine.outputFps = kOutputFps;
        engine.buildDisplayGraph();
        engine.runDisplayGraph();
    }

    // A finished sequence as a recording leaves it, with its row in the list.
    void addSequence(std::int32_t titleSeconds, std::int64_t startFrame, std::int64_t frames,
                     const char *title)
    {
        auto s = std::make_unique<Sequence>();
        s->open(startFrame, static_cast<std::int32_t>(kOutputFps), engine.sequenceList.count() + 1, title, 0);
        s->titleSeconds = titleSeconds;
        s->close(startFrame + frames, frames);
        engine.sequenceList.append(std::move(s));
        list.insertRow(list.rowCount(), title);
    }

    RenderProgressShell shell() { return {&mainWindow.widget, &listPanel, &list}; }

    RenderRequest request(const std::string &fileName, const std::string &video = "MPEG-4 Part 2") const
    {
        RenderRequest r;
        r.file = media_test::fixtureDir() + "/" + fileName;
        std::remove(r.file.c_str());
        r.videoCompressor = video;
        r.audioCompressor = "MPEG Layer-3";
        return r;
    }

    void expectDisplayGraphBack()
    {
        EXPECT_EQ(engine.compressionGraph, nullptr);
        EXPECT_EQ(engine.videoCompressor, nullptr);
        ASSERT_NE(engine.displayGraph, nullptr);
        EXPECT_EQ(graphState(engine.displayGraph.get()), State_Running);
    }

    // The player was stopped. The display graph runs again, so its playback step may already
    // have carried the stop out: rewound to the first frame and paused there.
    void expectPlayerStopped()
    {
        const std::int32_t state = engine.playerState;
        EXPECT_TRUE(state == PS_STOP || (state == PS_PAUSE && engine.currentFrame == 0u))
            << "state " << state << ", frame " << engine.currentFrame;
    }
};

TEST_F(RenderTest, TheSelectedRowsRenderIntoAnAviOfAsManyFramesAsCounted)
{
    openVideo();
    // Rows 2 and 4 of five: 3 s and 2 s of title at 10 frames a second with 100 and 50 recorded
    // frames give 30 + 100 + 20 + 50 video samples and 430 + 215 sound blocks.
    addSequence(1, 5, 40, "Not this one");
    addSequence(3, 10, 100, "First steps");
    addSequence(1, 5, 40, "Nor this");
    addSequence(2, 150, 50, "Second steps");
    addSequence(1, 5, 40, "Last");
    list.setRowSelected(1, true);
    list.setRowSelected(3, true);
    ASSERT_EQ(graphState(engine.displayGraph.get()), State_Running);

    const RenderRequest r = request("render_selected.avi");
    RenderProgressDialog dialog(engine, shell(), r);
    ASSERT_EQ(dialog.state(), RenderProgressDialog::State::Running);
    EXPECT_EQ(dialog.windowTitle(), "Video compression progression");
    EXPECT_EQ(engine.playListCount, 2);
    EXPECT_EQ(engine.videoFramesTotal, 200);
    EXPECT_EQ(engine.progressTotal, 200u + 645u);
    EXPECT_EQ(engine.displayGraph, nullptr) << "the display graph is taken down for the render";
    EXPECT_EQ(engine.progressWindow.load(), dialog.handle());

    waitForRenderEnd(dialog, kHangBound);
    ASSERT_EQ(dialog.state(), RenderProgressDialog::State::Finished)
        << "frames " << engine.framesRendered << ", sound blocks " << engine.audioBlocksRendered;
    EXPECT_EQ(dialog.result(), 0);
    expectDisplayGraphBack();

    auto *bar = qobject_cast<QProgressBar *>(platform::findControl(&dialog, IDC_RENDER_PROGRESS_BAR));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 100);
    // The sample that ends the picture is not counted.
    EXPECT_GE(bar->value(), 199 * 100 / 845);

    ASSERT_TRUE(fileExists(r.file));
    EXPECT_EQ(temporaryFilesFor(r.file), std::vector<std::string>{});
    expectWholeFile(r.file, engine);
    const media_test::CommandResult streams = media_test::runCommand(
        media_test::shellQuote(TVR_FFPROBE) +
        " -v error -show_entries stream=codec_type,codec_name,width,height -of csv=p=0 " +
        media_test::shellQuote(r.file));
    EXPECT_EQ(streams.output, "mpeg4,video,160,120\nmp3,audio\n");
}

// Each container with its default compressors: the two sequences' frames all in the file, both
// streams as long as the picture within one frame (and a sound block), read alike by ffprobe
// and GStreamer; an MP4 with its index first and streams the web plays.
TEST_F(RenderTest, EachContainerHoldsTheWholeFilmReadByTwoReaders)
{
    using platform::OutputContainer;
    struct ContainerCase {
        OutputContainer container;
        const char *video, *audio;
        const char *videoCodec, *audioCodec;
        const char *gstContainer;
    };
    const ContainerCase kCases[] = {
        {OutputContainer::Avi, "MPEG-4 Part 2", "MPEG Layer-3", "mpeg4", "mp3",
         "Audio Video Interleave (AVI)"},
        {OutputContainer::Mp4, "H.264", "AAC", "h264", "aac", "Quicktime"},
        {OutputContainer::Matroska, "H.264", "Opus", "h264", "opus", "Matroska"},
        {OutputContainer::Matroska, "H.264", "AAC", "h264", "aac", "Matroska"},
    };
    openVideo();
    addSequence(1, 10, 40, "First steps");
    addSequence(2, 60, 30, "Second steps");
    list.setRowSelected(0, true);
    list.setRowSelected(1, true);
    constexpr double kFrameSeconds = 1.0 / kOutputFps;
    constexpr double kBlockSeconds = 4096.0 / 176400.0;
    for (const ContainerCase &c : kCases) {
        SCOPED_TRACE(std::string(platform::containerFormatName(c.container)) + " " + c.video + " + " +
                     c.audio);
        RenderRequest r =
            request(std::string("render_container") + platform::containerExtension(c.container));
        r.container = c.container;
        r.videoCompressor = c.video;
        r.audioCompressor = c.audio;
        RenderProgressDialog dialog(engine, shell(), r);
        ASSERT_EQ(dialog.state(), RenderProgressDialog::State::Running);
        waitForRenderEnd(dialog, kHangBound);
        ASSERT_EQ(dialog.state(), RenderProgressDialog::State::Finished);
        ASSERT_EQ(engine.videoFramesTotal, 10 + 40 + 20 + 30);

        const media_test::ProbedFilm probed = media_test::probeFilm(r.file);
        EXPECT_EQ(probed.videoStreams, 1);
        EXPECT_EQ(probed.audioStreams, 1);
        EXPECT_EQ(probed.videoCodec, c.videoCodec);
        EXPECT_EQ(probed.audioCodec, c.audioCodec);
        EXPECT_EQ(probed.frames, engine.videoFramesTotal);
        const double filmSeconds = engine.videoFramesTotal * kFrameSeconds;
        EXPECT_NEAR(probed.videoSeconds, filmSeconds, kFrameSeconds);
        EXPECT_NEAR(probed.audioSeconds, probed.videoSeconds, kFrameSeconds + kBlockSeconds);

        const media_test::DiscoveredFilm discovered = media_test::discoverFilm(r.file);
        EXPECT_EQ(discovered.container, c.gstContainer);
        EXPECT_EQ(discovered.videoStreams, 1);
        EXPECT_EQ(discovered.audioStreams, 1);
        EXPECT_NEAR(discovered.seconds, filmSeconds, kFrameSeconds + kBlockSeconds);

        if (c.container == OutputContainer::Mp4) {
            const std::vector<std::string> boxes = media_test::topLevelBoxes(r.file);
            const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
            const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
            ASSERT_NE(moov, boxes.end());
            ASSERT_NE(mdat, boxes.end());
            EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin()) << "the index must come first";
            EXPECT_TRUE(probed.videoProfile == "High" || probed.videoProfile == "Main")
                << probed.videoProfile;
            EXPECT_EQ(probed.pixelFormat, "yuv420p");
            EXPECT_EQ(probed.audioProfile, "LC");
        }
    }
}

TEST_F(RenderTest, SaveGoesFromTheCompressionDialogThroughTheSaveDialogToTheFile)
{
    openVideo();
    addSequence(1, 10, 20, "Short take");
    const std::string chosen = media_test::fixtureDir() + "/save_road";
    std::remove((chosen + ".avi").c_str());

    // Each answer returns to the answerer before the next window opens from inside it.
    tvr_test::onNextModal([](QWidget *modal) {
        auto *video = qobject_cast<QComboBox *>(platform::findControl(modal, IDC_VIDEO_COMPRESSOR_LIST));
        ASSERT_NE(video, nullptr);
        video->setCurrentIndex(video->findText("Motion JPEG"));
        QTimer::singleShot(0, modal, [modal] { tvr_test::clickButton(modal, "OK"); });
    });
    tvr_test::onNextModal([&](QWidget *modal) {
        auto *save = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(save, nullptr);
        tvr_test::acceptFileDialog(save, QString::fromStdString(chosen));
    });
    QString progressTitle;
    tvr_test::onNextModal([&](QWidget *modal) { progressTitle = modal->windowTitle(); });
    CompressionShell s;
    s.windows = shell();
    EXPECT_EQ(showCompressionDialog(engine, s), 1);
    EXPECT_TRUE(tvr_test::allModalsAnswered());
    EXPECT_EQ(progressTitle, "Video compression progression");
    expectDisplayGraphBack();

    ASSERT_TRUE(fileExists(chosen + ".avi"));
    expectWholeFile(chosen + ".avi", engine);
    const media_test::CommandResult codec =
        media_test::runCommand(media_test::shellQuote(TVR_FFPROBE) +
                               " -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 " +
                               media_test::shellQuote(chosen + ".avi"));
    EXPECT_EQ(codec.output, "mjpeg\n");
}

// The film is written under a temporary name and takes the file's name only when whole: a
// cancelled render deletes what it wrote, and a film the user had under that name stays as it was.
TEST_F(RenderTest, CancelAnsweredWithCancelGoesOnAndWithOkStopsAndDeletesTheFile)
{
    openVideo();
    // Long enough that the render is still under way when the question is answered.
    addSequence(10, 10, 280, "A long take");
    const RenderRequest r = request("render_cancelled.avi");
    const std::string earlier = "an earlier film";
    std::ofstream(r.file, std::ios::binary) << earlier;
    RenderProgressDialog dialog(engine, shell(), r);
    ASSERT_EQ(dialog.state(), RenderProgressDialog::State::Running);

    struct Answer {
        const char *button;
        bool closeBox;
    };
    for (const Answer answer : {Answer{"Cancel", false}, Answer{"OK", true}}) {
        SCOPED_TRACE(answer.button);
        const std::shared_ptr<tvr_test::ModalRecord> box = tvr_test::answerNextModal(answer.button);
        if (answer.closeBox)
            dialog.procedure(WM_CLOSE, 0, 0);
        else
            dialog.procedure(WM_COMMAND, MAKEWPARAM(platform::IDCANCEL, 0), 0);
        ASSERT_TRUE(box->seen);
        EXPECT_EQ(box->title, "Stop compression");
        EXPECT_EQ(box->text, "Are you sure you wish to stop video compression?");
        EXPECT_EQ(box->buttons, (QStringList{"OK", "Cancel"}));
        if (!answer.closeBox) {
            EXPECT_EQ(dialog.state(), RenderProgressDialog::State::Running);
            EXPECT_EQ(temporaryFilesFor(r.file).size(), 1u);
            EXPECT_TRUE(readAll(r.file) == earlier) << "the earlier film changed";
            EXPECT_NE(engine.compressionGraph, nullptr);
            EXPECT_EQ(engine.displayGraph, nullptr);
        }
    }
    EXPECT_EQ(dialog.state(), RenderProgressDialog::State::Cancelled);
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(temporaryFilesFor(r.file), std::vector<std::string>{});
    EXPECT_TRUE(readAll(r.file) == earlier) << "the earlier film changed";
    expectPlayerStopped();
    EXPECT_FALSE(engine.renderingVideo);
    EXPECT_FALSE(engine.renderingAudio);
    expectDisplayGraphBack();
}

TEST_F(RenderTest, APairThatCannotConnectShowsItsMessageAndBringsTheDisplayGraphBack)
{
    // Microsoft Video 1 codes blocks of 4 x 4 pixels and cannot open for 322 x 242 frames. No
    // video is open: the failure comes before any frame is needed.
    engine.frameWidth = 322;
    engine.frameHeight = 242;
    addSequence(1, 0, 10, "Take");
    engine.buildDisplayGraph();
    engine.runDisplayGraph();
    engine.playerState = PS_PLAY;

    const RenderRequest r = request("render_unconnectable.avi", "Microsoft Video 1");
    const std::shared_ptr<tvr_test::ModalRecord> box = tvr_test::answerNextModal("OK");
    EXPECT_EQ(showRenderProgressDialog(engine, shell(), r), 1);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->title, "Error");
    EXPECT_EQ(box->text,
              "Could not connect Videosource to VideoEncoder, \n the compression could not be run, \nyou "
              "may not have installed Directx run time");
    // The progress dialog itself never showed: no other modal window came.
    EXPECT_TRUE(tvr_test::allModalsAnswered());
    expectPlayerStopped();
    EXPECT_FALSE(fileExists(r.file));
    expectDisplayGraphBack();
}

int runTests(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tvr_test::PrivateRuntimeDirs folders;
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }
