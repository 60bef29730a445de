// The file source filter added by IGraphBuilder::AddSourceFilter, in real graphs: converted to AVI
// through the MPEG-4 compressor and the multiplexer with its sound copied, checked by ffprobe;
// pictures, positions, stopping and restarting against a sink that can hold a sample; files it
// must refuse.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "media_fixtures.h"
#include "platform/com/class_registry.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/graph/capture_graph_builder_interfaces.h"
#include "platform/graph/device_interfaces.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/media_type.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/kernel/event.h"
#include "render/find_compressor_by_name.h"
#include "test_kit.h"

namespace {

using media_test::makeFixture;
using media_test::runCommand;
using media_test::shellQuote;
using test_kit::pinNamed;
using test_kit::pinsOf;
using test_kit::RecordingSink;
using test_kit::SampleRecord;

constexpr REFERENCE_TIME kHns = 10000000;

using test_kit::create;

std::u16string wide(const std::string &ascii)
{
    return std::u16string(ascii.begin(), ascii.end()); // the tests' paths are ASCII
}

// The multiplexer's input that is still free.
ComPtr<IPin> freeInput(IBaseFilter *filter) { return test_kit::freePin(filter, PINDIR_INPUT); }

ComPtr<IMediaSeeking> seekingOf(IUnknown *object)
{
    void *raw = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IMediaSeeking, &raw), S_OK);
    ComPtr<IMediaSeeking> seeking;
    seeking.attach(static_cast<IMediaSeeking *>(raw));
    return seeking;
}

// A value of ffprobe's, for the stream selected ("v:0", "a:0"); empty when there is none.
std::string probe(const std::string &path, const std::string &stream, const std::string &entry,
                  bool countFrames = false)
{
    const std::string command = shellQuote(TVR_FFPROBE) + " -v error" +
                                (countFrames ? " -count_frames" : "") + " -select_streams " + stream +
                                " -show_entries stream=" + entry +
                                " -of default=nokey=1:noprint_wrappers=1 " + shellQuote(path) + " 2>&1";
    std::string out = runCommand(command).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A rate as ffprobe prints it ("30000/1001").
double rateOf(const std::string &fraction)
{
    const std::size_t slash = fraction.find('/');
    const double num = std::atof(fraction.substr(0, slash).c_str());
    const double den = slash == std::string::npos ? 1.0 : std::atof(fraction.substr(slash + 1).c_str());
    return den > 0 ? num / den : 0.0;
}

// The length of the first sound stream as ffmpeg decodes it, in seconds (mono 44100 Hz).
double decodedSoundSeconds(const std::string &path)
{
    const media_test::CommandResult result =
        runCommand(shellQuote(TVR_FFMPEG) + " -v error -nostdin -i " + shellQuote(path) +
                   " -map 0:a:0 -ac 1 -ar 44100 -f s16le -");
    EXPECT_EQ(result.status, 0) << path;
    return static_cast<double>(result.output.size()) / 2.0 / 44100.0;
}

struct SourceCase {
    const char *name;
    const char *ffmpegArgs;
    const char *extension;
    const char *soundCodecInAvi; // as ffprobe names the AVI's sound stream
};

void PrintTo(const SourceCase &c, std::ostream *out) { *out << c.name; }

const SourceCase kSources[] = {
    {"h264_aac_mp4",
     "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 "
     "-c:v libx264 -pix_fmt yuv420p -bf 2 -c:a aac",
     "mp4", "aac"},
    {"mpeg1_mp2_mpg",
     "-f lavfi -i testsrc2=size=160x120:rate=30000/1001 -f lavfi -i sine=frequency=440:sample_rate=44100 -t "
     "2 "
     "-c:v mpeg1video -bf 2 -g 12 -c:a mp2",
     "mpg", "mp2"},
    {"mjpeg_pcm_avi",
     "-f lavfi -i testsrc2=size=160x120:rate=15 -f lavfi -i sine=frequency=440:sample_rate=22050 -t 2 "
     "-c:v mjpeg -c:a pcm_s16le",
     "avi", "pcm_s16le"},
    // The avi muxer does not take ALAC: the sound is decoded to PCM on the way.
    {"mpeg4_alac_mov",
     "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 "
     "-c:v mpeg4 -c:a alac",
     "mov", "pcm_s16le"},
};

class FileSourceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        graph = nullptr;
        EXPECT_EQ(platform::liveFilterGraphs(), 0) << "graphs leaked";
        EXPECT_EQ(platform::liveLayerObjects(), 0) << "filters or pins of the layer leaked";
    }

    ComPtr<IBaseFilter> addSource(const std::string &path)
    {
        ComPtr<IBaseFilter> source;
        EXPECT_EQ(graph->AddSourceFilter(wide(path).c_str(), nullptr, source.put()), S_OK) << path;
        return source;
    }

    ComPtr<IGraphBuilder> graph = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
};

class FileSourceConversion : public FileSourceTest, public ::testing::WithParamInterface<SourceCase> {};

// What the converter does: pictures through the compressor, sound straight into the AVI.
TEST_P(FileSourceConversion, ConvertsEveryFrameAndCopiesTheSound)
{
    const SourceCase &c = GetParam();
    const std::string input = makeFixture(c.name, c.ffmpegArgs, c.extension);
    const std::string output = std::string(::testing::TempDir()) + "/file_source_" + c.name + "_" +
                               std::to_string(getpid()) + ".avi";

    ComPtr<IBaseFilter> source = addSource(input);
    ASSERT_TRUE(source);
    ComPtr<IBaseFilter> compressor = FindCompressorByName(CLSID_VideoCompressorCategory, "MPEG-4 Part 2");
    ASSERT_TRUE(compressor);
    ASSERT_EQ(graph->AddFilter(compressor.get(), u"Compressor"), S_OK);
    ComPtr<IBaseFilter> mux = create<IBaseFilter>(CLSID_AviDest, IID_IBaseFilter);
    ComPtr<IBaseFilter> writer = create<IBaseFilter>(CLSID_FileWriter, IID_IBaseFilter);
    ASSERT_EQ(graph->AddFilter(mux.get(), u"AVI Mux"), S_OK);
    ASSERT_EQ(graph->AddFilter(writer.get(), u"File Writer"), S_OK);
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(ComPtr<IBaseFilter>(writer).queryInterface(IID_IFileSinkFilter, sink), S_OK);
    ASSERT_EQ(sink->SetFileName(wide(output).c_str(), nullptr), S_OK);

    ComPtr<IPin> video = pinNamed(source.get(), u"Video");
    ComPtr<IPin> audio = pinNamed(source.get(), u"Audio");
    ASSERT_TRUE(video && audio);
    ASSERT_EQ(graph->Connect(video.get(), pinsOf(compressor.get(), PINDIR_INPUT)[0].get()), S_OK);
    ASSERT_EQ(graph->Connect(pinsOf(compressor.get(), PINDIR_OUTPUT)[0].get(), freeInput(mux.get()).get()),
              S_OK);
    ASSERT_EQ(graph->Connect(audio.get(), freeInput(mux.get()).get()), S_OK);
    ASSERT_EQ(graph->Connect(pinsOf(mux.get(), PINDIR_OUTPUT)[0].get(),
                             pinsOf(writer.get(), PINDIR_INPUT)[0].get()),
              S_OK);

    ComPtr<IMediaSeeking> seeking = seekingOf(source.get());
    LONGLONG duration = 0, position = -1;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    const double frameSeconds = 1.0 / rateOf(probe(input, "v:0", "avg_frame_rate"));
    ASSERT_GT(frameSeconds, 0.0);
    EXPECT_NEAR(static_cast<double>(duration) / kHns, 2.0, 2 * frameSeconds);
    ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 0);
    // The multiplexer learns the film's length through the compressor, for a progress bar.
    LONGLONG muxDuration = 0;
    ASSERT_EQ(seekingOf(mux.get())->GetDuration(&muxDuration), S_OK);
    EXPECT_EQ(muxDuration, duration);

    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph.queryInterface(IID_IMediaControl, control), S_OK);
    ASSERT_EQ(graph.queryInterface(IID_IMediaEvent, events), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    HRESULT waited = E_ABORT;
    std::vector<LONGLONG> positions;
    for (int slice = 0; slice < 600 && waited == E_ABORT; ++slice) {
        waited = events->WaitForCompletion(100, &code);
        seeking->GetCurrentPosition(&position);
        positions.push_back(position);
    }
    ASSERT_EQ(waited, S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    for (std::size_t i = 1; i < positions.size(); ++i)
        EXPECT_GE(positions[i], positions[i - 1]) << "the position went back";
    EXPECT_NEAR(static_cast<double>(positions.back()) / kHns, static_cast<double>(duration) / kHns,
                2 * frameSeconds)
        << "the position at the end is how far both pins delivered";
    ASSERT_EQ(control->Stop(), S_OK);

    const std::string sourceFrames = probe(input, "v:0", "nb_read_frames", true);
    ASSERT_FALSE(sourceFrames.empty());
    EXPECT_EQ(probe(output, "v:0", "codec_name"), "mpeg4");
    EXPECT_EQ(probe(output, "v:0", "nb_read_frames", true), sourceFrames);
    EXPECT_EQ(probe(output, "a:0", "codec_name"), c.soundCodecInAvi);
    EXPECT_NEAR(decodedSoundSeconds(output), decodedSoundSeconds(input), frameSeconds);
    std::remove(output.c_str());
}

// The converter's way: the capture graph builder makes the multiplexer and writer, one
// RenderStream takes the pictures through the compressor, a second the other stream straight in.
TEST_P(FileSourceConversion, TwoRenderStreamCallsThroughTheCaptureGraphBuilder)
{
    const SourceCase &c = GetParam();
    const std::string input = makeFixture(c.name, c.ffmpegArgs, c.extension);
    const std::string output = std::string(::testing::TempDir()) + "/file_source_builder_" + c.name + "_" +
                               std::to_string(getpid()) + ".avi";
    std::remove(output.c_str());
    graph = nullptr;

    ComPtr<ICaptureGraphBuilder2> builder =
        create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
    ASSERT_TRUE(builder);
    ComPtr<IBaseFilter> mux;
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, wide(output).c_str(), mux.put(), nullptr), S_OK);
    ASSERT_EQ(builder->GetFiltergraph(graph.put()), S_OK);
    ComPtr<IBaseFilter> source = addSource(input);
    ASSERT_TRUE(source);
    ComPtr<IBaseFilter> compressor = FindCompressorByName(CLSID_VideoCompressorCategory, "MPEG-4 Part 2");
    ASSERT_TRUE(compressor);
    ASSERT_EQ(graph->AddFilter(compressor.get(), u"Compressor"), S_OK);
    ASSERT_EQ(builder->RenderStream(nullptr, nullptr, source.get(), compressor.get(), mux.get()), S_OK);
    ASSERT_EQ(builder->RenderStream(nullptr, nullptr, source.get(), nullptr, mux.get()), S_OK);

    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph.queryInterface(IID_IMediaControl, control), S_OK);
    ASSERT_EQ(graph.queryInterface(IID_IMediaEvent, events), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    ASSERT_EQ(control->Stop(), S_OK);
    control = nullptr;
    events = nullptr;
    builder = nullptr;

    const double frameSeconds = 1.0 / rateOf(probe(input, "v:0", "avg_frame_rate"));
    EXPECT_EQ(probe(output, "v:0", "codec_name"), "mpeg4");
    EXPECT_EQ(probe(output, "v:0", "nb_read_frames", true), probe(input, "v:0", "nb_read_frames", true));
    EXPECT_EQ(probe(output, "a:0", "codec_name"), c.soundCodecInAvi);
    EXPECT_NEAR(decodedSoundSeconds(output), decodedSoundSeconds(input), frameSeconds);
    std::remove(output.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, FileSourceConversion, ::testing::ValuesIn(kSources),
                         [](const auto &info) { return std::string(info.param.name); });

constexpr DWORD kI420 = 0x30323449; // 'I', '4', '2', '0'
constexpr DWORD kIyuv = 0x56555949; // 'I', 'Y', 'U', 'V'

// A sink of pictures of one subtype (RGB32 unless told, like a renderer; GUID_NULL for any) that
// keeps every picture and the sample times; its Receive may block, as a renderer's does, and a
// flush lets a held one go.
ComPtr<RecordingSink> pictureSink(GUID accepted = MEDIASUBTYPE_RGB32)
{
    ComPtr<RecordingSink> sink = RecordingSink::create([accepted](const AM_MEDIA_TYPE &type) {
        return type.majortype == MEDIATYPE_Video && (accepted == GUID_NULL || type.subtype == accepted);
    });
    sink->blocking = true;
    return sink;
}

std::string bytesOf(const SampleRecord &r) { return std::string(r.bytes.begin(), r.bytes.end()); }

TEST_F(FileSourceTest, DeliversBottomUpPicturesAndStopsWhileHeldThenStartsAgain)
{
    const std::string input =
        makeFixture("ffv1_avi", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 20 -c:v ffv1", "avi");
    ComPtr<IBaseFilter> source = addSource(input);
    ASSERT_TRUE(source);
    EXPECT_FALSE(pinNamed(source.get(), u"Audio")) << "a file without sound has no sound pin";
    ComPtr<RecordingSink> sink = pictureSink();
    ASSERT_EQ(graph->AddFilter(sink.get(), u"sink"), S_OK);
    ComPtr<IPin> video = pinNamed(source.get(), u"Video");
    ASSERT_EQ(graph->Connect(video.get(), sink->pin), S_OK);

    AM_MEDIA_TYPE type{};
    ASSERT_EQ(video->ConnectionMediaType(&type), S_OK);
    const VIDEOINFOHEADER *vih = platform::videoInfo(type);
    ASSERT_NE(vih, nullptr);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB32);
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    EXPECT_EQ(vih->bmiHeader.biWidth, 64);
    EXPECT_EQ(vih->bmiHeader.biHeight, 48) << "bottom-up";
    EXPECT_EQ(vih->bmiHeader.biBitCount, 32);
    FreeMediaType(type);

    ComPtr<IMediaControl> control;
    ASSERT_EQ(graph.queryInterface(IID_IMediaControl, control), S_OK);
    ComPtr<IMediaSeeking> seeking = seekingOf(source.get());
    sink->holdAt = 4;
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ASSERT_TRUE(sink->waitUntilHeld(std::chrono::seconds(30))) << "the fifth picture never came";
    LONGLONG position = 0;
    ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 4 * 400000) << "four pictures delivered, the fifth held";
    ComPtr<IMediaSeeking> pinSeeking = seekingOf(video.get());
    ASSERT_EQ(pinSeeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 4 * 400000);

    // The source's own Stop must free its thread from the held Receive.
    EXPECT_EQ(source->Stop(), S_OK);
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(sink->endOfStreamCount(), 0) << "a stopped stream does not end";

    {
        const std::vector<SampleRecord> held = sink->samples();
        ASSERT_FALSE(held.empty());
        const std::string firstPicture = bytesOf(held.front());
        std::string expected = media_test::ffmpegBgraFrame(input, 0, 64, 48);
        ASSERT_EQ(firstPicture.size(), expected.size());
        std::string flipped;
        for (int y = 47; y >= 0; --y)
            flipped += firstPicture.substr(static_cast<std::size_t>(y) * 64 * 4, 64 * 4);
        for (std::size_t i = 3; i < flipped.size(); i += 4)
            expected[i] = flipped[i]; // X is not alpha
        EXPECT_TRUE(flipped == expected) << "the first picture, turned top-down, is ffmpeg's";
        sink->clear();
    }

    // Run again: from the first picture to the end of the stream.
    sink->holdAt = test_kit::kNoLimit;
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(sink->waitForEndOfStream(1, std::chrono::seconds(30))) << "no end of stream";
    const std::vector<SampleRecord> again = sink->samples();
    EXPECT_EQ(again.size(), 20u);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front().start, 0);
    EXPECT_EQ(again.back().start, 19 * 400000);
    ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 20 * 400000);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 20 * 400000);
    DWORD capabilities = AM_SEEKING_CanGetDuration | AM_SEEKING_CanSeekAbsolute;
    EXPECT_EQ(seeking->CheckCapabilities(&capabilities), S_FALSE) << "no positioning is offered";
    EXPECT_EQ(capabilities, AM_SEEKING_CanGetDuration);
    EXPECT_EQ(control->Stop(), S_OK);
}

// The video pin's proposals, in order, as subtype and bit count.
std::vector<std::pair<GUID, int>> proposalsOf(IPin *pin, LONG width, LONG height, REFERENCE_TIME perFrame)
{
    std::vector<std::pair<GUID, int>> found;
    ComPtr<IEnumMediaTypes> types;
    EXPECT_EQ(pin->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE *type = nullptr;
    while (types && types->Next(1, &type, nullptr) == S_OK) {
        const VIDEOINFOHEADER *vih = platform::videoInfo(*type);
        EXPECT_NE(vih, nullptr);
        if (vih) {
            const BITMAPINFOHEADER &bmi = vih->bmiHeader;
            EXPECT_EQ(type->majortype, MEDIATYPE_Video);
            EXPECT_EQ(bmi.biWidth, width);
            EXPECT_EQ(bmi.biHeight, height);
            EXPECT_EQ(vih->AvgTimePerFrame, perFrame);
            EXPECT_EQ(bmi.biSizeImage, type->lSampleSize);
            EXPECT_EQ(static_cast<int64_t>(bmi.biSizeImage), int64_t{width} * height * bmi.biBitCount / 8);
            EXPECT_EQ(bmi.biCompression, type->subtype == MEDIASUBTYPE_RGB32 ? BI_RGB : type->subtype.Data1);
            found.emplace_back(type->subtype, bmi.biBitCount);
        }
        DeleteMediaType(type);
        type = nullptr;
    }
    return found;
}

TEST_F(FileSourceTest, ProposesI420FirstThenRgb32AndRgb32AloneForOddSizes)
{
    struct Case {
        const char *name;
        const char *ffmpegArgs;
        LONG width, height;
        std::vector<std::pair<GUID, int>> expected;
    };
    const Case cases[] = {
        {"ffv1_even_avi",
         "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v ffv1",
         64,
         48,
         {{fourccSubtype(kI420), 12}, {MEDIASUBTYPE_RGB32, 32}}},
        {"ffv1_odd_bgr0_avi",
         "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -vf scale=63:47 -c:v ffv1 -pix_fmt bgr0",
         63,
         47,
         {{MEDIASUBTYPE_RGB32, 32}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IBaseFilter> source = addSource(makeFixture(c.name, c.ffmpegArgs, "avi"));
        ASSERT_TRUE(source);
        EXPECT_EQ(proposalsOf(pinNamed(source.get(), u"Video").get(), c.width, c.height, 400000), c.expected);
        ASSERT_EQ(graph->RemoveFilter(source.get()), S_OK);
    }
}

// The I420 pictures are ffmpeg's own yuv420p ones: the decoder's planes untouched for a
// yuv420p stream, one conversion for the others (full-range Motion JPEG to the video range,
// H.264 at 4:2:2 and 4:4:4, RGB); every one of them, again after a stop, and under the IYUV code
// when that is asked for.
TEST_F(FileSourceTest, YuvPicturesAreFfmpegsYuv420pPictures)
{
    struct Case {
        const char *name;
        const char *ffmpegArgs;
        DWORD code;
    };
    const Case cases[] = {
        {"mpeg4_yuv420p_avi", "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 12 -c:v mpeg4 -q:v 5",
         kI420},
        {"mjpeg_yuvj422p_avi",
         "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 12 -c:v mjpeg -pix_fmt yuvj422p", kI420},
        {"mjpeg_yuvj420p_avi",
         "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 12 -c:v mjpeg -pix_fmt yuvj420p", kI420},
        {"h264_yuv422p_avi",
         "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 12 -c:v libx264 -pix_fmt yuv422p -bf 2", kI420},
        {"h264_yuv444p_avi",
         "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 12 -c:v libx264 -pix_fmt yuv444p -bf 2", kI420},
        {"ffv1_bgr0_avi", "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 12 -c:v ffv1 -pix_fmt bgr0",
         kI420},
        {"mpeg4_yuv420p_avi", "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 12 -c:v mpeg4 -q:v 5",
         kIyuv},
    };
    constexpr std::size_t kPictureBytes = 96 * 64 * 3 / 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.code == kI420 ? "I420" : "IYUV");
        const std::string input = makeFixture(c.name, c.ffmpegArgs, "avi");
        const media_test::CommandResult expected =
            runCommand(shellQuote(TVR_FFMPEG) + " -v error -nostdin -i " + shellQuote(input) +
                       " -f rawvideo -pix_fmt yuv420p -");
        ASSERT_EQ(expected.status, 0);
        ASSERT_EQ(expected.output.size(), 12 * kPictureBytes);

        graph = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
        ComPtr<IBaseFilter> source = addSource(input);
        ASSERT_TRUE(source);
        ComPtr<RecordingSink> sink = pictureSink(c.code == kI420 ? GUID_NULL : fourccSubtype(kIyuv));
        ASSERT_EQ(graph->AddFilter(sink.get(), u"sink"), S_OK);
        ComPtr<IPin> video = pinNamed(source.get(), u"Video");
        if (c.code == kI420) {
            ASSERT_EQ(graph->Connect(video.get(), sink->pin), S_OK)
                << "the first proposal suits a sink of any picture";
        } else {
            ComPtr<IEnumMediaTypes> types;
            ASSERT_EQ(video->EnumMediaTypes(types.put()), S_OK);
            AM_MEDIA_TYPE *type = nullptr;
            ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
            type->subtype = fourccSubtype(kIyuv);
            reinterpret_cast<VIDEOINFOHEADER *>(type->pbFormat)->bmiHeader.biCompression = kIyuv;
            EXPECT_EQ(graph->ConnectDirect(video.get(), sink->pin, type), S_OK);
            DeleteMediaType(type);
        }
        AM_MEDIA_TYPE connected{};
        ASSERT_EQ(video->ConnectionMediaType(&connected), S_OK);
        EXPECT_EQ(connected.subtype, fourccSubtype(c.code));
        FreeMediaType(connected);

        ComPtr<IMediaControl> control;
        ASSERT_EQ(graph.queryInterface(IID_IMediaControl, control), S_OK);
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            const int endsBefore = sink->endOfStreamCount();
            ASSERT_EQ(control->Run(), S_OK);
            ASSERT_TRUE(sink->waitForEndOfStream(endsBefore + 1, std::chrono::seconds(30)))
                << "no end of stream";
            EXPECT_EQ(control->Stop(), S_OK);
            const std::vector<SampleRecord> pictures = sink->samples();
            ASSERT_EQ(pictures.size(), 12u);
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                EXPECT_TRUE(bytesOf(pictures[i]) == expected.output.substr(i * kPictureBytes, kPictureBytes))
                    << "picture " << i;
                EXPECT_EQ(pictures[i].start, static_cast<REFERENCE_TIME>(i) * 400000);
            }
            sink->clear();
        }
        control = nullptr;
        sink = nullptr;
        source = nullptr;
        graph = nullptr;
    }
}

// Render still finds the video renderer, which takes RGB32 alone: the source's second proposal,
// or a converter's output fed with the first.
TEST_F(FileSourceTest, RenderOfTheVideoPinReachesTheVideoRenderer)
{
    ComPtr<IBaseFilter> source = addSource(
        makeFixture("ffv1_avi", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 20 -c:v ffv1", "avi"));
    ASSERT_TRUE(source);
    ComPtr<IPin> video = pinNamed(source.get(), u"Video");
    ASSERT_EQ(graph->Render(video.get()), S_OK);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(graph->FindFilterByName(u"Video Renderer", renderer.put()), S_OK);
    ComPtr<IPin> rendererIn = pinsOf(renderer.get(), PINDIR_INPUT)[0];
    ComPtr<IPin> feeding;
    ASSERT_EQ(rendererIn->ConnectedTo(feeding.put()), S_OK);
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(rendererIn->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB32);
    FreeMediaType(type);
    if (feeding.get() != video.get()) {
        PIN_INFO info{};
        ASSERT_EQ(feeding->QueryPinInfo(&info), S_OK);
        ComPtr<IBaseFilter> between;
        between.attach(info.pFilter);
        ComPtr<IPin> peer;
        ASSERT_EQ(video->ConnectedTo(peer.put()), S_OK);
        PIN_INFO peerInfo{};
        ASSERT_EQ(peer->QueryPinInfo(&peerInfo), S_OK);
        ComPtr<IBaseFilter> converter;
        converter.attach(peerInfo.pFilter);
        EXPECT_EQ(converter.get(), between.get()) << "one filter between the source and the renderer";
    }
}

TEST_F(FileSourceTest, SoundFileGivesTheSoundPinAlone)
{
    const std::string input =
        makeFixture("sine_wav", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1", "wav");
    ComPtr<IBaseFilter> source = addSource(input);
    ASSERT_TRUE(source);
    EXPECT_FALSE(pinNamed(source.get(), u"Video"));
    EXPECT_TRUE(pinNamed(source.get(), u"Audio"));
    LONGLONG duration = 0;
    ASSERT_EQ(seekingOf(source.get())->GetDuration(&duration), S_OK);
    EXPECT_NEAR(static_cast<double>(duration) / kHns, 1.0, 0.01);
}

TEST_F(FileSourceTest, RefusesWhatItCannotRead)
{
    struct Refusal {
        const char *what;
        std::string path;
        HRESULT expected;
    };
    const Refusal refusals[] = {
        {"text", media_test::writeFile("file_source_notes.txt", "These are not pictures.\n"),
         platform::VFW_E_UNKNOWN_FILE_TYPE},
        {"empty", media_test::writeFile("file_source_empty.avi", ""), platform::VFW_E_UNKNOWN_FILE_TYPE},
        {"missing", media_test::fixtureDir() + "/file_source_no_such_file.avi", platform::kHrFileNotFound},
    };
    for (const Refusal &r : refusals) {
        ComPtr<IBaseFilter> source;
        EXPECT_EQ(graph->AddSourceFilter(wide(r.path).c_str(), nullptr, source.put()), r.expected) << r.what;
        EXPECT_FALSE(source) << r.what;
    }
    ComPtr<IEnumFilters> filters;
    ASSERT_EQ(graph->EnumFilters(filters.put()), S_OK);
    IBaseFilter *any = nullptr;
    EXPECT_EQ(filters->Next(1, &any, nullptr), S_FALSE) << "nothing was added";
}

} // namespace
