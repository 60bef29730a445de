// The AVI multiplexer and file writer in a real graph: push sources of RGB32 frames and PCM
// sound, the file checked with ffprobe; the growing pin list; unwritable paths and a full disk.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filters/push_pin_base.h"
#include "filters/source_filter_base.h"
#include "test_filters.h"
#include "platform/com/class_registry.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/media/mux_interfaces.h"

namespace {

constexpr CLSID CLSID_MuxTestSource = {0x1B2C3D4E, 0x5F60, 0x4A7B, {0x8C, 0x9D, 0xAE, 0xBF, 0xC0, 0xD1, 0xE2, 0xF3}};
constexpr int kWidth = 32;
constexpr int kHeight = 16;
constexpr REFERENCE_TIME kFrameHns = 10000000 / 15;
constexpr int kFrames = 30;
constexpr LONG kAudioBytes = 4096;

// When not -1, video sources hold that frame until a sound source has sent its last block, so
// that the sound's end reaches the multiplexer before the pictures.
std::atomic<int> gVideoWaitsForSoundAt{-1};
std::atomic<bool> gSoundEnded{false};
std::atomic<bool> gVideoWaiting{false};
std::atomic<bool> gHoldVideo{false}; // keeps the waiting frame back after the sound's end too

// A push pin of one fixed type that delivers `count` samples: RGB32 frames at 15 fps or PCM
// blocks of 4096 bytes timed by their byte count.
class FixedPin final : public filters::PushPinBase {
public:
    FixedPin(HRESULT *hr, filters::SourceFilterBase *filter, bool video, int count, bool typeHasDuration)
        : PushPinBase("mux test pin", hr, filter, video ? u"Video" : u"Audio"), video_(video), count_(count),
          typeHasDuration_(typeHasDuration)
    {
    }

    HRESULT singleType(filters::MediaTypeValue *type) override
    {
        if (!video_) {
            *type = filters_test::audioType(44100);
            return S_OK;
        }
        *type = filters_test::videoType(kWidth, kHeight);
        auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(const_cast<BYTE *>(type->get().pbFormat));
        vih->AvgTimePerFrame = typeHasDuration_ ? kFrameHns : 0;
        return S_OK;
    }
    HRESULT sizeBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *requested) override
    {
        ALLOCATOR_PROPERTIES want = *requested;
        want.cBuffers = 2;
        want.cbBuffer = video_ ? kWidth * kHeight * 4 : kAudioBytes;
        want.cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(&want, &actual);
    }
    HRESULT fillSample(IMediaSample *sample) override
    {
        if (video_ && sent_ == gVideoWaitsForSoundAt.load()) {
            gVideoWaiting = true;
            for (int i = 0; i < 10000 && (!gSoundEnded.load() || gHoldVideo.load()); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gVideoWaiting = false;
        }
        if (sent_ >= count_) {
            if (!video_)
                gSoundEnded.store(true);
            return S_FALSE;
        }
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        const LONG bytes = video_ ? kWidth * kHeight * 4 : kAudioBytes;
        for (LONG i = 0; i < bytes; ++i)
            data[i] = static_cast<BYTE>(i * 7 + sent_);
        sample->SetActualDataLength(bytes);
        REFERENCE_TIME start = 0, end = 0;
        if (video_) {
            start = sent_ * kFrameHns;
            end = start + kFrameHns;
        } else {
            start = static_cast<REFERENCE_TIME>(sent_) * kAudioBytes / 4 * 10000000 / 44100;
            end = static_cast<REFERENCE_TIME>(sent_ + 1) * kAudioBytes / 4 * 10000000 / 44100;
        }
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        ++sent_;
        return S_OK;
    }

private:
    ~FixedPin() override = default;
    const bool video_;
    const int count_;
    const bool typeHasDuration_;
    int sent_ = 0; // worker thread
};

class FixedSource final : public filters::SourceFilterBase {
public:
    FixedSource(bool video, int count, bool typeHasDuration = true)
        : SourceFilterBase("mux test source", nullptr, CLSID_MuxTestSource)
    {
        HRESULT hr = S_OK;
        pin_ = new FixedPin(&hr, this, video, count, typeHasDuration);
    }
    IBaseFilter *asFilter() { return static_cast<IBaseFilter *>(this); }
    IPin *pin() const { return pin_; }

private:
    ~FixedSource() override = default;
    FixedPin *pin_;
};

template <class T>
ComPtr<T> create(REFCLSID clsid, REFIID iid)
{
    void *raw = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &raw), S_OK);
    ComPtr<T> object;
    object.attach(static_cast<T *>(raw));
    return object;
}

std::vector<ComPtr<IPin>> pinsOf(IBaseFilter *filter, PIN_DIRECTION wanted)
{
    ComPtr<IEnumPins> pins;
    EXPECT_EQ(filter->EnumPins(pins.put()), S_OK);
    std::vector<ComPtr<IPin>> found;
    IPin *pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        ComPtr<IPin> held;
        held.attach(pin);
        PIN_DIRECTION direction{};
        held->QueryDirection(&direction);
        if (direction == wanted)
            found.push_back(held);
    }
    return found;
}

bool isConnected(IPin *pin)
{
    ComPtr<IPin> peer;
    return pin->ConnectedTo(peer.put()) == S_OK;
}

ComPtr<IPin> freeInput(IBaseFilter *mux)
{
    for (auto &pin : pinsOf(mux, PINDIR_INPUT))
        if (!isConnected(pin.get()))
            return pin;
    return {};
}

std::string run(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe))
        out += buffer.data();
    pclose(pipe);
    return out;
}

std::string tempPath(const char *name)
{
    return std::string(::testing::TempDir()) + "/" + name + "_" + std::to_string(getpid()) + ".avi";
}

// A graph source(s) → mux → writer into `path`.
struct MuxGraph {
    ComPtr<IGraphBuilder> graph = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ComPtr<IBaseFilter> mux = create<IBaseFilter>(CLSID_AviDest, IID_IBaseFilter);
    ComPtr<IBaseFilter> writer = create<IBaseFilter>(CLSID_FileWriter, IID_IBaseFilter);
    std::vector<ComPtr<FixedSource>> sources;

    HRESULT build(const std::string &path, bool audio, int audioBlocks = 20, bool videoTypeHasDuration = true)
    {
        EXPECT_EQ(graph->AddFilter(mux.get(), u"avimux"), S_OK);
        EXPECT_EQ(graph->AddFilter(writer.get(), u"writer"), S_OK);
        sources.emplace_back(new FixedSource(true, kFrames, videoTypeHasDuration));
        if (audio)
            sources.emplace_back(new FixedSource(false, audioBlocks));
        int n = 0;
        for (auto &source : sources) {
            const std::u16string name = u"src" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
            EXPECT_EQ(graph->AddFilter(source->asFilter(), name.c_str()), S_OK);
            ComPtr<IPin> in = freeInput(mux.get());
            EXPECT_TRUE(in);
            EXPECT_EQ(graph->ConnectDirect(source->pin(), in.get(), nullptr), S_OK);
        }
        ComPtr<IFileSinkFilter> sink;
        EXPECT_EQ(ComPtr<IBaseFilter>(writer).queryInterface(IID_IFileSinkFilter, sink), S_OK);
        const std::u16string wide(path.begin(), path.end()); // the tests' paths are ASCII
        EXPECT_EQ(sink->SetFileName(wide.c_str(), nullptr), S_OK);
        auto out = pinsOf(mux.get(), PINDIR_OUTPUT);
        auto in = pinsOf(writer.get(), PINDIR_INPUT);
        EXPECT_EQ(out.size(), 1u);
        EXPECT_EQ(in.size(), 1u);
        return graph->ConnectDirect(out[0].get(), in[0].get(), nullptr);
    }

    // Runs to the end; the code that ended the wait (EC_COMPLETE or the abort's code).
    LONG runToEnd(HRESULT *runResult = nullptr)
    {
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        graph.queryInterface(IID_IMediaControl, control);
        graph.queryInterface(IID_IMediaEvent, events);
        const HRESULT hr = control->Run();
        if (runResult)
            *runResult = hr;
        LONG code = 0;
        if (SUCCEEDED(hr))
            events->WaitForCompletion(20000, &code);
        control->Stop();
        return code;
    }
};

TEST(AviMuxFilter, VideoAndSoundMakeAnIndexedFileFfprobeReads)
{
    const std::string path = tempPath("mux_av");
    MuxGraph g;
    ASSERT_EQ(g.build(path, true), S_OK);
    ComPtr<IConfigAviMux> config;
    ASSERT_EQ(g.mux.queryInterface(IID_IConfigAviMux, config), S_OK);
    EXPECT_EQ(config->SetMasterStream(0), S_OK);
    EXPECT_EQ(config->SetOutputCompatibilityIndex(TRUE), S_OK);
    EXPECT_EQ(g.runToEnd(), EC_COMPLETE);

    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(g.mux.queryInterface(IID_IMediaSeeking, seeking), S_OK);
    LONGLONG current = 0;
    EXPECT_EQ(seeking->GetCurrentPosition(&current), S_OK);
    EXPECT_EQ(current, kFrames * kFrameHns);

    const std::string video = run(std::string(TVR_FFPROBE) +
                                  " -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=codec_name,width,height,nb_read_frames,r_frame_rate -of csv=p=0 '" + path + "'");
    EXPECT_EQ(video, "rawvideo,32,16,15/1,30\n");
    const std::string audio = run(std::string(TVR_FFPROBE) +
                                  " -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" + path + "'");
    EXPECT_EQ(audio, "pcm_s16le,44100,2\n");
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("idx1"), std::string::npos) << "no idx1 index";
    std::remove(path.c_str());
}

// A video type that leaves the frame duration open is written at its first frame's rate, and
// sound that runs on past the master video stream is cut at the video's end, though the sound
// ended first.
TEST(AviMuxFilter, FrameRateFromTheFirstFrameAndSoundCutAtTheMasterEnd)
{
    const std::string path = tempPath("mux_cut");
    gVideoWaitsForSoundAt = 0;
    gSoundEnded = false;
    MuxGraph g;
    constexpr int kLongSoundBlocks = 100; // 2.3 s of sound against 2 s of pictures
    ASSERT_EQ(g.build(path, true, kLongSoundBlocks, false), S_OK);
    ComPtr<IConfigAviMux> config;
    ASSERT_EQ(g.mux.queryInterface(IID_IConfigAviMux, config), S_OK);
    EXPECT_EQ(config->SetMasterStream(0), S_OK);
    EXPECT_EQ(g.runToEnd(), EC_COMPLETE);

    const std::string video = run(std::string(TVR_FFPROBE) +
                                  " -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames,r_frame_rate -of csv=p=0 '" + path + "'");
    EXPECT_EQ(video, "15/1,30\n");
    const std::string samples = run(std::string(TVR_FFPROBE) +
                                    " -v error -select_streams a:0 -show_entries packet=duration -of csv=p=0 '" +
                                    path + "' | awk '{s+=$1} END {print s}'");
    const double soundSeconds = std::stod(samples.empty() ? "0" : samples) / 44100.0;
    const double videoSeconds = kFrames * kFrameHns / 1e7;
    const double blockSeconds = kAudioBytes / 4 / 44100.0;
    EXPECT_LE(soundSeconds, videoSeconds + blockSeconds);
    EXPECT_GT(soundSeconds, videoSeconds - blockSeconds);
    EXPECT_TRUE(gSoundEnded.load());
    gVideoWaitsForSoundAt = -1;
    std::remove(path.c_str());
}

// Without a master stream the position is how far the slowest running stream is written: sound
// that has all been written does not make a film whose pictures lag look finished.
TEST(AviMuxFilter, WithoutAMasterThePositionFollowsTheSlowestStream)
{
    const std::string path = tempPath("mux_slowest");
    gVideoWaitsForSoundAt = 1;
    gSoundEnded = false;
    gHoldVideo = true;
    MuxGraph g;
    ASSERT_EQ(g.build(path, true, 100), S_OK);
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(g.graph.queryInterface(IID_IMediaControl, control), S_OK);
    ASSERT_EQ(g.graph.queryInterface(IID_IMediaEvent, events), S_OK);
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(g.mux.queryInterface(IID_IMediaSeeking, seeking), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    // The sound has all gone in while the pictures wait at their second frame.
    for (int i = 0; i < 5000 && !(gSoundEnded.load() && gVideoWaiting.load()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    LONGLONG duringWait = -1;
    EXPECT_EQ(seeking->GetCurrentPosition(&duringWait), S_OK);
    const bool videoHeld = gVideoWaiting.load();
    gHoldVideo = false;
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
    LONGLONG atEnd = -1;
    EXPECT_EQ(seeking->GetCurrentPosition(&atEnd), S_OK);
    control->Stop();
    gVideoWaitsForSoundAt = -1;
    EXPECT_TRUE(videoHeld) << "the pictures did not wait";
    EXPECT_LE(duringWait, kFrameHns) << "the position ran ahead with the sound";
    EXPECT_GE(atEnd, kFrames * kFrameHns);
    std::remove(path.c_str());
}

TEST(AviMuxFilter, OneFreeInputProposingNoTypesAfterEachConnection)
{
    MuxGraph g;
    ASSERT_EQ(g.graph->AddFilter(g.mux.get(), u"avimux"), S_OK);
    for (int i = 0; i < 3; ++i) {
        auto inputs = pinsOf(g.mux.get(), PINDIR_INPUT);
        ASSERT_EQ(inputs.size(), static_cast<std::size_t>(i + 1));
        ComPtr<IPin> free = freeInput(g.mux.get());
        ASSERT_TRUE(free);
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(free->EnumMediaTypes(types.put()), S_OK);
        AM_MEDIA_TYPE *type = nullptr;
        EXPECT_EQ(types->Next(1, &type, nullptr), S_FALSE) << "a free input proposed a type";
        g.sources.emplace_back(new FixedSource(i != 1, 1));
        ASSERT_EQ(g.graph->AddFilter(g.sources.back()->asFilter(), i == 0 ? u"a" : i == 1 ? u"b" : u"c"), S_OK);
        ASSERT_EQ(g.graph->ConnectDirect(g.sources.back()->pin(), free.get(), nullptr), S_OK);
    }
    EXPECT_EQ(pinsOf(g.mux.get(), PINDIR_INPUT).size(), 4u);
}

TEST(AviMuxFilter, UnwritablePathFailsRun)
{
    MuxGraph g;
    ASSERT_EQ(g.build("/nonexistent-folder/x.avi", false), S_OK);
    HRESULT runResult = S_OK;
    g.runToEnd(&runResult);
    EXPECT_TRUE(FAILED(runResult));
}

// In a child whose files may not grow past a few kilobytes (the kernel answers EFBIG once
// SIGXFSZ is ignored): the failure must be reported, by Run or by EC_ERRORABORT, and the run
// must never complete.
TEST(AviMuxFilter, FullDiskIsAnAbortNeverACompletion)
{
    const std::string path = tempPath("mux_full");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20000, 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        LONG code = -1;
        HRESULT runResult = S_OK;
        {
            MuxGraph g;
            if (g.build(path, true) == S_OK)
                code = g.runToEnd(&runResult);
        }
        // The first write can fail while the graph is still starting (a sample that comes while
        // paused writes the header), and then Run itself reports the failure.
        const std::string report = FAILED(runResult) ? std::string("run failed\n") : std::to_string(code) + "\n";
        if (write(fds[1], report.data(), report.size()) < 0)
            _exit(3);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buffer[64];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(report == std::to_string(EC_ERRORABORT) + "\n" || report == "run failed\n") << report;
    std::remove(path.c_str());
}

} // namespace
