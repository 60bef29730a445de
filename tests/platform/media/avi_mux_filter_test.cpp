// The AVI multiplexer and file writer in a real graph: push sources of RGB32 frames and PCM
// sound, the file checked with ffprobe; the growing pin list; unwritable paths and a full disk;
// whole films from the compressor filters with a master stream and missing frames.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "encode_session.h"
#include "media_fixtures.h"
#include "platform/com/class_registry.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/mux_interfaces.h"
#include "test_kit.h"

namespace {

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
std::atomic<int> gSoundBlocksSent{0};
std::atomic<bool> gLetVideoGo{false}; // ends the wait of a held frame at once

// A source of one fixed type that delivers `count` samples on its own thread: RGB32 frames at
// 15 fps or PCM blocks of 4096 bytes timed by their byte count.
ComPtr<test_kit::StreamingSource> fixedSource(bool video, int count, bool typeHasDuration = true)
{
    const auto type = video ? test_kit::rgb32Type(kWidth, kHeight, typeHasDuration ? kFrameHns : 0)
                            : test_kit::pcmType(44100);
    const LONG bytes = video ? kWidth * kHeight * 4 : kAudioBytes;
    auto fill = [video, count, bytes, sent = 0](IMediaSample *sample, int) mutable -> HRESULT {
        if (video && sent == gVideoWaitsForSoundAt.load()) {
            gVideoWaiting = true;
            for (int i = 0; i < 10000 && (!gSoundEnded.load() || gHoldVideo.load()) && !gLetVideoGo.load();
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gVideoWaiting = false;
        }
        if (sent >= count) {
            if (!video)
                gSoundEnded.store(true);
            return S_FALSE;
        }
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        for (LONG i = 0; i < bytes; ++i)
            data[i] = static_cast<BYTE>(i * 7 + sent);
        sample->SetActualDataLength(bytes);
        REFERENCE_TIME start = 0, end = 0;
        if (video) {
            start = sent * kFrameHns;
            end = start + kFrameHns;
        } else {
            start = static_cast<REFERENCE_TIME>(sent) * kAudioBytes / 4 * 10000000 / 44100;
            end = static_cast<REFERENCE_TIME>(sent + 1) * kAudioBytes / 4 * 10000000 / 44100;
        }
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        ++sent;
        if (!video)
            gSoundBlocksSent.store(sent);
        return S_OK;
    };
    return test_kit::StreamingSource::create({{video ? u"Video" : u"Audio", &type->get(), bytes, fill}});
}

using test_kit::create;

using test_kit::pinsOf;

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
    std::vector<ComPtr<test_kit::StreamingSource>> sources;

    HRESULT build(const std::string &path, bool audio, int audioBlocks = 20, bool videoTypeHasDuration = true)
    {
        EXPECT_EQ(graph->AddFilter(mux.get(), u"avimux"), S_OK);
        EXPECT_EQ(graph->AddFilter(writer.get(), u"writer"), S_OK);
        sources.push_back(fixedSource(true, kFrames, videoTypeHasDuration));
        if (audio)
            sources.push_back(fixedSource(false, audioBlocks));
        int n = 0;
        for (auto &source : sources) {
            const std::u16string name = u"src" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
            EXPECT_EQ(graph->AddFilter(source->asFilter(), name.c_str()), S_OK);
            ComPtr<IPin> in = test_kit::freePin(mux.get(), PINDIR_INPUT);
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
                                  "stream=codec_name,width,height,nb_read_frames,r_frame_rate -of csv=p=0 '" +
                                  path + "'");
    EXPECT_EQ(video, "rawvideo,32,16,15/1,30\n");
    const std::string audio = run(
        std::string(TVR_FFPROBE) +
        " -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
        path + "'");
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
    // Held at 1.33 s, the pictures let the sound run up to a second beyond: all of its 2.3 s.
    gVideoWaitsForSoundAt = 20;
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
                                  "stream=nb_read_frames,r_frame_rate -of csv=p=0 '" +
                                  path + "'");
    EXPECT_EQ(video, "15/1,30\n");
    const std::string samples =
        run(std::string(TVR_FFPROBE) +
            " -v error -select_streams a:0 -show_entries packet=duration -of csv=p=0 '" + path +
            "' | awk '{s+=$1} END {print s}'");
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
    // 0.93 s of sound: within the second it may run ahead of the held pictures.
    ASSERT_EQ(g.build(path, true, 40), S_OK);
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

// Sound that runs ahead of pictures held at their second frame waits in Receive about a second
// ahead of them; IStreamPacing::ReleaseStreams (the graph calls it before it stops any filter)
// lets it run to its end, and the file still ends whole.
TEST(AviMuxFilter, AStreamRunningAheadWaitsUntilTheOtherCatchesUpOrItIsReleased)
{
    const std::string path = tempPath("mux_paced");
    gVideoWaitsForSoundAt = 1;
    gSoundEnded = false;
    gHoldVideo = true;
    gSoundBlocksSent = 0;
    constexpr int kBlocks = 200; // 4.6 s
    MuxGraph g;
    ASSERT_EQ(g.build(path, true, kBlocks), S_OK);
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(g.graph.queryInterface(IID_IMediaControl, control), S_OK);
    ASSERT_EQ(g.graph.queryInterface(IID_IMediaEvent, events), S_OK);
    ASSERT_EQ(control->Run(), S_OK);

    // The sound stops coming once it is a second ahead of the first frame's end.
    const double blockSeconds = kAudioBytes / 4 / 44100.0;
    const int bound = static_cast<int>((1.0 + kFrameHns / 1e7) / blockSeconds) + 2; // + the one in hand
    int last = -1;
    for (int i = 0; i < 100 && gSoundBlocksSent.load() != last; ++i) {
        last = gSoundBlocksSent.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gVideoWaiting.load()) << "the pictures did not wait";
    EXPECT_GT(gSoundBlocksSent.load(), bound - 6);
    EXPECT_LE(gSoundBlocksSent.load(), bound) << "the sound ran on ahead of the pictures";
    EXPECT_FALSE(gSoundEnded.load());

    ComPtr<IStreamPacing> pacing;
    ASSERT_EQ(g.mux.queryInterface(IID_IStreamPacing, pacing), S_OK);
    EXPECT_EQ(pacing->ReleaseStreams(), S_OK);
    for (int i = 0; i < 10000 && !gSoundEnded.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(gSoundEnded.load()) << "released, the sound did not reach its end within 10 s";

    gHoldVideo = false;
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();
    gVideoWaitsForSoundAt = -1;
    const std::string frames = run(std::string(TVR_FFPROBE) +
                                   " -v error -count_frames -select_streams v:0 -show_entries "
                                   "stream=nb_read_frames -of csv=p=0 '" +
                                   path + "'");
    EXPECT_EQ(frames, std::to_string(kFrames) + "\n");
    // Released (the graph stopping), the sound that would have waited is taken but not written:
    // the file's sound stays within its lead of the pictures it had then.
    const int blocks = std::stoi(run(std::string(TVR_FFPROBE) +
                                     " -v error -count_packets -select_streams a:0 -show_entries "
                                     "stream=nb_read_packets -of csv=p=0 '" +
                                     path + "'"));
    EXPECT_LE(blocks, bound) << "the sound let go ran on into the file";
    std::remove(path.c_str());
}

// Stopping the graph while one input waits for another that will never come (its source has
// stopped first, as in a render cancelled midway) returns: the graph releases the
// multiplexer's inputs before it stops the sources, which wait for their threads.
TEST(AviMuxFilter, StoppingWhileAnInputWaitsForAStoppedOneReturns)
{
    const std::string path = tempPath("mux_paced_stop");
    gVideoWaitsForSoundAt = 1;
    gSoundEnded = false;
    gHoldVideo = true;
    gSoundBlocksSent = 0;
    MuxGraph g;
    ASSERT_EQ(g.build(path, true, 200), S_OK);
    ComPtr<IMediaControl> control;
    ASSERT_EQ(g.graph.queryInterface(IID_IMediaControl, control), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    int last = -1;
    for (int i = 0; i < 100 && gSoundBlocksSent.load() != last; ++i) {
        last = gSoundBlocksSent.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(gSoundEnded.load()) << "the sound was not held";
    // The pictures' source stops on its own: no frame and no end will come from it.
    gLetVideoGo = true;
    EXPECT_EQ(g.sources[0]->asFilter()->Stop(), S_OK);

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        control->Stop();
        stopped = true;
    });
    for (int i = 0; i < 10000 && !stopped.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool returned = stopped.load();
    if (!returned) {
        // Free the stuck stop so that the test can end.
        ComPtr<IStreamPacing> pacing;
        if (g.mux.queryInterface(IID_IStreamPacing, pacing) == S_OK)
            pacing->ReleaseStreams();
    }
    stopper.join();
    gVideoWaitsForSoundAt = -1;
    gHoldVideo = false;
    gLetVideoGo = false;
    EXPECT_TRUE(returned) << "the graph's Stop still waited after 10 s";
    std::remove(path.c_str());
}

TEST(AviMuxFilter, OneFreeInputProposingNoTypesAfterEachConnection)
{
    MuxGraph g;
    ASSERT_EQ(g.graph->AddFilter(g.mux.get(), u"avimux"), S_OK);
    for (int i = 0; i < 3; ++i) {
        auto inputs = pinsOf(g.mux.get(), PINDIR_INPUT);
        ASSERT_EQ(inputs.size(), static_cast<std::size_t>(i + 1));
        ComPtr<IPin> free = test_kit::freePin(g.mux.get(), PINDIR_INPUT);
        ASSERT_TRUE(free);
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(free->EnumMediaTypes(types.put()), S_OK);
        AM_MEDIA_TYPE *type = nullptr;
        EXPECT_EQ(types->Next(1, &type, nullptr), S_FALSE) << "a free input proposed a type";
        g.sources.push_back(fixedSource(i != 1, 1));
        ASSERT_EQ(g.graph->AddFilter(g.sources.back()->asFilter(), i == 0   ? u"a"
                                                                   : i == 1 ? u"b"
                                                                            : u"c"),
                  S_OK);
        ASSERT_EQ(g.graph->ConnectDirect(g.sources.back()->pin(), free.get(), nullptr), S_OK);
    }
    EXPECT_EQ(pinsOf(g.mux.get(), PINDIR_INPUT).size(), 4u);
}

// Runs `work` in a child process whose files may not grow past `limitBytes` (the kernel answers
// EFBIG, as for a full disk, once SIGXFSZ is ignored) and gives back the report it made.
std::string reportFromSizeLimitedChild(rlim_t limitBytes, const std::function<std::string()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string report = work();
        if (write(fds[1], report.data(), report.size()) != static_cast<ssize_t>(report.size()))
            _exit(3);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the writing child died (status " + std::to_string(status) + ")");
    return report;
}

// Files that may not grow past a few kilobytes: the failure must be reported, by Run or by
// EC_ERRORABORT, and the run must never complete.
TEST(AviMuxFilter, FullDiskIsAnAbortNeverACompletion)
{
    const std::string path = tempPath("mux_full");
    const std::string report = reportFromSizeLimitedChild(20000, [&path]() {
        LONG code = -1;
        HRESULT runResult = S_OK;
        MuxGraph g;
        if (g.build(path, true) == S_OK)
            code = g.runToEnd(&runResult);
        // The first write can fail while the graph is still starting (a sample that comes while
        // paused writes the header), and then Run itself reports the failure.
        return FAILED(runResult) ? std::string("run failed\n") : std::to_string(code) + "\n";
    });
    EXPECT_TRUE(report == std::to_string(EC_ERRORABORT) + "\n" || report == "run failed\n") << report;
    std::remove(path.c_str());
}

// --- Whole films through the compressors, the multiplexer and the writer ----------------------

using media_test::encodeFile;
using media_test::EncodeOutcome;
using media_test::EncodeRecipe;

std::string scratchDir()
{
    const std::string dir = media_test::fixtureDir() + "/mux-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    return dir;
}

// --- Paths that cannot be written -----------------------------------------------------------

struct PathCase {
    const char *name;
    std::string (*make)(const std::string &dir);
    HRESULT expected;
};

const PathCase kUnwritablePaths[] = {
    {"missing folder", [](const std::string &dir) { return dir + "/no such folder/out.avi"; },
     platform::kHrFileNotFound},
    {"below a plain file",
     [](const std::string &dir) {
         const std::string file = dir + "/plain";
         media_test::runCommand("touch " + media_test::shellQuote(file));
         return file + "/out.avi";
     },
     platform::kHrFileNotFound},
    {"a folder itself", [](const std::string &dir) { return dir; }, platform::kHrIsFolder},
    {"empty", [](const std::string &) { return std::string(); }, E_INVALIDARG},
};

// The whole road (compressor, multiplexer, writer): the run fails as it starts, with the reason.
TEST(AviMuxFile, AnUnwritablePathFailsTheRunWithItsReason)
{
    const std::string dir = scratchDir();
    for (const PathCase &c : kUnwritablePaths) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(dir);
        EncodeRecipe recipe;
        recipe.frames = 2;
        const EncodeOutcome outcome = encodeFile(path, recipe);
        EXPECT_EQ(outcome.failedCall, "open");
        EXPECT_EQ(outcome.hr, c.expected);
        EXPECT_TRUE(FAILED(outcome.finishHr)) << "a run that never started is not a written film";
    }
}

// --- A full disk ------------------------------------------------------------------------------

// Writes the recipe in a child process whose files may not grow past `limitBytes`; the child
// reports the outcome: failed step, its result, how the run ended.
EncodeOutcome encodeWithSizeLimit(const std::string &path, const EncodeRecipe &recipe, rlim_t limitBytes)
{
    const std::string report = reportFromSizeLimitedChild(limitBytes, [&]() {
        const EncodeOutcome outcome = encodeFile(path, recipe);
        return outcome.failedCall + "\n" + std::to_string(outcome.hr) + "\n" +
               std::to_string(outcome.finishHr) + "\n";
    });
    EncodeOutcome outcome;
    std::istringstream lines(report);
    std::string hr;
    std::string finishHr;
    std::getline(lines, outcome.failedCall);
    std::getline(lines, hr);
    std::getline(lines, finishHr);
    outcome.hr = static_cast<HRESULT>(std::stol(hr));
    outcome.finishHr = static_cast<HRESULT>(std::stol(finishHr));
    return outcome;
}

TEST(AviMuxFile, AFullDiskIsReportedNeverSuccessWhereverItComes)
{
    const std::string dir = scratchDir();
    EncodeRecipe recipe;
    recipe.videoEncoder = "rawvideo";
    recipe.audioEncoder = "pcm_s16le";
    recipe.width = 64;
    recipe.height = 48;
    recipe.frames = 60;
    recipe.noise = true;
    const std::string complete = dir + "/complete.avi";
    const EncodeOutcome unlimited = encodeFile(complete, recipe);
    ASSERT_EQ(unlimited.hr, S_OK) << unlimited.failedCall;
    const auto fullSize = static_cast<rlim_t>(std::filesystem::file_size(complete));
    ASSERT_GT(fullSize, 300000u);

    // Out of room in the header, among the packets (ulimit -f 64), while the index is written,
    // and for the very last byte.
    for (const rlim_t limit : {rlim_t{4096}, rlim_t{64 * 1024}, fullSize - 1000, fullSize - 1}) {
        SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(fullSize));
        const std::string path = dir + "/limited-" + std::to_string(limit) + ".avi";
        const EncodeOutcome outcome = encodeWithSizeLimit(path, recipe, limit);
        EXPECT_EQ(outcome.hr, platform::kHrDiskFull) << "first failure in " << outcome.failedCall;
        EXPECT_EQ(outcome.finishHr, platform::kHrDiskFull);
        EXPECT_FALSE(std::filesystem::exists(path)) << "a damaged film is left under its name";
    }
    // The same recipe with just enough room is a success: the limit, not the recipe, failed.
    const EncodeOutcome roomy = encodeWithSizeLimit(dir + "/roomy.avi", recipe, fullSize);
    EXPECT_EQ(roomy.hr, S_OK) << roomy.failedCall;
    EXPECT_EQ(media_test::ffprobeFrameCount(dir + "/roomy.avi"), 60);
}

// --- The master stream ------------------------------------------------------------------------

TEST(AviMuxFile, SoundPastTheMasterVideosEndIsLeftOut)
{
    const std::string dir = scratchDir();
    struct MasterCase {
        int masterStream;
        int64_t expectedSamples; // PCM in 1024-sample packets: whole packets that start in time
    };
    const int64_t videoSamples = 30 * 44100 / 15; // 2 s
    const MasterCase cases[] = {
        {0, (videoSamples + 1023) / 1024 * 1024},
        {-1, 2 * videoSamples},
    };
    for (const MasterCase &c : cases) {
        SCOPED_TRACE("master " + std::to_string(c.masterStream));
        EncodeRecipe recipe;
        recipe.audioEncoder = "pcm_s16le";
        recipe.width = 64;
        recipe.height = 48;
        recipe.frames = 30;
        recipe.soundSamples = 2 * videoSamples;
        recipe.masterStream = c.masterStream;
        const std::string path = dir + "/master" + std::to_string(c.masterStream) + ".avi";
        const EncodeOutcome outcome = encodeFile(path, recipe);
        ASSERT_EQ(outcome.hr, S_OK) << outcome.failedCall;
        EXPECT_EQ(media_test::ffprobeFrameCount(path), 30);
        EXPECT_EQ(static_cast<int64_t>(media_test::ffmpegPcm(path, 2).size() / 2), c.expectedSamples);
    }
}

// A frame the pump never delivered leaves an empty place: the later frames keep their times.
TEST(AviMuxFile, MissingFrameNumbersLeaveGapsAndLaterFramesKeepTheirTimes)
{
    const std::string path = scratchDir() + "/gaps.avi";
    EncodeRecipe recipe;
    recipe.width = 64;
    recipe.height = 48;
    recipe.frameNumbers = {0, 1, 2, 5, 6};
    const EncodeOutcome outcome = encodeFile(path, recipe);
    ASSERT_EQ(outcome.hr, S_OK) << outcome.failedCall;

    const media_test::CommandResult packets =
        media_test::runCommand(media_test::shellQuote(TVR_FFPROBE) +
                               " -v error -select_streams v:0 -show_entries packet=pts "
                               "-of csv=p=0 " +
                               media_test::shellQuote(path));
    ASSERT_EQ(packets.status, 0);
    EXPECT_EQ(packets.output, "0\n1\n2\n5\n6\n");
    const media_test::CommandResult length =
        media_test::runCommand(media_test::shellQuote(TVR_FFPROBE) +
                               " -v error -select_streams v:0 -show_entries stream=nb_frames "
                               "-of csv=p=0 " +
                               media_test::shellQuote(path));
    EXPECT_EQ(length.output, "7\n") << "the header counts the empty places";
    EXPECT_EQ(media_test::readBars(media_test::ffmpegBgraFrame(path, 3, 64, 48), 64, 48), 5)
        << "the fourth picture is frame 5";
}

} // namespace
