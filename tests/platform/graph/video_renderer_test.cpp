// Tests of the default video renderer: the types it takes, pacing on the graph clock, late
// samples, release of a waiting Receive, completion, and the picture in its window.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "platform/com/class_registry.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/memory_allocator.h"
#include "platform/graph/reference_clock.h"
#include "platform/graph/video_renderer.h"
#include "platform/kernel/process_exit.h"
#include "platform/window/window_registry.h"
#include "test_kit.h"

namespace {

using platform::VideoRenderer;
using test_kit::EventGraph;
using test_kit::ManualClock;
using test_kit::PushSource;
using test_kit::StreamingSource;

constexpr REFERENCE_TIME kFrame15 = 10'000'000 / 15;
constexpr auto kHangBound = std::chrono::seconds(2);

// A video type of `width` x `height` with `bits` per pixel; a negative height is top-down.
std::unique_ptr<platform::OwnedMediaType> pictureType(int width, int height, int bits = 32,
                                                      GUID subtype = MEDIASUBTYPE_RGB32)
{
    AM_MEDIA_TYPE mt{};
    CopyMediaType(&mt, &test_kit::rgb32Type(width, std::abs(height))->get());
    mt.subtype = subtype;
    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(mt.pbFormat);
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biBitCount = static_cast<WORD>(bits);
    std::unique_ptr<platform::OwnedMediaType> type = test_kit::copyOf(mt);
    FreeMediaType(mt);
    return type;
}

// Source and renderer connected; stopped and disconnected on destruction so that a failed
// assertion leaves no connection cycle behind.
struct Rig {
    ComPtr<VideoRenderer> renderer = VideoRenderer::create();
    ComPtr<PushSource> source;

    explicit Rig(const AM_MEDIA_TYPE &type)
        : source(PushSource::create(type, static_cast<LONG>(type.lSampleSize)))
    {}
    // A picture stamped [start, start + 1); untimed when start < 0.
    HRESULT send(const std::vector<BYTE> &bytes, REFERENCE_TIME start)
    {
        return start < 0 ? source->pin->sendUntimed(bytes) : source->pin->send(bytes, start, start + 1);
    }
    HRESULT connect() { return source->pin->Connect(renderer->inputPin(), nullptr); }
    HRESULT run(REFERENCE_TIME start = 0)
    {
        HRESULT hr = renderer->Run(start);
        return FAILED(hr) ? hr : source->Run(start);
    }
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;
    ~Rig()
    {
        source->Stop();
        renderer->Stop();
        source->pin->Disconnect();
        renderer->inputPin()->Disconnect();
        renderer->JoinFilterGraph(nullptr, nullptr);
    }
};

// Four pixels, given top-down as B, G, R, X bytes, stored the way the type's height says.
std::vector<BYTE> twoByTwo(bool bottomUp)
{
    const BYTE red[4] = {0, 0, 255, 0}, green[4] = {0, 255, 0, 0}, blue[4] = {255, 0, 0, 0},
               white[4] = {255, 255, 255, 0};
    std::vector<BYTE> top(red, red + 4), bottom(blue, blue + 4);
    top.insert(top.end(), green, green + 4);
    bottom.insert(bottom.end(), white, white + 4);
    std::vector<BYTE> out = bottomUp ? bottom : top;
    const std::vector<BYTE> &second = bottomUp ? top : bottom;
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

class VideoRendererTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(platform::liveLayerObjects(), 0) << "kit objects leaked";
        EXPECT_EQ(platform::liveMemoryAllocators(), 0) << "allocators leaked";
        EXPECT_EQ(test_kit::liveDoubles(), 0) << "test doubles leaked";
        EXPECT_EQ(platform::liveSystemClocks(), 0) << "clocks leaked";
    }
};

TEST_F(VideoRendererTest, TakesOnly32BitRgbInEitherRowOrder)
{
    struct Case {
        const char *what;
        int height, bits;
        GUID subtype;
        bool accepted;
    };
    const Case cases[] = {
        {"bottom-up RGB32", 4, 32, MEDIASUBTYPE_RGB32, true},
        {"top-down RGB32", -4, 32, MEDIASUBTYPE_RGB32, true},
        {"RGB24", 4, 24, MEDIASUBTYPE_RGB24, false},
        {"RGB32 subtype with 24-bit pixels", 4, 24, MEDIASUBTYPE_RGB32, false},
        {"RGB565", 4, 16, MEDIASUBTYPE_RGB565, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto type = pictureType(8, c.height, c.bits, c.subtype);
        Rig rig(type->get());
        EXPECT_EQ(rig.renderer->inputPin()->QueryAccept(&type->get()), c.accepted ? S_OK : S_FALSE);
        EXPECT_EQ(rig.connect(), c.accepted ? S_OK : VFW_E_NO_ACCEPTABLE_TYPES);
    }
    const auto audio = test_kit::pcmType(44100);
    const auto withFormat = pictureType(8, 4);
    AM_MEDIA_TYPE bare = withFormat->get(); // no format block
    bare.cbFormat = 0;
    bare.pbFormat = nullptr;
    ComPtr<VideoRenderer> renderer = VideoRenderer::create();
    EXPECT_EQ(renderer->inputPin()->QueryAccept(&audio->get()), S_FALSE);
    EXPECT_EQ(renderer->inputPin()->QueryAccept(&bare), S_FALSE);
}

TEST_F(VideoRendererTest, IsMadeByClassAndOffersItsWindow)
{
    void *raw = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IVideoWindow, &raw),
              S_OK);
    ComPtr<IVideoWindow> window;
    window.attach(static_cast<IVideoWindow *>(raw));
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(window.queryInterface(IID_IBaseFilter, filter), S_OK);
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_VideoRenderer);
    ComPtr<IPin> in;
    EXPECT_EQ(filter->FindPin(u"In", in.put()), S_OK);
    ComPtr<IMemInputPin> mem;
    ASSERT_EQ(in.queryInterface(IID_IMemInputPin, mem), S_OK);
    EXPECT_EQ(mem->ReceiveCanBlock(), S_OK);
}

// The graph manager renders a video pin into this renderer by itself, and its video window is
// then reached through the graph.
TEST_F(VideoRendererTest, GraphRenderOfAVideoPinAddsThisRenderer)
{
    ComPtr<StreamingSource> source =
        StreamingSource::create({{u"Out", &test_kit::rgb32Type(8, 4)->get(), 64, {}}});
    void *raw = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &raw),
              S_OK);
    ComPtr<IGraphBuilder> graph;
    graph.attach(static_cast<IGraphBuilder *>(raw));
    ASSERT_EQ(graph->AddFilter(source->asFilter(), u"Frame Source"), S_OK);
    ASSERT_EQ(graph->Render(source->pin()), S_OK);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(graph->FindFilterByName(u"Video Renderer", renderer.put()), S_OK);
    CLSID clsid{};
    EXPECT_EQ(renderer->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_VideoRenderer);
    ComPtr<IVideoWindow> window;
    EXPECT_EQ(graph.queryInterface(IID_IVideoWindow, window), S_OK);
    window.reset();
    renderer.reset();
    graph.reset();
}

// A streaming source at 15 frames a second on the system clock: every sample is shown
// no earlier than its own time after the run started, and completion follows the last one.
TEST_F(VideoRendererTest, PresentsEachSampleNoEarlierThanItsTimeOnTheClock)
{
    constexpr int kSamples = 8;
    const auto frameType = test_kit::rgb32Type(8, 4);
    auto fill = [](IMediaSample *sample, int index) {
        if (index == kSamples)
            return S_FALSE;
        REFERENCE_TIME s = index * kFrame15, e = s + kFrame15;
        sample->SetTime(&s, &e);
        return S_OK;
    };
    ComPtr<StreamingSource> source = StreamingSource::create({{u"Out", &frameType->get(), 8 * 4 * 4, fill}});
    ComPtr<VideoRenderer> renderer = VideoRenderer::create();
    ComPtr<EventGraph> graph = EventGraph::create();
    ComPtr<IReferenceClock> clock;
    {
        void *raw = nullptr;
        ASSERT_EQ(platform::createSystemClock(IID_IReferenceClock, &raw), S_OK);
        clock.attach(static_cast<IReferenceClock *>(raw));
    }
    ASSERT_EQ(renderer->JoinFilterGraph(graph.get(), u"Video Renderer"), S_OK);
    ASSERT_EQ(renderer->SetSyncSource(clock.get()), S_OK);
    ASSERT_EQ(source->SetSyncSource(clock.get()), S_OK);
    ASSERT_EQ(source->pin()->Connect(renderer->inputPin(), nullptr), S_OK);

    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    const REFERENCE_TIME start = now + 100'000;
    ASSERT_EQ(renderer->Run(start), S_OK);
    ASSERT_EQ(source->Run(start), S_OK);
    ASSERT_TRUE(graph->waitForEvents(1));
    // What the renderer recorded is checked against the clock, not against the test's wall.
    const std::vector<platform::Presentation> shown = renderer->presentations();
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kSamples));
    for (int k = 0; k < kSamples; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(shown[k].sampleStart, k * kFrame15);
        EXPECT_GE(shown[k].shownAt, k * kFrame15);
    }
    const std::vector<test_kit::RecordedEvent> events = graph->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EC_COMPLETE);
    EXPECT_EQ(events[0].param1, S_OK);
    EXPECT_EQ(events[0].param2, reinterpret_cast<LONG_PTR>(renderer->asFilter()));

    source->Stop();
    renderer->Stop();
    source->pin()->Disconnect();
    renderer->inputPin()->Disconnect();
    renderer->JoinFilterGraph(nullptr, nullptr);
    renderer->SetSyncSource(nullptr);
    source->SetSyncSource(nullptr);
}

// A clock that never moves on its own: a sample due later would wait for ever, so a Receive
// that returns shows what was not waited for.
TEST_F(VideoRendererTest, ShowsLateAndUntimedSamplesAtOnce)
{
    const auto type = pictureType(2, 2);
    Rig rig(type->get());
    ComPtr<ManualClock> clock = ManualClock::create();
    clock->now = 50 * kFrame15;
    ASSERT_EQ(rig.renderer->SetSyncSource(clock.get()), S_OK);
    ASSERT_EQ(rig.connect(), S_OK);
    ASSERT_EQ(rig.run(0), S_OK);
    auto sent = std::async(std::launch::async, [&] {
        const HRESULT late = rig.send(twoByTwo(false), 3 * kFrame15);
        const HRESULT untimed = rig.send(twoByTwo(false), -1);
        return std::make_pair(late, untimed);
    });
    ASSERT_EQ(sent.wait_for(kHangBound), std::future_status::ready) << "a late sample was waited for";
    EXPECT_EQ(sent.get(), std::make_pair(S_OK, S_OK));
    const std::vector<platform::Presentation> shown = rig.renderer->presentations();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].late);
    EXPECT_EQ(shown[0].shownAt, 50 * kFrame15);
    EXPECT_FALSE(shown[1].late);
    rig.renderer->SetSyncSource(nullptr);
}

// Stop and BeginFlush release a Receive that waits for its time or for Run, without showing.
TEST_F(VideoRendererTest, StopAndFlushReleaseAWaitingReceive)
{
    enum class Release { Stop, Flush };
    struct Case {
        const char *what;
        bool running;
        Release how;
    };
    const Case cases[] = {
        {"running, stopped", true, Release::Stop},
        {"running, flushed", true, Release::Flush},
        {"paused, stopped", false, Release::Stop},
        {"paused, flushed", false, Release::Flush},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto type = pictureType(2, 2);
        Rig rig(type->get());
        ComPtr<ManualClock> clock = ManualClock::create();
        ASSERT_EQ(rig.renderer->SetSyncSource(clock.get()), S_OK);
        ASSERT_EQ(rig.connect(), S_OK);
        ASSERT_EQ(rig.source->Pause(), S_OK);
        ASSERT_EQ(c.running ? rig.renderer->Run(0) : rig.renderer->Pause(), S_OK);
        std::atomic<bool> entered{false};
        auto sent = std::async(std::launch::async, [&] {
            entered = true;
            return rig.send(twoByTwo(false), 150 * kFrame15);
        });
        while (!entered)
            std::this_thread::yield();
        // Not a timing condition: it only makes it likely that Receive is already waiting,
        // which the S_FALSE below confirms (a Receive that came after would see the stop).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_NE(sent.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        if (c.how == Release::Stop)
            EXPECT_EQ(rig.renderer->Stop(), S_OK);
        else
            EXPECT_EQ(rig.renderer->inputPin()->BeginFlush(), S_OK);
        ASSERT_EQ(sent.wait_for(kHangBound), std::future_status::ready) << "Receive was not released";
        EXPECT_EQ(sent.get(), S_FALSE);
        EXPECT_TRUE(rig.renderer->presentations().empty());
        EXPECT_TRUE(rig.renderer->lastPicture().isNull());
        if (c.how == Release::Flush) {
            rig.renderer->inputPin()->EndFlush();
            // After the flush a sample due now is shown again.
            EXPECT_EQ(rig.renderer->Run(0), S_OK);
            EXPECT_EQ(rig.send(twoByTwo(false), 0), S_OK);
            EXPECT_EQ(rig.renderer->presentations().size(), 1u);
        }
        rig.renderer->SetSyncSource(nullptr);
    }
}

// However long the graph plays, the renderer counts every picture but keeps only the last ones,
// and a read from any picture number gives the pictures after it that are still kept.
TEST_F(VideoRendererTest, CountsEveryPictureAndKeepsOnlyTheLastOnes)
{
    constexpr std::uint64_t kKept = platform::RendererFilter::kKeptSamples;
    constexpr std::uint64_t kSent = 3 * kKept + 5;
    const auto type = pictureType(2, 2);
    Rig rig(type->get());
    ASSERT_EQ(rig.connect(), S_OK);
    ASSERT_EQ(rig.run(0), S_OK); // no clock: each picture is shown at once
    for (std::uint64_t k = 0; k < kSent; ++k)
        ASSERT_EQ(rig.send(twoByTwo(false), static_cast<REFERENCE_TIME>(k) * kFrame15), S_OK) << k;
    EXPECT_EQ(rig.renderer->presentationCount(), kSent);

    struct Case {
        std::uint64_t from;
        std::uint64_t firstPicture;
        std::size_t pictures;
    };
    const Case cases[] = {
        {0, kSent - kKept, kKept}, // the oldest are gone
        {kSent - kKept, kSent - kKept, kKept},
        {kSent - 10, kSent - 10, 10},
        {kSent, kSent, 0},
        {kSent + 7, kSent, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        const std::vector<platform::Presentation> shown = rig.renderer->presentations(c.from);
        ASSERT_EQ(shown.size(), c.pictures);
        for (std::size_t i = 0; i < shown.size(); ++i)
            ASSERT_EQ(shown[i].sampleStart, static_cast<REFERENCE_TIME>(c.firstPicture + i) * kFrame15) << i;
    }
}

TEST_F(VideoRendererTest, CompletionWaitsForRunAndIsForgottenByStop)
{
    const auto type = pictureType(2, 2);
    Rig rig(type->get());
    ComPtr<EventGraph> graph = EventGraph::create();
    ASSERT_EQ(rig.renderer->JoinFilterGraph(graph.get(), u"Video Renderer"), S_OK);
    ASSERT_EQ(rig.connect(), S_OK);
    ASSERT_EQ(rig.renderer->Pause(), S_OK);
    EXPECT_EQ(rig.renderer->inputPin()->EndOfStream(), S_OK);
    EXPECT_TRUE(graph->events().empty());
    ASSERT_EQ(rig.renderer->Run(0), S_OK);
    ASSERT_EQ(graph->events().size(), 1u);
    EXPECT_EQ(graph->events()[0].code, EC_COMPLETE);

    ASSERT_EQ(rig.renderer->Stop(), S_OK);
    ASSERT_EQ(rig.renderer->Pause(), S_OK);
    EXPECT_EQ(rig.renderer->inputPin()->EndOfStream(), S_OK);
    ASSERT_EQ(rig.renderer->Stop(), S_OK);
    ASSERT_EQ(rig.renderer->Run(0), S_OK);
    EXPECT_EQ(graph->events().size(), 1u) << "a stop must forget a pending completion";
}

// The window placed into a host by IVideoWindow shows the last picture scaled to its
// rectangle, the right way up whichever row order the type has; black before the first.
TEST_F(VideoRendererTest, WindowShowsThePictureScaledAndUpright)
{
    for (const bool bottomUp : {true, false}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        QWidget host;
        host.resize(100, 60);
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, QColor(200, 200, 0));
        host.setPalette(palette);
        const HWND hostHandle =
            platform::registerWindow(&host, [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });

        const auto type = pictureType(2, bottomUp ? 2 : -2);
        Rig rig(type->get());
        IVideoWindow *window = rig.renderer.get();
        ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(hostHandle)), S_OK);
        ASSERT_EQ(window->put_WindowStyle(WS_CHILD), S_OK);
        ASSERT_EQ(window->SetWindowPosition(10, 5, 40, 20), S_OK);
        ASSERT_EQ(window->put_Visible(OATRUE), S_OK);
        host.show();
        QApplication::processEvents();

        QWidget *video = rig.renderer->videoWidget();
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->parentWidget(), &host);
        EXPECT_EQ(video->geometry(), QRect(10, 5, 40, 20));
        LONG l = 0, t = 0, w = 0, h = 0, style = 0, visible = 0;
        window->GetWindowPosition(&l, &t, &w, &h);
        EXPECT_EQ(QRect(l, t, w, h), QRect(10, 5, 40, 20));
        window->get_WindowStyle(&style);
        EXPECT_EQ(style, WS_CHILD);
        window->get_Visible(&visible);
        EXPECT_EQ(visible, OATRUE);

        QImage before = host.grab().toImage();
        EXPECT_EQ(before.pixelColor(30, 15), QColor(Qt::black));
        EXPECT_EQ(before.pixelColor(5, 2), QColor(200, 200, 0));

        ASSERT_EQ(rig.connect(), S_OK);
        ASSERT_EQ(rig.run(0), S_OK);
        ASSERT_EQ(rig.send(twoByTwo(bottomUp), -1), S_OK);
        QApplication::processEvents();
        const QImage shot = host.grab().toImage();
        EXPECT_EQ(shot.pixelColor(15, 8), QColor(255, 0, 0));      // top left of the rectangle
        EXPECT_EQ(shot.pixelColor(45, 8), QColor(0, 255, 0));      // top right
        EXPECT_EQ(shot.pixelColor(15, 21), QColor(0, 0, 255));     // bottom left
        EXPECT_EQ(shot.pixelColor(45, 21), QColor(255, 255, 255)); // bottom right
        EXPECT_EQ(shot.pixelColor(5, 2), QColor(200, 200, 0));     // the host around it
        EXPECT_EQ(shot.pixelColor(55, 12), QColor(200, 200, 0));

        ASSERT_EQ(window->put_Visible(OAFALSE), S_OK);
        EXPECT_FALSE(video->isVisible());
        EXPECT_EQ(host.grab().toImage().pixelColor(30, 15), QColor(200, 200, 0));
        platform::unregisterWindow(hostHandle);
    }
}

TEST_F(VideoRendererTest, WindowCallsAreRefusedOffTheUserInterfaceThread)
{
    ComPtr<VideoRenderer> renderer = VideoRenderer::create();
    auto result = std::async(std::launch::async, [&] { return renderer->put_Visible(OATRUE); });
    EXPECT_EQ(result.get(), E_UNEXPECTED);
    EXPECT_EQ(renderer->videoWidget(), nullptr);
    EXPECT_EQ(renderer->put_Owner(12345), E_INVALIDARG); // no such window
}

int runTests(int argc, char **argv)
{
    // Qt writes into the runtime and configuration folders: private ones for this run.
    std::string base = "/tmp/tvr-renderer-test-XXXXXX";
    if (const char *tmp = std::getenv("TMPDIR"); tmp && *tmp)
        base = std::string(tmp) + "/tvr-renderer-test-XXXXXX";
    if (char *made = mkdtemp(base.data())) {
        setenv("XDG_RUNTIME_DIR", made, 0);
        setenv("XDG_CONFIG_HOME", made, 0);
    }
    // Listing the tests at build time runs without the test's environment, and with no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }
