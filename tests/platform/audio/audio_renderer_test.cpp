// Tests of the default audio renderer under the test run's PulseAudio: the types it takes, being
// made by class and by the graph's Render, pacing on the graph clock with the tone reaching the
// null sink, release of a waiting Receive, completion, and playing without any sound server.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "filters/media_type_value.h"
#include "platform/audio/audio_renderer.h"
#include "platform/com/class_registry.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/memory_allocator.h"
#include "platform/graph/reference_clock.h"
#include "platform/kernel/process_exit.h"
#include "test_kit.h"

namespace audio_test {

constexpr DWORD kRate = 44100;
constexpr int kChannels = 2;
constexpr REFERENCE_TIME kSampleHns = 1'000'000; // 100 ms a sample
constexpr LONG kSampleBytes = static_cast<LONG>(kRate / 10 * kChannels * 2);

// A PCM type of `bits` per sample, `channels` and `rate`, the way a PCM source describes it.
std::unique_ptr<platform::OwnedMediaType> pcmType(WORD bits = 16, WORD channels = kChannels,
                                                  DWORD rate = kRate)
{
    return test_kit::pcmType(rate, channels, bits);
}

// 100 ms of a 440 Hz sine at a quarter of full scale, both channels, starting at frame `first`.
inline std::vector<BYTE> tone(long first)
{
    std::vector<BYTE> out(static_cast<std::size_t>(kSampleBytes));
    const long frames = kSampleBytes / (kChannels * 2);
    for (long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first + i) / kRate;
        const auto v = static_cast<int16_t>(8192 * std::sin(2 * 3.14159265358979 * 440 * t));
        for (int c = 0; c < kChannels; ++c)
            std::memcpy(&out[static_cast<std::size_t>((i * kChannels + c) * 2)], &v, 2);
    }
    return out;
}

} // namespace audio_test

namespace {

using audio_test::kSampleHns;
using platform::AudioRenderer;
using test_kit::EventGraph;
using test_kit::ManualClock;
using test_kit::PushSource;

constexpr auto kHangBound = std::chrono::seconds(5);

// The environment variable that makes this binary the child of NoDeviceStillConsumesAtTheTimes.
constexpr const char *kChildRole = "TVR_AUDIO_RENDERER_CHILD";

// A process started with posix_spawn. Not QProcess: Qt starts its children with a vfork-style
// clone (CLONE_VM), so the child runs for a moment inside this process's memory, and under
// ThreadSanitizer it leaves the runtime's state of the starting thread marked as "inside an
// uninstrumented library" when it execs. From then on every lock that thread takes is invisible
// to the checker, and a queue handed over under a mutex is reported as a race. glibc's
// posix_spawn child calls nothing the checker intercepts, so it leaves no such mark.
class Child {
public:
    // Starts `argv` (looked up on PATH) with `env` (the current environment when empty), its
    // standard output and error into `logPath` when given. running() tells whether it started.
    Child(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
          const std::string &logPath = {})
    {
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char *> vars;
        for (const std::string &v : env)
            vars.push_back(const_cast<char *>(v.c_str()));
        vars.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!logPath.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(),
                         env.empty() ? environ : vars.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() { terminate(); }

    bool running() const { return pid_ > 0; }

    // The exit status once it ended within `bound`; -1 when it had to be killed.
    int wait(std::chrono::milliseconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    void terminate()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// Source and renderer connected; stopped and disconnected on destruction so that a failed
// assertion leaves no connection cycle behind.
struct Rig {
    ComPtr<AudioRenderer> renderer = AudioRenderer::create();
    ComPtr<PushSource> source;

    explicit Rig(const AM_MEDIA_TYPE &type) : source(PushSource::create(type, audio_test::kSampleBytes)) {}
    HRESULT connect() { return source->pin->Connect(renderer->inputPin(), nullptr); }
    // 100 ms of the tone from frame `first`, stamped [start, start + 100 ms).
    HRESULT sendTone(long first, REFERENCE_TIME start)
    {
        return source->pin->send(audio_test::tone(first), start, start + kSampleHns);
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
        EXPECT_EQ(test_kit::liveDoubles(), 0) << "test doubles leaked";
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
        {"16-bit stereo", 16, 2, 44100, true}, {"16-bit mono at 8 kHz", 16, 1, 8000, true},
        {"8-bit", 8, 2, 44100, false},         {"24-bit", 24, 2, 44100, false},
        {"no channels", 16, 0, 44100, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto type = audio_test::pcmType(c.bits, c.channels, c.rate);
        Rig rig(type->get());
        EXPECT_EQ(rig.renderer->inputPin()->QueryAccept(&type->get()), c.accepted ? S_OK : S_FALSE);
        EXPECT_EQ(rig.connect(), c.accepted ? S_OK : VFW_E_NO_ACCEPTABLE_TYPES);
    }
    const auto video = test_kit::rgb32Type(8, 4);
    const auto withFormat = audio_test::pcmType();
    AM_MEDIA_TYPE bare = withFormat->get(); // no format block
    bare.cbFormat = 0;
    bare.pbFormat = nullptr;
    ComPtr<AudioRenderer> renderer = AudioRenderer::create();
    EXPECT_EQ(renderer->inputPin()->QueryAccept(&video->get()), S_FALSE);
    EXPECT_EQ(renderer->inputPin()->QueryAccept(&bare), S_FALSE);
}

TEST_F(AudioRendererTest, IsMadeByClassWithABlockingInput)
{
    void *raw = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &raw),
              S_OK);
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
    const auto type = audio_test::pcmType();
    ComPtr<PushSource> source = PushSource::create(type->get(), audio_test::kSampleBytes);
    void *raw = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &raw),
              S_OK);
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
    const QString recording = QDir::temp().filePath(
        QStringLiteral("tvr-audio-renderer-%1.raw").arg(QCoreApplication::applicationPid()));
    QFile::remove(recording);
    Child parec({"parec", "--device=outmon", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                 "--latency-msec=20", recording.toStdString()});
    ASSERT_TRUE(parec.running()) << "parec did not start";
    // The monitor delivers silence from the start, so a growing file means the recording runs.
    for (int i = 0; i < 500 && QFileInfo(recording).size() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(QFileInfo(recording).size(), 0) << "parec records nothing from outmon";

    const auto type = audio_test::pcmType();
    Rig rig(type->get());
    ComPtr<EventGraph> graph = EventGraph::create();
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
            const HRESULT hr = rig.sendTone(k * 4410L, k * kSampleHns);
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
    const std::vector<test_kit::RecordedEvent> events = graph->events();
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
        const auto type = audio_test::pcmType();
        Rig rig(type->get());
        ComPtr<ManualClock> clock = ManualClock::create();
        ASSERT_EQ(rig.renderer->SetSyncSource(clock.get()), S_OK);
        ASSERT_EQ(rig.connect(), S_OK);
        ASSERT_EQ(rig.source->Pause(), S_OK);
        ASSERT_EQ(c.running ? rig.renderer->Run(0) : rig.renderer->Pause(), S_OK);
        std::atomic<bool> entered{false};
        auto sent = std::async(std::launch::async, [&] {
            entered = true;
            return rig.sendTone(0, 150 * kSampleHns);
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
            EXPECT_EQ(rig.sendTone(0, 0), S_OK);
            EXPECT_EQ(rig.renderer->consumed().size(), 1u);
        }
    }
}

// The renderer counts every sample it consumed but keeps only the last ones, in order.
TEST_F(AudioRendererTest, CountsEverySampleAndKeepsOnlyTheLastOnes)
{
    constexpr std::uint64_t kKept = platform::RendererFilter::kKeptSamples;
    constexpr std::uint64_t kSent = kKept + 40;
    const auto type = audio_test::pcmType();
    Rig rig(type->get());
    ASSERT_EQ(rig.connect(), S_OK);
    ASSERT_EQ(rig.source->Pause(), S_OK);
    ASSERT_EQ(rig.renderer->Run(0), S_OK); // no clock: each sample is consumed at once
    for (std::uint64_t k = 0; k < kSent; ++k)
        ASSERT_EQ(rig.sendTone(0, static_cast<REFERENCE_TIME>(k) * kSampleHns), S_OK) << k;
    EXPECT_EQ(rig.renderer->consumedCount(), kSent);
    const std::vector<platform::AudioConsumption> consumed = rig.renderer->consumed();
    ASSERT_EQ(consumed.size(), kKept);
    for (std::size_t i = 0; i < consumed.size(); ++i)
        ASSERT_EQ(consumed[i].sampleStart, static_cast<REFERENCE_TIME>(kSent - kKept + i) * kSampleHns) << i;
    EXPECT_EQ(rig.renderer->consumed(kSent - 1).size(), 1u);
}

TEST_F(AudioRendererTest, CompletionWaitsForRunAndIsForgottenByStop)
{
    const auto type = audio_test::pcmType();
    Rig rig(type->get());
    ComPtr<EventGraph> graph = EventGraph::create();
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

// The child's part (run only by the test below, which selects it by name and environment): a
// second of tone on the system clock with no sound server at all. Every sample is still
// consumed no earlier than its time, completion follows the last, nothing reaches a device,
// and Stop releases a Receive that waits for a time far ahead.
TEST_F(AudioRendererTest, DISABLED_NoDeviceChild)
{
    ASSERT_NE(std::getenv(kChildRole), nullptr) << "run only as the child of NoDeviceStillConsumesAtTheTimes";
    constexpr int kSamples = 10;
    const auto type = audio_test::pcmType();
    Rig rig(type->get());
    ComPtr<EventGraph> graph = EventGraph::create();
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
    ASSERT_EQ(rig.renderer->Run(now + 500'000), S_OK);
    ASSERT_EQ(rig.source->Run(now + 500'000), S_OK);
    auto sent = std::async(std::launch::async, [&] {
        for (int k = 0; k < kSamples; ++k) {
            const HRESULT hr = rig.sendTone(k * 4410L, k * kSampleHns);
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
    ASSERT_EQ(graph->events().size(), 1u);
    EXPECT_EQ(graph->events()[0].code, EC_COMPLETE);
    EXPECT_FALSE(rig.renderer->hasOutputDevice());
    EXPECT_EQ(rig.renderer->bytesPlayed(), 0);

    // A sample a minute ahead keeps Receive waiting until Stop.
    auto waiting = std::async(std::launch::async, [&] { return rig.sendTone(0, 600 * 10'000'000LL); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.renderer->Stop(), S_OK);
    ASSERT_EQ(waiting.wait_for(kHangBound), std::future_status::ready) << "Stop did not release Receive";
    EXPECT_EQ(waiting.get(), S_FALSE);
    EXPECT_EQ(rig.source->Stop(), S_OK);
}

// Qt reaches the sound server once per process, so the run without one is a child process of
// its own: this binary again, with PULSE_SERVER at a socket that does not exist.
TEST_F(AudioRendererTest, NoDeviceStillConsumesAtTheTimes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    {
        QFile config(dir.filePath(QStringLiteral("client.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("autospawn = no\n"); // no daemon may be started on the child's behalf
    }
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string var = *e;
        if (var.rfind("PULSE_", 0) != 0 && var.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
            var.rfind(kChildRole, 0) != 0)
            env.push_back(var);
    }
    env.push_back("PULSE_SERVER=unix:" + base + "/no-such-socket");
    env.push_back("PULSE_CLIENTCONFIG=" + base + "/client.conf");
    env.push_back("XDG_RUNTIME_DIR=" + base);
    env.push_back(std::string(kChildRole) + "=1");
    const std::string log = base + "/child.log";
    Child child({QCoreApplication::applicationFilePath().toStdString(),
                 "--gtest_filter=AudioRendererTest.DISABLED_NoDeviceChild",
                 "--gtest_also_run_disabled_tests"},
                env, log);
    ASSERT_TRUE(child.running());
    const int status = child.wait(std::chrono::seconds(60));
    QFile output(QString::fromStdString(log));
    const std::string said =
        output.open(QIODevice::ReadOnly) ? output.readAll().toStdString() : std::string();
    ASSERT_NE(status, -1) << "the child hung; it said:\n" << said;
    EXPECT_EQ(status, 0) << said;
    // A filter that matched nothing would pass as well: the child must have run its one test.
    EXPECT_NE(said.find("[  PASSED  ] 1 test."), std::string::npos) << said;
}

int runTests(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }
