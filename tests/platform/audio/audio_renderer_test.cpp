// Tests of the default audio renderer under the test run's PulseAudio: the types it takes, being
// made by class and by the graph's Render, pacing on the graph clock with the tone reaching the
// null sink, release of a waiting Receive, and completion.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "platform/audio/audio_renderer.h"
#include "platform/com/class_registry.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/memory_allocator.h"
#include "platform/graph/reference_clock.h"
#include "test_filters.h"
#include "tone_source.h"

namespace {

using audio_test::kSampleHns;
using audio_test::ToneSource;
using filters_test::TestClock;
using filters_test::TestGraph;
using platform::AudioRenderer;

constexpr auto kHangBound = std::chrono::seconds(5);

// Source and renderer connected; stopped and disconnected on destruction so that a failed
// assertion leaves no connection cycle behind.
struct Rig {
    ComPtr<AudioRenderer> renderer = AudioRenderer::create();
    ComPtr<ToneSource> source;

    explicit Rig(const AM_MEDIA_TYPE &type) { source.attach(new ToneSource(type)); }
    HRESULT connect() { return source->pin->Connect(renderer->inputPin(), nullptr); }
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;
    ~Rig()
    {
        source->Stop();
        renderer->Stop();
        source->pin->Disconnect();
        renderer->inputPin()->Disconnect();
        renderer->JoinFilterGraph(nullptr, nullptr);
        renderer->SetSyncSource(nullptr);
        source->SetSyncSource(nullptr);
    }
};

// The loudest 16-bit value in a raw recording.
int peak(const QByteArray &raw)
{
    int loudest = 0;
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
        int16_t v = 0;
        std::memcpy(&v, raw.constData() + i, 2);
        loudest = std::max(loudest, std::abs(static_cast<int>(v)));
    }
    return loudest;
}

class AudioRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the test run's sound server these tests would prove nothing about the sink.
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr)
            << "PULSE_SERVER is not set: run the tests through scripts/test, which starts PulseAudio";
    }
    void TearDown() override
    {
        EXPECT_EQ(platform::liveLayerObjects(), 0) << "kit objects leaked";
        EXPECT_EQ(platform::liveMemoryAllocators(), 0) << "allocators leaked";
        EXPECT_EQ(filters_test::liveDoubles(), 0) << "test doubles leaked";
        EXPECT_EQ(platform::liveSystemClocks(), 0) << "clocks leaked";
    }
};

TEST_F(AudioRendererTest, TakesOnly16BitPcm)
{
    struct Case {
        const char *what;
        WORD bits, channels;
        DWORD rate;
        bool accepted;
    };
    const Case cases[] = {
        {"16-bit stereo", 16, 2, 44100, true},
        {"16-bit mono at 8 kHz", 16, 1, 8000, true},
        {"8-bit", 8, 2, 44100, false},
        {"24-bit", 24, 2, 44100, false},
        {"no channels", 16, 0, 44100, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        filters::MediaTypeValue type = audio_test::pcmType(c.bits, c.channels, c.rate);
        Rig rig(type.get());
        EXPECT_EQ(rig.renderer->inputPin()->QueryAccept(&type.get()), c.accepted ? S_OK : S_FALSE);
        EXPECT_EQ(rig.connect(), c.accepted ? S_OK : VFW_E_NO_ACCEPTABLE_TYPES);
    }
    filters::MediaTypeValue video = filters_test::videoType(8, 4);
    filters::MediaTypeValue bare = audio_test::pcmType();
    bare.free(); // no format block
    ComPtr<AudioRenderer> renderer = AudioRenderer::create();
    EXPECT_EQ(renderer->inputPin()->QueryAccept(&video.get()), S_FALSE);
    EXPECT_EQ(renderer->inputPin()->QueryAccept(&bare.get()), S_FALSE);
}

TEST_F(AudioRendererTest, IsMadeByClassWithABlockingInput)
{
    void *raw = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &raw), S_OK);
    ComPtr<IBaseFilter> filter;
    filter.attach(static_cast<IBaseFilter *>(raw));
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_DSoundRender);
    ComPtr<IPin> in;
    ASSERT_EQ(filter->FindPin(u"In", in.put()), S_OK);
    ComPtr<IMemInputPin> mem;
    ASSERT_EQ(in.queryInterface(IID_IMemInputPin, mem), S_OK);
    EXPECT_EQ(mem->ReceiveCanBlock(), S_OK);
}

TEST_F(AudioRendererTest, GraphRenderOfAnAudioPinAddsThisRenderer)
{
    filters::MediaTypeValue type = audio_test::pcmType();
    ComPtr<ToneSource> source;
    source.attach(new ToneSource(type.get()));
    void *raw = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &raw), S_OK);
    ComPtr<IGraphBuilder> graph;
    graph.attach(static_cast<IGraphBuilder *>(raw));
    ASSERT_EQ(graph->AddFilter(source->asFilter(), u"Tone"), S_OK);
    ASSERT_EQ(graph->Render(source->pin), S_OK);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(graph->FindFilterByName(u"Audio Renderer", renderer.put()), S_OK);
    CLSID clsid{};
    EXPECT_EQ(renderer->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_DSoundRender);
    ComPtr<IPin> connected;
    EXPECT_EQ(source->pin->ConnectedTo(connected.put()), S_OK);
    connected.reset();
    renderer.reset();
    graph.reset();
}

// A second of tone on the system clock while "outmon" records the null sink: every sample is
// consumed no earlier than its time, completion follows the last, and the sink hears the tone.
TEST_F(AudioRendererTest, PlaysEachSampleNoEarlierThanItsTimeIntoTheDefaultSink)
{
    constexpr int kSamples = 10;
    const QString recording =
        QDir::temp().filePath(QStringLiteral("tvr-audio-renderer-%1.raw").arg(QCoreApplication::applicationPid()));
    QFile::remove(recording);
    QProcess parec;
    parec.start(QStringLiteral("parec"), {QStringLiteral("--device=outmon"), QStringLiteral("--raw"),
                                          QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                                          QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20"), recording});
    ASSERT_TRUE(parec.waitForStarted(5000)) << "parec did not start: " << parec.errorString().toStdString();
    // The monitor delivers silence from the start, so a growing file means the recording runs.
    for (int i = 0; i < 500 && QFileInfo(recording).size() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(QFileInfo(recording).size(), 0) << "parec records nothing from outmon";

    filters::MediaTypeValue type = audio_test::pcmType();
    Rig rig(type.get());
    ComPtr<TestGraph> graph = platform::makeComObject<TestGraph>();
    ComPtr<IReferenceClock> clock;
    {
        void *raw = nullptr;
        ASSERT_EQ(platform::createSystemClock(IID_IReferenceClock, &raw), S_OK);
        clock.attach(static_cast<IReferenceClock *>(raw));
    }
    ASSERT_EQ(rig.renderer->JoinFilterGraph(graph.get(), u"Audio Renderer"), S_OK);
    ASSERT_EQ(rig.renderer->SetSyncSource(clock.get()), S_OK);
    ASSERT_EQ(rig.source->SetSyncSource(clock.get()), S_OK);
    ASSERT_EQ(rig.connect(), S_OK);
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    const REFERENCE_TIME start = now + 1'000'000;
    ASSERT_EQ(rig.renderer->Run(start), S_OK);
    ASSERT_EQ(rig.source->Run(start), S_OK);
    auto sent = std::async(std::launch::async, [&] {
        for (int k = 0; k < kSamples; ++k) {
            const HRESULT hr = rig.source->pin->send(audio_test::tone(k * 4410L), k * kSampleHns);
            if (hr != S_OK)
                return hr;
        }
        return rig.source->pin->deliverEndOfStream();
    });
    ASSERT_TRUE(graph->waitForEvents(1));
    EXPECT_EQ(sent.get(), S_OK);
    const std::vector<platform::AudioConsumption> consumed = rig.renderer->consumed();
    ASSERT_EQ(consumed.size(), static_cast<std::size_t>(kSamples));
    for (int k = 0; k < kSamples; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(consumed[k].sampleStart, k * kSampleHns);
        EXPECT_GE(consumed[k].consumedAt, k * kSampleHns);
    }
    const std::vector<filters_test::RecordedEvent> events = graph->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EC_COMPLETE);
    EXPECT_EQ(events[0].param1, S_OK);
    EXPECT_EQ(events[0].param2, reinterpret_cast<LONG_PTR>(rig.renderer->asFilter()));
    EXPECT_TRUE(rig.renderer->hasOutputDevice());

    // The sink plays what it was given behind the clock and takes the last bytes only as its
    // buffer empties: wait (bounded) for all of them to be taken and heard.
    const long long allBytes = static_cast<long long>(kSamples) * audio_test::kSampleBytes;
    int loudest = 0;
    for (int i = 0; i < 100 && (loudest < 2000 || rig.renderer->bytesPlayed() < allBytes); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QFile file(recording);
        if (file.open(QIODevice::ReadOnly))
            loudest = peak(file.readAll());
    }
    parec.terminate();
    parec.waitForFinished(5000);
    QFile::remove(recording);
    EXPECT_EQ(rig.renderer->bytesPlayed(), allBytes);
    EXPECT_GE(loudest, 2000) << "the null sink stayed silent";
}

// Stop and BeginFlush release a Receive that waits for its time or for Run, without consuming.
TEST_F(AudioRendererTest, StopAndFlushReleaseAWaitingReceive)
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
        filters::MediaTypeValue type = audio_test::pcmType();
        Rig rig(type.get());
        ComPtr<TestClock> clock = platform::makeComObject<TestClock>();
        ASSERT_EQ(rig.renderer->SetSyncSource(clock.get()), S_OK);
        ASSERT_EQ(rig.connect(), S_OK);
        ASSERT_EQ(rig.source->Pause(), S_OK);
        ASSERT_EQ(c.running ? rig.renderer->Run(0) : rig.renderer->Pause(), S_OK);
        std::atomic<bool> entered{false};
        auto sent = std::async(std::launch::async, [&] {
            entered = true;
            return rig.source->pin->send(audio_test::tone(0), 150 * kSampleHns);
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
        EXPECT_TRUE(rig.renderer->consumed().empty());
        if (c.how == Release::Flush) {
            rig.renderer->inputPin()->EndFlush();
            // After the flush a sample due now is consumed again, and the sink restarts.
            EXPECT_EQ(rig.renderer->Run(0), S_OK);
            EXPECT_EQ(rig.source->pin->send(audio_test::tone(0), 0), S_OK);
            EXPECT_EQ(rig.renderer->consumed().size(), 1u);
        }
    }
}

TEST_F(AudioRendererTest, CompletionWaitsForRunAndIsForgottenByStop)
{
    filters::MediaTypeValue type = audio_test::pcmType();
    Rig rig(type.get());
    ComPtr<TestGraph> graph = platform::makeComObject<TestGraph>();
    ASSERT_EQ(rig.renderer->JoinFilterGraph(graph.get(), u"Audio Renderer"), S_OK);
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
