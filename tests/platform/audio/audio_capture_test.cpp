// Tests of the audio input device category and the audio capture filter under the test run's
// PulseAudio, whose default source "sine" is a 440 Hz tone: the category against Qt's and
// pactl's device lists, the capture pin, recordings in a real graph (length, pitch, times, a
// pause left out, a prompt stop), a sound track written through the AVI multiplexer and read
// back with ffmpeg, and a process without a sound server.
#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_capture_filter.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/capture_graph_builder.h"
#include "platform/graph/device_interfaces.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/memory_allocator.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/graph/reference_clock.h"
#include "platform/kernel/process_exit.h"
#include "test_kit.h"

namespace {

using platform::AudioCaptureFilter;
using test_kit::RecordingSink;
using test_kit::SampleRecord;
using namespace std::chrono_literals;

constexpr const char *kNoServerChild = "--no-sound-server-child";
constexpr REFERENCE_TIME kHnsPerSecond = 10'000'000;
// Long enough for any sound server to answer; a capture that takes longer hangs.
constexpr auto kHangBound = 10s;

const WAVEFORMATEX *waveFormat(const AM_MEDIA_TYPE &type)
{
    if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX *>(type.pbFormat);
}

// A renderer-less sink that takes 16-bit PCM of any format and keeps every sample.
ComPtr<RecordingSink> makePcmSink()
{
    return RecordingSink::create([](const AM_MEDIA_TYPE &type) {
        const WAVEFORMATEX *wfx = waveFormat(type);
        return type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_PCM && wfx &&
               wfx->wBitsPerSample == 16;
    });
}

// The bytes a sample carried.
LONG bytesOf(const SampleRecord &r) { return static_cast<LONG>(r.bytes.size()); }

template <class T>
ComPtr<T> createByClass(REFCLSID clsid, REFIID iid)
{
    void *raw = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &raw), S_OK);
    ComPtr<T> object;
    object.attach(static_cast<T *>(raw));
    return object;
}

// The audio input category's monikers, in the enumerator's order; empty with S_FALSE in
// `result` when the category is empty.
std::vector<ComPtr<IMoniker>> audioInputMonikers(HRESULT *result)
{
    std::vector<ComPtr<IMoniker>> monikers;
    ComPtr<ICreateDevEnum> devices =
        createByClass<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
    if (!devices)
        return monikers;
    ComPtr<IEnumMoniker> entries;
    *result = devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, entries.put(), 0);
    if (*result != S_OK || !entries)
        return monikers;
    IMoniker *moniker = nullptr;
    while (entries->Next(1, &moniker, nullptr) == S_OK) {
        ComPtr<IMoniker> held;
        held.attach(moniker);
        monikers.push_back(held);
    }
    return monikers;
}

std::string friendlyName(IMoniker *moniker)
{
    void *raw = nullptr;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &raw)))
        return {};
    ComPtr<IPropertyBag> bag;
    bag.attach(static_cast<IPropertyBag *>(raw));
    VARIANT value;
    VariantInit(&value);
    std::string name;
    if (SUCCEEDED(bag->Read(u"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR)
        name = platform::utf8FromBstr(value.bstrVal);
    VariantClear(&value);
    return name;
}

// What a helper process did: its exit status (-1 when it could not start or had to be killed
// at the bound) and everything it wrote to its standard output and error.
struct Ran {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `argv` (looked up on PATH) to its end, at most `bound`, with the environment of this
// process plus `extra` ("NAME=value" each, replacing a variable of that name). Started with
// posix_spawn, not QProcess: Qt's vfork-style start leaves ThreadSanitizer blind to the later
// locks of the starting thread, so the capture's locked hand-overs would read as races.
Ran runProgram(const std::vector<std::string> &argv, const std::vector<std::string> &extra = {},
               std::chrono::milliseconds bound = 30s)
{
    Ran ran;
    std::vector<std::string> environment;
    for (char **var = environ; *var; ++var) {
        const std::string entry(*var);
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(extra.begin(), extra.end(),
                                          [&](const std::string &e) { return e.rfind(name + "=", 0) == 0; });
        if (!replaced)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char *> args, vars;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &v : environment)
        vars.push_back(const_cast<char *>(v.c_str()));
    vars.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return ran;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return ran;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);

    const auto deadline = std::chrono::steady_clock::now() + bound;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    QByteArray *into[2] = {&ran.out, &ran.err};
    int open = spawned == 0 ? 2 : 0;
    bool late = false;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    if (spawned != 0)
        return ran;
    if (late)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!late)
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

// The standard output of a command that must succeed; empty (and a failure) when it did not.
QByteArray commandOutput(const std::vector<std::string> &argv)
{
    Ran ran = runProgram(argv, {"LC_ALL=C"});
    if (ran.status != 0) {
        ADD_FAILURE() << argv[0] << " failed (status " << ran.status << "):\n" << ran.err.toStdString();
        return {};
    }
    return ran.out;
}

// The description PulseAudio itself gives the source `name`.
std::string pulseDescription(const char *name)
{
    const QString listing = QString::fromUtf8(commandOutput({"pactl", "list", "sources"}));
    const QRegularExpression block(QStringLiteral("Name: %1\\n(?:.*\\n)*?\\s*Description: ([^\\n]*)\\n")
                                       .arg(QRegularExpression::escape(QString::fromUtf8(name))));
    const QRegularExpressionMatch match = block.match(listing);
    return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

// The moniker of the source whose description pactl gives for `name`.
ComPtr<IMoniker> monikerOf(const char *name)
{
    const std::string wanted = pulseDescription(name);
    HRESULT hr = E_FAIL;
    for (ComPtr<IMoniker> &moniker : audioInputMonikers(&hr))
        if (!wanted.empty() && friendlyName(moniker.get()) == wanted)
            return moniker;
    ADD_FAILURE() << "no audio input device is described as \"" << wanted << "\"";
    return {};
}

ComPtr<IBaseFilter> bindFilter(IMoniker *moniker)
{
    void *raw = nullptr;
    EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, &raw), S_OK);
    ComPtr<IBaseFilter> filter;
    filter.attach(static_cast<IBaseFilter *>(raw));
    return filter;
}

ComPtr<IPin> capturePinOf(IBaseFilter *filter)
{
    ComPtr<IPin> pin;
    EXPECT_EQ(filter->FindPin(u"Capture", pin.put()), S_OK);
    return pin;
}

// The connection format of `pin`.
WAVEFORMATEX connectedFormat(IPin *pin)
{
    AM_MEDIA_TYPE type{};
    WAVEFORMATEX wfx{};
    if (SUCCEEDED(pin->ConnectionMediaType(&type)) && waveFormat(type))
        wfx = *waveFormat(type);
    FreeMediaType(type);
    return wfx;
}

// Rising zero crossings of the first channel per second of sound.
double dominantFrequency(const std::vector<int16_t> &pcm, int channels, DWORD rate)
{
    const std::size_t frames = pcm.size() / static_cast<std::size_t>(channels);
    if (frames < 2)
        return 0;
    // Where the device's sound is: the end of a recording that the device had not yet handed
    // over at the Stop is digital silence, left out.
    constexpr std::size_t kSilentRun = 64;
    auto at = [&](std::size_t i) { return pcm[i * static_cast<std::size_t>(channels)]; };
    long rising = 0;
    std::size_t sounding = 0;
    for (std::size_t i = 0; i < frames;) {
        std::size_t zeros = 0;
        while (i + zeros < frames && at(i + zeros) == 0)
            ++zeros;
        if (zeros >= kSilentRun) {
            i += zeros;
            continue;
        }
        const std::size_t end = std::min(frames, i + std::max<std::size_t>(zeros, 1));
        for (; i < end; ++i, ++sounding)
            if (i > 0 && at(i - 1) < 0 && at(i) >= 0)
                ++rising;
    }
    return sounding == 0 ? 0.0 : static_cast<double>(rising) * rate / static_cast<double>(sounding);
}

// The capture filter of the default source "sine" and a sink in a real graph manager, with its
// clock; stopped and taken apart on destruction so that a failed assertion leaves no cycle.
struct CaptureGraph {
    ComPtr<IGraphBuilder> graph = createByClass<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> capture;
    ComPtr<RecordingSink> sink = makePcmSink();
    WAVEFORMATEX format{};

    CaptureGraph()
    {
        graph.queryInterface(IID_IMediaControl, control);
        if (ComPtr<IMoniker> moniker = monikerOf("sine"))
            capture = bindFilter(moniker.get());
    }
    // Adds both filters and connects them.
    HRESULT build()
    {
        if (!capture || !control)
            return E_FAIL;
        EXPECT_EQ(graph->AddFilter(capture.get(), nullptr), S_OK);
        EXPECT_EQ(graph->AddFilter(sink->asFilter(), u"Sink"), S_OK);
        ComPtr<IPin> out = capturePinOf(capture.get());
        const HRESULT hr = graph->ConnectDirect(out.get(), sink->pin, nullptr);
        format = connectedFormat(out.get());
        return hr;
    }
    // The graph clock's time.
    REFERENCE_TIME now()
    {
        ComPtr<IMediaFilter> asFilter;
        graph.queryInterface(IID_IMediaFilter, asFilter);
        ComPtr<IReferenceClock> clock;
        REFERENCE_TIME t = 0;
        if (asFilter && SUCCEEDED(asFilter->GetSyncSource(clock.put())) && clock)
            clock->GetTime(&t);
        return t;
    }
    double seconds(long long frames) const { return static_cast<double>(frames) / format.nSamplesPerSec; }
    long long framesReceived()
    {
        long long frames = 0;
        for (const SampleRecord &r : sink->samples())
            frames += bytesOf(r) / format.nBlockAlign;
        return frames;
    }
    CaptureGraph(const CaptureGraph &) = delete;
    CaptureGraph &operator=(const CaptureGraph &) = delete;
    ~CaptureGraph()
    {
        if (control)
            control->Stop();
        if (graph) {
            if (capture)
                graph->RemoveFilter(capture.get());
            graph->RemoveFilter(sink->asFilter());
        }
    }
};

// Every sample is a whole number of frames with times and media times, the media times follow
// each other without a gap from 0, the sample times never go back, and no sample comes before
// the graph clock has reached its end.
void expectContiguous(const std::vector<SampleRecord> &received, const WAVEFORMATEX &format)
{
    LONGLONG nextFrame = 0;
    REFERENCE_TIME lastEnd = 0;
    for (std::size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        const SampleRecord &r = received[i];
        ASSERT_EQ(r.timeResult, S_OK);
        ASSERT_EQ(r.mediaTimeResult, S_OK);
        EXPECT_EQ(bytesOf(r) % format.nBlockAlign, 0);
        EXPECT_EQ(r.mediaStart, nextFrame);
        EXPECT_EQ(r.mediaStop - r.mediaStart, bytesOf(r) / format.nBlockAlign);
        EXPECT_GE(r.start, lastEnd - 1) << "sample time went back";
        ASSERT_EQ(r.arrivalResult, S_OK);
        EXPECT_GE(r.arrivedAt, r.stop) << "delivered ahead of the clock";
        EXPECT_NEAR(static_cast<double>(r.stop - r.start),
                    static_cast<double>(r.mediaStop - r.mediaStart) * kHnsPerSecond / format.nSamplesPerSec,
                    1.0);
        nextFrame = r.mediaStop;
        lastEnd = r.stop;
    }
}

class AudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the test run's sound server these tests would prove nothing about capture.
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr)
            << "PULSE_SERVER is not set: run the tests through scripts/test-env, which starts PulseAudio";
    }
    void TearDown() override
    {
        EXPECT_EQ(platform::liveLayerObjects(), 0) << "kit objects leaked";
        EXPECT_EQ(platform::liveMemoryAllocators(), 0) << "allocators leaked";
        EXPECT_EQ(platform::liveSystemClocks(), 0) << "clocks leaked";
    }
};

TEST_F(AudioCaptureTest, CategoryListsQtsInputDevicesInOrderWithTheSineSource)
{
    HRESULT hr = E_FAIL;
    std::vector<ComPtr<IMoniker>> monikers = audioInputMonikers(&hr);
    ASSERT_EQ(hr, S_OK);
    const QList<QAudioDevice> devices = QMediaDevices::audioInputs();
    ASSERT_EQ(monikers.size(), static_cast<std::size_t>(devices.size()));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < monikers.size(); ++i) {
        names.push_back(friendlyName(monikers[i].get()));
        EXPECT_EQ(names.back(), devices[static_cast<qsizetype>(i)].description().toStdString()) << i;
    }
    const std::string sine = pulseDescription("sine");
    ASSERT_FALSE(sine.empty()) << "pactl does not describe the source \"sine\"";
    EXPECT_NE(std::find(names.begin(), names.end(), sine), names.end()) << "the category lacks " << sine;
}

TEST_F(AudioCaptureTest, BoundFilterHasACapturePinProposing16BitPcmInTheDevicesPreferredFormat)
{
    ComPtr<IMoniker> moniker = monikerOf("sine");
    ASSERT_TRUE(moniker);
    ComPtr<IBaseFilter> filter = bindFilter(moniker.get());
    ASSERT_TRUE(filter);
    ComPtr<IBaseFilter> second = bindFilter(moniker.get());
    EXPECT_NE(filter.get(), second.get()) << "each binding makes its own filter";
    second.reset();

    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_AudioRecord);
    ComPtr<IPin> pin = capturePinOf(filter.get());
    ASSERT_TRUE(pin);
    PIN_DIRECTION direction{};
    EXPECT_EQ(pin->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);

    ComPtr<IKsPropertySet> properties;
    ASSERT_EQ(pin.queryInterface(IID_IKsPropertySet, properties), S_OK);
    GUID category = GUID_NULL;
    DWORD support = 0, returned = 0;
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                              sizeof(category), &returned),
              S_OK);
    EXPECT_EQ(returned, sizeof(GUID));
    EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
    EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
    EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET);
    GUID value{};
    struct Refusal {
        const char *what;
        GUID set;
        DWORD id, bytes;
        HRESULT result;
    };
    const Refusal refusals[] = {
        {"another property set", PIN_CATEGORY_PREVIEW, AMPROPERTY_PIN_CATEGORY, sizeof(GUID),
         E_PROP_SET_UNSUPPORTED},
        {"another property", AMPROPSETID_Pin, 1, sizeof(GUID), E_PROP_ID_UNSUPPORTED},
        {"too small a buffer", AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, sizeof(GUID) - 1, E_UNEXPECTED},
    };
    for (const Refusal &r : refusals)
        EXPECT_EQ(properties->Get(r.set, r.id, nullptr, 0, &value, r.bytes, &returned), r.result) << r.what;
    EXPECT_EQ(properties->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &value, sizeof(value)),
              E_NOTIMPL);

    // The device's own preferred rate and channel count, as 16-bit PCM.
    QAudioDevice sine;
    const std::string wanted = pulseDescription("sine");
    for (const QAudioDevice &d : QMediaDevices::audioInputs())
        if (d.description().toStdString() == wanted)
            sine = d;
    ASSERT_FALSE(sine.isNull());
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE *proposed[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(types->Next(2, proposed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u) << "one type only";
    const AM_MEDIA_TYPE &type = *proposed[0];
    EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(type.formattype, FORMAT_WaveFormatEx);
    const WAVEFORMATEX *wfx = waveFormat(type);
    ASSERT_NE(wfx, nullptr);
    EXPECT_EQ(wfx->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wfx->wBitsPerSample, 16);
    EXPECT_EQ(static_cast<int>(wfx->nSamplesPerSec), sine.preferredFormat().sampleRate());
    EXPECT_EQ(wfx->nChannels, sine.preferredFormat().channelCount());
    EXPECT_EQ(wfx->nBlockAlign, wfx->nChannels * 2);
    EXPECT_EQ(wfx->nAvgBytesPerSec, wfx->nSamplesPerSec * wfx->nBlockAlign);
    EXPECT_EQ(type.lSampleSize, wfx->nBlockAlign);
    EXPECT_EQ(pin->QueryAccept(&type), S_OK);
    WAVEFORMATEX other = *wfx;
    other.nSamplesPerSec += 1000;
    AM_MEDIA_TYPE otherType = type;
    otherType.pbFormat = reinterpret_cast<BYTE *>(&other);
    EXPECT_EQ(pin->QueryAccept(&otherType), S_FALSE) << "only the device's own format";
    DeleteMediaType(proposed[0]);
}

// Two seconds of the sine source: the frames delivered match the time it ran, up to the moment
// of the Stop, the tone is 440 Hz, the samples are a tenth of a second each (the last one up to
// the Stop) and dated without gaps, and nothing comes after Stop.
TEST_F(AudioCaptureTest, RecordsTheRunningTimeOfTheToneWithContiguousTimes)
{
    CaptureGraph g;
    ASSERT_EQ(g.build(), S_OK);
    const auto ranFrom = std::chrono::steady_clock::now();
    ASSERT_EQ(g.control->Run(), S_OK);
    // A loaded machine may take a while to open the device; the first sample covers the tenth of
    // a second before it arrived, so what came before that is start-up, not recording.
    ASSERT_TRUE(g.sink->waitForSamples(1, kHangBound)) << "no samples";
    const auto firstSample = std::chrono::steady_clock::now();
    const double startUp = std::max(0.0, std::chrono::duration<double>(firstSample - ranFrom).count() - 0.1);
    std::this_thread::sleep_for(2s);
    const auto stopCalled = std::chrono::steady_clock::now();
    // The filter first, as the graph stops a capture that feeds a multiplexer: the graph flushes
    // a renderer such as this sink from the start of its Stop, which would refuse what the
    // capture still delivers.
    ASSERT_EQ(g.capture->Stop(), S_OK);
    ASSERT_EQ(g.control->Stop(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - stopCalled, kHangBound) << "Stop hangs";
    const double ran = std::chrono::duration<double>(stopCalled - ranFrom).count();
    const std::size_t afterStop = g.sink->receivedCount();

    const std::vector<SampleRecord> received = g.sink->samples();
    ASSERT_FALSE(received.empty());
    expectContiguous(received, g.format);
    for (std::size_t i = 0; i + 1 < received.size(); ++i)
        EXPECT_EQ(received[i].mediaStop - received[i].mediaStart, g.format.nSamplesPerSec / 10) << i;
    EXPECT_LE(received.back().mediaStop - received.back().mediaStart, g.format.nSamplesPerSec / 10);
    EXPECT_TRUE(received.front().discontinuity);
    // At 0, or, when the device opened late and its first sound came in a burst, dated by the
    // clock at its reading: at the latest where the start-up ended.
    EXPECT_GE(received.front().start, 0);
    EXPECT_LE(static_cast<double>(received.front().start) / kHnsPerSecond, startUp + 0.05)
        << startUp << " s of start-up";
    // Never ahead of the clock; behind it by the sample not yet complete at Stop and the
    // device's latency.
    const double recorded = g.seconds(g.framesReceived());
    EXPECT_LE(recorded, ran + 0.02) << "recorded " << recorded << " s in " << ran << " s";
    EXPECT_GE(recorded, ran - startUp - 0.15)
        << "recorded " << recorded << " s in " << ran << " s, " << startUp << " s of it start-up";
    // Stop drains: the first sample held the first tenth of a second when it came, and every
    // frame from then up to the Stop is in the recording, the device's latency and the sample
    // not yet complete included.
    const double sinceFirst = std::chrono::duration<double>(stopCalled - firstSample).count();
    EXPECT_GE(recorded, 0.1 + sinceFirst - 0.005)
        << "recorded " << recorded << " s, the first sample " << sinceFirst << " s before the Stop";
    EXPECT_NEAR(
        dominantFrequency(test_kit::pcm16(g.sink->samples()), g.format.nChannels, g.format.nSamplesPerSec),
        440.0, 5.0);

    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(g.sink->receivedCount(), afterStop) << "delivered after Stop";
}

// Run 1 s, pause 1 s, run 1 s: the paused second is not in the recording, nothing is delivered
// while paused, and the times carry on where the pause began.
TEST_F(AudioCaptureTest, PauseLeavesThePausedSpanOut)
{
    CaptureGraph g;
    ASSERT_EQ(g.build(), S_OK);
    const auto ranFrom = std::chrono::steady_clock::now();
    ASSERT_EQ(g.control->Run(), S_OK);
    // A loaded machine may take a while to open the device: the first run is timed from there.
    ASSERT_TRUE(g.sink->waitForSamples(1, kHangBound)) << "no samples";
    const double startUp = std::chrono::duration<double>(std::chrono::steady_clock::now() - ranFrom).count();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(g.control->Pause(), S_OK);
    // A sample already on its way when Pause came may still arrive.
    std::this_thread::sleep_for(200ms);
    const std::size_t pausedWith = g.sink->receivedCount();
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(g.sink->receivedCount(), pausedWith) << "delivered while paused";
    const auto resumedFrom = std::chrono::steady_clock::now();
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.sink->waitForSamples(pausedWith + 1, kHangBound)) << "nothing after the pause";
    const double resumeLag =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - resumedFrom).count();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(g.control->Stop(), S_OK);

    const std::vector<SampleRecord> received = g.sink->samples();
    ASSERT_GT(received.size(), pausedWith);
    expectContiguous(received, g.format);
    const double recorded = g.seconds(g.framesReceived());
    EXPECT_GT(recorded, 1.7 - startUp);
    EXPECT_LT(recorded, 2.15 + startUp + resumeLag) << "the paused second is in the recording";
    // A device that fell behind the clock (a loaded machine) has its next sample dated by the
    // clock and marked as a discontinuity; without one the times run on from the pause.
    const bool fellBehind = std::any_of(received.begin() + 1, received.end(),
                                        [](const SampleRecord &r) { return r.discontinuity; });
    // (The first sample is dated by the clock too when the device opened late.)
    if (!fellBehind) {
        EXPECT_NEAR(static_cast<double>(received.back().stop - received.front().start) / kHnsPerSecond,
                    recorded, 0.1)
            << "the paused span moved the times; the first sample starts at "
            << static_cast<double>(received.front().start) / kHnsPerSecond << " s";
    }
    EXPECT_NEAR(
        dominantFrequency(test_kit::pcm16(g.sink->samples()), g.format.nChannels, g.format.nSamplesPerSec),
        440.0, 5.0);
}

// Stop and Run again in one graph: a new recording from frame 0, and Stop while the sink is
// still taking samples returns and leaves nothing behind, many times over.
TEST_F(AudioCaptureTest, StopEndsPromptlyAndARunAfterwardsStartsAgain)
{
    CaptureGraph g;
    ASSERT_EQ(g.build(), S_OK);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const std::size_t before = g.sink->receivedCount();
        ASSERT_EQ(g.control->Run(), S_OK);
        ASSERT_TRUE(g.sink->waitForSamples(before + 2, kHangBound)) << "no samples";
        const auto stopCalled = std::chrono::steady_clock::now();
        ASSERT_EQ(g.control->Stop(), S_OK);
        EXPECT_LT(std::chrono::steady_clock::now() - stopCalled, kHangBound) << "Stop hangs";
        const std::vector<SampleRecord> received = g.sink->samples();
        EXPECT_EQ(received[before].mediaStart, 0) << "a new run starts a new recording";
        EXPECT_TRUE(received[before].discontinuity);
        const std::size_t stoppedWith = received.size();
        std::this_thread::sleep_for(150ms);
        EXPECT_EQ(g.sink->receivedCount(), stoppedWith) << "delivered after Stop";
    }
}

// The editor's sound-track graph, built as the editor builds it: the capture graph builder's
// multiplexer (compatibility index on) and file writer, and the capture stream rendered into the
// multiplexer; run, paused, run again and stopped. ffmpeg reads back 16-bit PCM in the
// capture's format, as long as the running time, at 440 Hz.
TEST_F(AudioCaptureTest, SoundTrackThroughTheCaptureGraphBuilderIsReadBackByFfmpeg)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("SoundTrack1.avi"));
    ComPtr<ICaptureGraphBuilder> builder =
        createByClass<ICaptureGraphBuilder>(CLSID_CaptureGraphBuilder, IID_ICaptureGraphBuilder);
    ComPtr<IGraphBuilder> graph = createByClass<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ASSERT_TRUE(builder && graph);
    ASSERT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
    ComPtr<IMoniker> moniker = monikerOf("sine");
    ASSERT_TRUE(moniker);
    ComPtr<IBaseFilter> capture = bindFilter(moniker.get());
    ASSERT_TRUE(capture);
    ASSERT_EQ(graph->AddFilter(capture.get(), nullptr), S_OK);
    ComPtr<IBaseFilter> mux;
    ComPtr<IFileSinkFilter> file;
    ASSERT_EQ(
        builder->SetOutputFileName(&MEDIASUBTYPE_Avi, path.toStdU16String().c_str(), mux.put(), file.put()),
        S_OK);
    // Written in place, as the editor's sound tracks are, so that the file grows while it runs.
    ComPtr<IOutputFileMode> mode;
    ASSERT_EQ(file.queryInterface(IID_IOutputFileMode, mode), S_OK);
    ASSERT_EQ(mode->SetOutputFileMode(OutputFileMode::InPlace), S_OK);
    ComPtr<IConfigAviMux> config;
    ASSERT_EQ(mux.queryInterface(IID_IConfigAviMux, config), S_OK);
    EXPECT_EQ(config->SetOutputCompatibilityIndex(TRUE), S_OK);
    config.reset();
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, capture.get(), nullptr, mux.get()), S_OK);
    const WAVEFORMATEX format = connectedFormat(capturePinOf(capture.get()).get());

    ComPtr<IMediaControl> control;
    ASSERT_EQ(graph.queryInterface(IID_IMediaControl, control), S_OK);
    // The running time, and the part of it after the first sound reached the file: a busy
    // machine may take a while to open the device, and the sound cannot be longer than the one
    // nor much shorter than the other.
    std::chrono::steady_clock::duration ran{};
    std::chrono::steady_clock::duration ranWithSound{};
    ASSERT_EQ(control->Run(), S_OK);
    auto from = std::chrono::steady_clock::now();
    // The multiplexer writes the file's header with the first sample.
    const auto giveUp = from + 20s;
    while (QFileInfo(path).size() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(QFileInfo(path).size(), 0) << "no sound reached the file";
    const auto soundFrom = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(800ms);
    ran += std::chrono::steady_clock::now() - from;
    ranWithSound += std::chrono::steady_clock::now() - soundFrom;
    ASSERT_EQ(control->Pause(), S_OK);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(control->Run(), S_OK);
    from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(700ms);
    ran += std::chrono::steady_clock::now() - from;
    ranWithSound += std::chrono::steady_clock::now() - from;
    ASSERT_EQ(control->Stop(), S_OK);
    // The file is complete once the graph is stopped; the graph's end undoes the connections.
    control.reset();
    builder.reset();
    mux.reset();
    file.reset();
    capture.reset();
    graph.reset();

    const std::string written = path.toStdString();
    const QString streams = QString::fromUtf8(
        commandOutput({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                       "-of", "default=noprint_wrappers=1", written}));
    EXPECT_TRUE(streams.contains(QStringLiteral("codec_name=pcm_s16le"))) << streams.toStdString();
    EXPECT_TRUE(streams.contains(QStringLiteral("sample_rate=%1").arg(format.nSamplesPerSec)))
        << streams.toStdString();
    EXPECT_TRUE(streams.contains(QStringLiteral("channels=%1").arg(format.nChannels)))
        << streams.toStdString();
    const QByteArray raw =
        commandOutput({"ffmpeg", "-v", "error", "-i", written, "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    ASSERT_GE(raw.size(), 2) << "ffmpeg read no sound from the file";
    std::vector<int16_t> pcm(static_cast<std::size_t>(raw.size()) / 2);
    std::memcpy(pcm.data(), raw.constData(), pcm.size() * 2);
    const double seconds = static_cast<double>(raw.size()) / format.nBlockAlign / format.nSamplesPerSec;
    const double running = std::chrono::duration<double>(ran).count();
    const double withSound = std::chrono::duration<double>(ranWithSound).count();
    // Each running span may end with a sample not yet complete; the pause adds nothing.
    EXPECT_LE(seconds, running + 0.02) << seconds << " s of sound for " << running << " s of running";
    EXPECT_GE(seconds, withSound - 0.25)
        << seconds << " s of sound for " << withSound << " s of running with sound";
    EXPECT_NEAR(dominantFrequency(pcm, format.nChannels, format.nSamplesPerSec), 440.0, 5.0);
}

// With no sound server the device list is empty at once, the category answers as an empty one,
// and a capture filter for the default input fails Pause and Run and stays stopped: run in a
// child process of this binary, whose Qt has never seen a sound server.
TEST(AudioCaptureWithoutSoundServer, CategoryIsEmptyAndCaptureFailsWithoutHanging)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile config(runtime.filePath(QStringLiteral("client.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("autospawn = no\n");
    config.close();
    const Ran child =
        runProgram({QCoreApplication::applicationFilePath().toStdString(), kNoServerChild},
                   {"PULSE_SERVER=unix:" + runtime.filePath(QStringLiteral("none")).toStdString(),
                    "PULSE_CLIENTCONFIG=" + config.fileName().toStdString(),
                    "XDG_RUNTIME_DIR=" + runtime.path().toStdString()});
    const std::string said = child.out.toStdString() + child.err.toStdString();
    EXPECT_EQ(child.status, 0) << "the child failed or hangs (-1):\n" << said;
    EXPECT_NE(said.find("no-server checks passed"), std::string::npos) << said;
}

// The child's side of the test above; its exit status is the verdict, its output the reasons.
int noServerChild()
{
    int failures = 0;
    auto check = [&](bool ok, const char *what) {
        std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
        failures += ok ? 0 : 1;
    };
    check(QMediaDevices::audioInputs().isEmpty(), "Qt lists no audio input");
    HRESULT hr = E_FAIL;
    {
        void *raw = nullptr;
        check(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               &raw) == S_OK,
              "the device enumerator is made");
        ComPtr<ICreateDevEnum> devices;
        devices.attach(static_cast<ICreateDevEnum *>(raw));
        ComPtr<IEnumMoniker> entries;
        if (devices)
            hr = devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, entries.put(), 0);
        check(hr == S_FALSE && !entries, "the audio input category is empty (S_FALSE, no enumerator)");
    }
    {
        ComPtr<AudioCaptureFilter> capture = AudioCaptureFilter::create(QAudioDevice());
        ComPtr<RecordingSink> sink = makePcmSink();
        check(capture->capturePin()->Connect(sink->pin, nullptr) == S_OK, "the capture pin connects");
        check(FAILED(capture->Pause()), "Pause fails");
        FILTER_STATE state = State_Running;
        capture->GetState(0, &state);
        check(state == State_Stopped, "the failed Pause leaves the filter stopped");
        check(FAILED(capture->Run(0)), "Run fails");
        capture->GetState(0, &state);
        check(state == State_Stopped, "the failed Run leaves the filter stopped");
        check(capture->Stop() == S_OK, "Stop");
        check(sink->receivedCount() == 0, "nothing was delivered");
        capture->capturePin()->Disconnect();
        sink->pin->Disconnect();
    }
    check(platform::liveLayerObjects() == 0, "no kit object leaked");
    if (failures == 0)
        std::printf("no-server checks passed\n");
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}

int runTests(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], kNoServerChild) == 0)
            return noServerChild();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }
