// The display graph on the real layer: both sources rendered to the default renderers, samples
// shown at the output rate from the run's start, the output rate changed by applyOutputFps, and
// the video window placed into host widgets by the three placement operations.
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/editor_engine.h"
#include "engine/player_state.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/video_renderer.h"
#include "platform/kernel/process_exit.h"
#include "platform/window/window_registry.h"
#include "tests/support/qtest_main.h"

namespace {

using platform::Presentation;

// Only so that a graph that never shows enough fails instead of hanging; nothing is timed.
constexpr auto kHangBound = std::chrono::seconds(30);

// The graph's default video renderer, found by the name the graph gives it.
platform::VideoRenderer *videoRendererOf(IGraphBuilder *graph)
{
    ComPtr<IBaseFilter> filter;
    if (graph == nullptr || graph->FindFilterByName(u"Video Renderer", filter.put()) != S_OK || !filter)
        return nullptr;
    CLSID clsid{};
    if (filter->GetClassID(&clsid) != S_OK || clsid != CLSID_VideoRenderer)
        return nullptr;
    return static_cast<platform::VideoRenderer *>(filter.get()); // the graph keeps it alive
}

// Waits until the renderer has shown `count` pictures after its first `from`, and returns the
// pictures shown after the first `from` (element i is picture from + i).
std::vector<Presentation> waitForPresentations(platform::VideoRenderer *renderer, std::uint64_t from,
                                               std::size_t count)
{
    const auto giveUp = std::chrono::steady_clock::now() + kHangBound;
    while (renderer->presentationCount() < from + count && std::chrono::steady_clock::now() < giveUp) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<Presentation> shown = renderer->presentations(from);
    // The renderer keeps only its last pictures: while no more than those were shown since
    // `from` (the count only grows), element i is still picture from + i.
    EXPECT_LE(renderer->presentationCount(), from + platform::RendererFilter::kKeptSamples)
        << "pictures after " << from << " were no longer kept";
    return shown;
}

// A window the engine can be given as a host: a registered widget of a fixed client size.
struct HostWindow {
    QWidget widget;
    HWND handle;
    HostWindow(int width, int height)
        : handle(platform::registerWindow(&widget, [](UINT, WPARAM, LPARAM) { return LRESULT{0}; }))
    {
        widget.resize(width, height);
        widget.show();
    }
};

FILTER_STATE graphState(IGraphBuilder *graph)
{
    ComPtr<IMediaControl> control;
    ComPtr<IGraphBuilder>(graph).queryInterface(IID_IMediaControl, control);
    OAFilterState state = -1;
    if (control)
        control->GetState(0, &state);
    return static_cast<FILTER_STATE>(state);
}

class DisplayGraphTest : public ::testing::Test {
protected:
    EditorEngine &engine = editorEngine(); // the frame pump adapter reaches the global engine

    void SetUp() override
    {
        engine.resetPlayer(); // plain preview: the pump never waits for the playback thread
        engine.frameWidth = 320;
        engine.frameHeight = 240;
        engine.outputFps = 15.0f;
        engine.playingSequences = false;
    }
    void TearDown() override
    {
        engine.stopDisplayGraph();
        engine.releaseDisplayGraph();
        engine.frameWidth = engine.frameHeight = 0;
    }
};

TEST_F(DisplayGraphTest, ShowsSampleKNoEarlierThanKFifteenthsOfASecondIntoTheRun)
{
    // Not the frame source's own default size, so that the negotiated size shows whose it is.
    engine.frameWidth = 160;
    engine.frameHeight = 120;
    HostWindow host(400, 400);
    engine.buildDisplayGraph();
    ASSERT_NE(engine.displayGraph, nullptr);
    ASSERT_NE(engine.displayFrameSource, nullptr);
    ASSERT_NE(engine.displayAudioSource, nullptr);
    // The kept audio pin is the one rendered to the audio renderer.
    ASSERT_NE(engine.displayAudioPin, nullptr);
    ComPtr<IPin> audioPeer;
    EXPECT_EQ(engine.displayAudioPin->ConnectedTo(audioPeer.put()), S_OK);

    platform::VideoRenderer *renderer = videoRendererOf(engine.displayGraph.get());
    ASSERT_NE(renderer, nullptr) << "the frame source was not rendered to the video renderer";
    engine.fitVideoWindow(host.handle);
    engine.runDisplayGraph();
    EXPECT_EQ(graphState(engine.displayGraph.get()), State_Running);

    constexpr std::size_t kShown = 8;
    const std::vector<Presentation> shown = waitForPresentations(renderer, 0, kShown);
    engine.stopDisplayGraph();
    EXPECT_EQ(graphState(engine.displayGraph.get()), State_Stopped);
    ASSERT_GE(shown.size(), kShown);
    for (std::size_t k = 0; k < kShown; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(shown[k].sampleStart, static_cast<REFERENCE_TIME>(k) * 666666);
        EXPECT_GE(shown[k].shownAt, shown[k].sampleStart);
    }
    // The frame source was sized before its pin was rendered: the renderer took the engine's size.
    EXPECT_EQ(renderer->lastPicture().size(), QSize(160, 120));

    // Letterboxed into the 400 x 400 host: bands of 50 pixels above and below.
    QWidget *video = renderer->videoWidget();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->parentWidget(), &host.widget);
    EXPECT_EQ(video->geometry(), QRect(0, 50, 400, 300));
    EXPECT_TRUE(video->isVisible());
    EXPECT_FLOAT_EQ(engine.placement.top, 50.0f);
    EXPECT_FLOAT_EQ(engine.placement.height, 300.0f);
}

TEST_F(DisplayGraphTest, ApplyOutputFpsRestartsTheRunWithTheNewFrameDuration)
{
    struct RateCase {
        float fps;
        REFERENCE_TIME durationHns;
    };
    const RateCase kCases[] = {{10.0f, 1000000}, {12.0f, 833333}, {15.0f, 666666}};

    engine.buildDisplayGraph();
    platform::VideoRenderer *renderer = videoRendererOf(engine.displayGraph.get());
    ASSERT_NE(renderer, nullptr);
    engine.runDisplayGraph();
    ASSERT_GE(waitForPresentations(renderer, 0, 2).size(), 2u);

    for (const RateCase &c : kCases) {
        SCOPED_TRACE(c.fps);
        const std::uint64_t before = renderer->presentationCount();
        engine.outputFps = c.fps;
        engine.applyOutputFps();
        EXPECT_EQ(graphState(engine.displayGraph.get()), State_Running);

        // The run started by applyOutputFps begins again at time 0; what the old run showed
        // after `before` was read only comes before it.
        constexpr std::size_t kShown = 3;
        std::vector<Presentation> shown = waitForPresentations(renderer, before, kShown + 1);
        std::uint64_t restart = before + shown.size();
        for (std::size_t i = shown.size(); i-- > 0;) {
            if (shown[i].sampleStart == 0) {
                restart = before + i;
                break;
            }
        }
        shown = waitForPresentations(renderer, restart, kShown);
        ASSERT_GE(shown.size(), kShown) << "no new run after applyOutputFps";
        for (std::size_t k = 0; k < kShown; ++k) {
            const Presentation &p = shown[k];
            EXPECT_EQ(p.sampleStart, static_cast<REFERENCE_TIME>(k) * c.durationHns) << "sample " << k;
            EXPECT_GE(p.shownAt, p.sampleStart) << "sample " << k;
        }
    }
}

TEST_F(DisplayGraphTest, PlacesTheVideoWindowLetterboxedOrAtFrameSize)
{
    struct PlacementCase {
        const char *what;
        int frameWidth, frameHeight;
        int hostWidth, hostHeight;
        bool playback;         // fitPlaybackVideo instead of fitVideoWindow
        bool playingSequences; // for fitPlaybackVideo
        QRect expected;
    };
    const PlacementCase kCases[] = {
        {"landscape", 320, 240, 400, 400, false, false, QRect(0, 50, 400, 300)},
        {"portrait", 240, 320, 400, 400, false, false, QRect(50, 0, 300, 400)},
        {"square", 300, 300, 400, 400, false, false, QRect(0, 0, 400, 400)},
        {"playback idle", 320, 240, 400, 400, true, false, QRect(0, 50, 400, 300)},
        {"playback replaying", 320, 240, 500, 500, true, true, QRect(0, 0, 320, 240)},
    };
    for (const PlacementCase &c : kCases) {
        SCOPED_TRACE(c.what);
        engine.frameWidth = c.frameWidth;
        engine.frameHeight = c.frameHeight;
        engine.buildDisplayGraph();
        platform::VideoRenderer *renderer = videoRendererOf(engine.displayGraph.get());
        ASSERT_NE(renderer, nullptr);
        HostWindow host(c.hostWidth, c.hostHeight);
        const PicturePlacement previous{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
        engine.placement = previous;
        engine.playingSequences = c.playingSequences;
        if (c.playback)
            engine.fitPlaybackVideo(host.handle);
        else
            engine.fitVideoWindow(host.handle);
        engine.playingSequences = false;

        QWidget *video = renderer->videoWidget();
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->parentWidget(), &host.widget);
        EXPECT_EQ(video->geometry(), c.expected);
        EXPECT_TRUE(video->isVisible());
        if (c.playingSequences) {
            // The frame-size placement is for the playback window only and is not recorded.
            EXPECT_FLOAT_EQ(engine.placement.left, previous.left);
            EXPECT_FLOAT_EQ(engine.placement.width, previous.width);
        } else {
            EXPECT_FLOAT_EQ(engine.placement.frameWidth, static_cast<float>(c.frameWidth));
            EXPECT_FLOAT_EQ(engine.placement.frameHeight, static_cast<float>(c.frameHeight));
            EXPECT_EQ(QRect(static_cast<int>(engine.placement.left), static_cast<int>(engine.placement.top),
                            static_cast<int>(engine.placement.width),
                            static_cast<int>(engine.placement.height)),
                      c.expected);
        }
        // The video window is taken away from the host before the host goes.
        engine.releaseDisplayGraph();
    }
}

TEST_F(DisplayGraphTest, ShowDisplayVideoMakesAHiddenVideoWindowVisible)
{
    engine.showDisplayVideo(); // no graph: nothing to show, and nothing breaks
    engine.buildDisplayGraph();
    platform::VideoRenderer *renderer = videoRendererOf(engine.displayGraph.get());
    ASSERT_NE(renderer, nullptr);
    HostWindow host(400, 400);
    engine.fitVideoWindow(host.handle);
    ASSERT_EQ(renderer->put_Visible(OAFALSE), S_OK);
    ASSERT_FALSE(renderer->videoWidget()->isVisible());
    engine.showDisplayVideo();
    LONG visible = OAFALSE;
    EXPECT_EQ(renderer->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OATRUE);
    EXPECT_TRUE(renderer->videoWidget()->isVisible());
}

TEST_F(DisplayGraphTest, ReleaseIsSafeWithNothingBuiltAndForgetsEverything)
{
    engine.releaseDisplayGraph();
    engine.stopDisplayGraph();
    engine.runDisplayGraph();
    engine.buildDisplayGraph();
    engine.runDisplayGraph();
    engine.releaseDisplayGraph();
    EXPECT_EQ(engine.displayGraph, nullptr);
    EXPECT_EQ(engine.displayAudioPin, nullptr);
    EXPECT_EQ(engine.displayFrameSource, nullptr);
    EXPECT_EQ(engine.displayAudioSource, nullptr);
}

} // namespace

// The main of render_graph_tests (this file and compression_graph_build_test.cpp): the widgets
// of the video window and the message boxes need a QApplication.
namespace {

int runTests(int argc, char **argv)
{
    // Listing the tests at build time runs without the tests' environment and with no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tvr_test::PrivateRuntimeDirs runtimeDirs;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }
