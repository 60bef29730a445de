// The engine's compression graph on the real layer: the message of each failing step shown to
// the user, a run that cannot write its file, and a complete render ended the editor's way,
// read back with ffprobe.
#include <QApplication>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "engine/editor_engine.h"
#include "engine/frame_source_control.h"
#include "media_fixtures.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/capture_graph_builder.h"
#include "platform/graph/compressor_factory.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/media/compressor_filter.h"
#include "platform/window/window_registry.h"
#include "render/render_request.h"
#include "sequences/audio_source_control.h"
#include "tests/support/modal_helpers.h"

namespace {

using media_test::runCommand;
using media_test::shellQuote;

constexpr char kBuildFailureTail[] =
    ", \n the compression could not be run, \nyou may not have installed Directx run time";

bool fileExists(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Every compressor of the catalogue but the audio ones, which cannot be bound.
HRESULT videoCompressorsOnly(const platform::EncoderEntry &encoder, REFIID iid, void **out)
{
    if (encoder.kind == platform::EncoderKind::Audio)
        return E_FAIL;
    return platform::makeCompressorFilter(encoder, iid, out);
}

// A real first-version builder that already works on a graph of its own, so that it refuses
// the one the editor gives it.
HRESULT builderWithAGraph(REFIID iid, void **out)
{
    ComPtr<ICaptureGraphBuilder> builder;
    HRESULT hr = platform::createCaptureGraphBuilder(IID_ICaptureGraphBuilder,
                                                     reinterpret_cast<void **>(builder.put()));
    if (FAILED(hr))
        return hr;
    ComPtr<IGraphBuilder> other;
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void **>(other.put()));
    if (FAILED(hr) || FAILED(hr = builder->SetFiltergraph(other.get())))
        return hr;
    return builder->QueryInterface(iid, out);
}

// The editor's main window as the owner of the boxes: a registered widget.
struct MainWindow {
    QWidget widget;
    HWND handle = platform::registerWindow(&widget, [](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
};

class CompressionGraphBuildTest : public ::testing::Test {
protected:
    EditorEngine &engine = editorEngine();
    MainWindow mainWindow;

    void SetUp() override
    {
        engine.resetPlayer();
        engine.frameWidth = 320;
        engine.frameHeight = 240;
        engine.outputFps = 15.0f;
        engine.mainWindow = mainWindow.handle;
        mainWindow.widget.show();
    }
    void TearDown() override
    {
        engine.stopCompressionGraph();
        engine.releaseCompressionGraph();
        platform::clearClassOverrides();
        platform::installCompressorFilters();
        engine.mainWindow = nullptr;
        engine.frameWidth = engine.frameHeight = 0;
    }

    RenderRequest request(const std::string &fileName, const std::string &video = "MPEG-4 Part 2",
                          const std::string &audio = "MPEG Layer-3") const
    {
        RenderRequest r;
        r.file = media_test::fixtureDir() + "/" + fileName;
        std::remove(r.file.c_str());
        r.videoCompressor = video;
        r.audioCompressor = audio;
        return r;
    }
};

// Every box the operation shows, answered with OK.
struct BoxesSeen {
    std::vector<std::shared_ptr<tvr_test::ModalRecord>> records;
    explicit BoxesSeen(int expected)
    {
        for (int i = 0; i < expected; ++i)
            records.push_back(tvr_test::answerNextModal("OK"));
    }
};

void expectErrorBox(const tvr_test::ModalRecord &box, const std::string &text)
{
    ASSERT_TRUE(box.seen) << "no message box for: " << text;
    EXPECT_EQ(box.title.toStdString(), "Error");
    EXPECT_EQ(box.text.toStdString(), text);
    EXPECT_EQ(box.buttons, QStringList{"OK"});
}

TEST_F(CompressionGraphBuildTest, EachFailingStepShowsItsMessageAndWritesNoFile)
{
    struct FailureCase {
        const char *what;
        std::function<void()> provoke;
        int frameWidth, frameHeight;
        const char *videoCompressor;
        std::string message;
    };
    const std::string noRuntime =
        "Could not create the compression elements, \nyou may not have installed Directx run time";
    const FailureCase kCases[] = {
        {"no capture graph builder", [] { platform::overrideClass(CLSID_CaptureGraphBuilder, nullptr); }, 320,
         240, "MPEG-4 Part 2", noRuntime},
        {"no graph manager", [] { platform::overrideClass(CLSID_FilterGraph, nullptr); }, 320, 240,
         "MPEG-4 Part 2", noRuntime},
        {"the builder refuses the graph",
         [] { platform::overrideClass(CLSID_CaptureGraphBuilder, &builderWithAGraph); }, 320, 240,
         "MPEG-4 Part 2", noRuntime},
        {"no compressor can be bound", [] { platform::setCompressorFilterFactory(nullptr); }, 320, 240,
         "MPEG-4 Part 2", "Could not add video compression filter"},
        {"no multiplexer", [] { platform::overrideClass(CLSID_AviDest, nullptr); }, 320, 240, "MPEG-4 Part 2",
         "Could not create add avi mux filter, \nyou may not have installed Directx run time"},
        {"no audio compressor", [] { platform::setCompressorFilterFactory(&videoCompressorsOnly); }, 320, 240,
         "MPEG-4 Part 2",
         "Could not get audio encoder filter, \nyou may not have installed Directx run time"},
        {"no file writer", [] { platform::overrideClass(CLSID_FileWriter, nullptr); }, 320, 240,
         "MPEG-4 Part 2",
         "Could not get file writer filter, \nthe file can not be saved, \nyou may not have installed "
         "Directx run "
         "time"},
        // Microsoft Video 1 codes blocks of 4 x 4 pixels and cannot open for 322 x 242.
        {"video compressor refuses the frames", [] {}, 322, 242, "Microsoft Video 1",
         std::string("Could not connect Videosource to VideoEncoder") + kBuildFailureTail},
    };
    for (const FailureCase &c : kCases) {
        SCOPED_TRACE(c.what);
        c.provoke();
        engine.frameWidth = c.frameWidth;
        engine.frameHeight = c.frameHeight;
        const RenderRequest r = request("build_failure.avi", c.videoCompressor);
        BoxesSeen boxes(1);
        EXPECT_FALSE(engine.buildCompressionGraph(r));
        expectErrorBox(*boxes.records[0], c.message);
        // The writer gets its file name only once every connection is made.
        EXPECT_FALSE(fileExists(r.file));
        EXPECT_TRUE(tvr_test::allModalsAnswered());
        // The caller releases what a failed build left, as the render driver does.
        engine.releaseCompressionGraph();
        EXPECT_EQ(engine.compressionGraph, nullptr);
        EXPECT_EQ(engine.compressionControl, nullptr);
        platform::clearClassOverrides();
        platform::installCompressorFilters();
    }
}

TEST_F(CompressionGraphBuildTest, AnUnwritablePathFailsTheRunNotTheBuild)
{
    const RenderRequest r = request("no such folder/render.avi");
    BoxesSeen boxes(1);
    ASSERT_TRUE(engine.buildCompressionGraph(r));
    ASSERT_NE(engine.compressionControl, nullptr);
    EXPECT_FALSE(boxes.records[0]->seen) << "the build showed: " << boxes.records[0]->text.toStdString();
    EXPECT_FALSE(engine.runCompressionGraph());
    expectErrorBox(*boxes.records[0],
                   "Could not start compression, \n please choose an other compressor combination.");
}

// What the two streams' callbacks share with the test: in a render the frame pump and the sound
// feeder stop their own compressor when their stream has delivered its length.
struct StreamEnds {
    std::atomic<int> frames{0};
    std::atomic<int> blocks{0};
    std::atomic<bool> videoEnded{false};
    std::atomic<bool> audioEnded{false};
};
StreamEnds gEnds;
constexpr int kFrames = 45; // 3 s at 15 frames a second
constexpr int kBlocks = 3 * 176400 / 4096;

// The samples arrive zeroed: black pictures and silence are enough for the file's structure.
std::int32_t endVideoAtItsLength(std::int32_t, std::int32_t, std::int32_t, std::uint8_t *)
{
    const int n = gEnds.frames.fetch_add(1);
    if (n == kFrames) {
        editorEngine().videoCompressor->Stop();
        gEnds.videoEnded = true;
    }
    return 0;
}

std::int32_t endSoundAtItsLength(std::uint8_t *)
{
    const int n = gEnds.blocks.fetch_add(1);
    if (n == kBlocks) {
        editorEngine().audioCompressor->Stop();
        gEnds.audioEnded = true;
    }
    return 0;
}

std::map<std::string, std::string> probeStream(const std::string &path, const std::string &stream)
{
    const media_test::CommandResult result =
        runCommand(shellQuote(TVR_FFPROBE) + " -v error -count_frames -select_streams " + stream +
                   " -show_entries stream=codec_type,codec_name,width,height,avg_frame_rate,nb_read_frames,"
                   "sample_rate,channels -of default=nw=1 " +
                   shellQuote(path));
    std::map<std::string, std::string> values;
    if (result.status != 0)
        return values;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

TEST_F(CompressionGraphBuildTest, ARenderEndedStreamByStreamWritesAnAviThatFfprobeReads)
{
    const RenderRequest r = request("compression_graph_build.avi");
    BoxesSeen boxes(1);
    ASSERT_TRUE(engine.buildCompressionGraph(r)) << boxes.records[0]->text.toStdString();
    EXPECT_FALSE(boxes.records[0]->seen);
    // The names the graph knows its filters by.
    for (const char16_t *name :
         {u"encoder", u"Frame Source", u"avimux", u"audio source", u"audio encoder", u"writer"}) {
        ComPtr<IBaseFilter> filter;
        EXPECT_EQ(engine.compressionGraph->FindFilterByName(name, filter.put()), S_OK);
    }

    // The streams stand in for the frame pump and the sound feeder, which end a render the same
    // way: each stops its own compressor once its length has been delivered.
    gEnds.frames = 0;
    gEnds.blocks = 0;
    gEnds.videoEnded = false;
    gEnds.audioEnded = false;
    {
        ComPtr<IFrameSourceControl> frames;
        ASSERT_EQ(ComPtr<IBaseFilter>(engine.compressionFrameSource)
                      .queryInterface(IID_IFrameSourceControl, frames),
                  S_OK);
        frames->SetFrameCallback(&endVideoAtItsLength);
        ComPtr<IAudioSourceControl> sound;
        ASSERT_EQ(
            ComPtr<IBaseFilter>(engine.compressionAudioSource).queryInterface(IID_IAudioSourceControl, sound),
            S_OK);
        sound->SetSampleCallback(&endSoundAtItsLength);
    }
    ASSERT_TRUE(engine.runCompressionGraph()) << boxes.records[0]->text.toStdString();

    // Only so that a stream that never ends fails instead of hanging.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!(gEnds.videoEnded && gEnds.audioEnded) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gEnds.videoEnded && gEnds.audioEnded)
        << "frames " << gEnds.frames << ", sound blocks " << gEnds.blocks;
    engine.stopCompressionGraph();
    engine.releaseCompressionGraph();
    EXPECT_EQ(engine.compressionGraph, nullptr);
    EXPECT_EQ(engine.compressionFrameSource, nullptr);
    EXPECT_EQ(engine.muxOutPin, nullptr);

    std::map<std::string, std::string> video = probeStream(r.file, "v:0");
    EXPECT_EQ(video["codec_type"], "video");
    EXPECT_EQ(video["codec_name"], "mpeg4");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "240");
    EXPECT_EQ(video["avg_frame_rate"], "15/1");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(kFrames));
    std::map<std::string, std::string> audio = probeStream(r.file, "a:0");
    EXPECT_EQ(audio["codec_type"], "audio");
    EXPECT_EQ(audio["codec_name"], "mp3");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], "2");
}

} // namespace
