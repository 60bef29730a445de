// The compression graph end to end on the real platform layer: frame source -> MPEG-4 Part 2
// encoder -> AVI multiplexer <- MPEG Layer-3 encoder <- audio source, multiplexer -> file writer.
// Each stream ends as in a render: its callback stops its own compressor when its length is
// reached, and the graph is stopped after both. The file is checked with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "avi_chunk_order.h"
#include "media_fixtures.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/graph/device_interfaces.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/mux_interfaces.h"
#include "render/find_compressor_by_name.h"
#include "render/find_free_pin.h"
#include "render/frame_source_filter.h"
#include "sequences/audio_source_filter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using media_test::runCommand;
using media_test::shellQuote;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::int32_t kFrameHns = 666666; // 15 frames a second, truncated as the editor does
constexpr int kFrames = 100;
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBlockFrames = 4096 / (kChannels * 2);
// The sound lasts as long as the pictures: 100 x 666666 hns.
constexpr std::int64_t kAudioFrames = std::int64_t{kFrames} * kFrameHns * kRate / 10'000'000;
constexpr int kAudioBlocks = static_cast<int>((kAudioFrames + kBlockFrames - 1) / kBlockFrames);
constexpr double kToneHz = 440.0;
constexpr int kMp3FrameSamples = 1152;

// Picture of frame n: the top three quarters hold 8 vertical bars, bar k white when bit k of n
// is set and black otherwise; the bottom quarter is pure red, which shows both the orientation
// and the order of the colour bytes.
constexpr int kBars = 8;
constexpr int kBarWidth = kWidth / kBars;
constexpr int kRedRows = kHeight / 4;

// What the two streaming threads share with the test body; everything is atomic because the
// frame source's and the audio source's threads touch it without a lock.
struct RenderRun {
    // The run's length, set before the graph runs.
    std::atomic<int> frames{kFrames};
    std::atomic<int> audioBlocks{kAudioBlocks};
    std::atomic<std::int64_t> audioFrames{kAudioFrames};
    std::atomic<IBaseFilter *> videoCompressor{nullptr};
    std::atomic<IBaseFilter *> audioCompressor{nullptr};
    std::atomic<int> framesPainted{0};
    std::atomic<int> blocksFilled{0};
    std::atomic<bool> videoEnded{false};
    std::atomic<bool> audioEnded{false};
    std::atomic<HRESULT> videoStopResult{S_OK};
    std::atomic<HRESULT> audioStopResult{S_OK};
    // The first sound block waits until the pictures have ended.
    std::atomic<bool> soundAfterPictures{false};
    std::mutex endLock;
    std::condition_variable endChanged;

    void reset()
    {
        frames = kFrames;
        audioBlocks = kAudioBlocks;
        audioFrames = kAudioFrames;
        videoCompressor = nullptr;
        audioCompressor = nullptr;
        framesPainted = 0;
        blocksFilled = 0;
        videoEnded = false;
        audioEnded = false;
        videoStopResult = S_OK;
        audioStopResult = S_OK;
        soundAfterPictures = false;
    }
    void ended(std::atomic<bool> &flag)
    {
        {
            std::lock_guard lock(endLock);
            flag = true;
        }
        endChanged.notify_all();
    }
};
RenderRun gRun;

// The callbacks take no context, like the editor's frame pump adapter and sound feeder.
std::int32_t paintFrame(std::int32_t width, std::int32_t height, std::int32_t stride, std::uint8_t *buffer)
{
    const int n = gRun.framesPainted.fetch_add(1);
    const int frames = gRun.frames.load();
    if (n == frames) {
        // The stream's end, as the frame pump handles it: the compressor is stopped from
        // inside the fill, which drains it and sends its end of stream to the multiplexer;
        // this sample then meets a stopped compressor and the push ends quietly.
        gRun.videoStopResult = gRun.videoCompressor.load()->Stop();
        // On a loaded machine the graph's Run can reach the compressor only now, after its
        // stream has ended: the compressor starts again with a fresh encoder.
        if (gRun.soundAfterPictures.load())
            gRun.videoCompressor.load()->Run(0);
        gRun.ended(gRun.videoEnded);
        return 0;
    }
    if (n > frames)
        return 0;
    for (int row = 0; row < height; ++row) { // row 0 is the bottom line of the picture
        std::uint8_t *line = buffer + static_cast<std::ptrdiff_t>(row) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint8_t *px = line + x * 4;
            if (row < kRedRows) {
                px[0] = 0;
                px[1] = 0;
                px[2] = 255;
            } else {
                const int bar = x / kBarWidth;
                const std::uint8_t v = ((n >> bar) & 1) ? 255 : 0;
                px[0] = px[1] = px[2] = v;
            }
        }
    }
    return 0;
}

std::int32_t fillTone(std::uint8_t *buffer)
{
    const int block = gRun.blocksFilled.fetch_add(1);
    const int blocks = gRun.audioBlocks.load();
    if (block == 0 && gRun.soundAfterPictures.load()) {
        std::unique_lock lock(gRun.endLock);
        if (!gRun.endChanged.wait_for(lock, std::chrono::seconds(30), [] { return gRun.videoEnded.load(); }))
            ADD_FAILURE() << "the pictures did not end while the sound waited for them";
    }
    if (block == blocks) {
        gRun.audioStopResult = gRun.audioCompressor.load()->Stop();
        gRun.ended(gRun.audioEnded);
        return 0;
    }
    if (block > blocks)
        return 0;
    auto *samples = reinterpret_cast<std::int16_t *>(buffer);
    for (int i = 0; i < kBlockFrames; ++i) {
        const std::int64_t frame = std::int64_t{block} * kBlockFrames + i;
        if (frame >= gRun.audioFrames.load())
            break; // the rest of the last block stays silent
        const double phase = 2.0 * std::numbers::pi * kToneHz * static_cast<double>(frame) / kRate;
        const auto value = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(phase)));
        for (int c = 0; c < kChannels; ++c)
            samples[i * kChannels + c] = value;
    }
    return 0;
}

std::string requireOutput(const std::string &command)
{
    const media_test::CommandResult result = runCommand(command);
    if (result.status != 0)
        throw std::runtime_error(command + " failed: " + result.output);
    return result.output;
}

// key=value lines of `ffprobe -of default=nw=1` for one stream.
std::map<std::string, std::string> probeStream(const std::string &path, const std::string &stream,
                                               const std::string &entries)
{
    const std::string out =
        requireOutput(shellQuote(TVR_FFPROBE) + " -v error -count_frames -select_streams " + stream +
                      " -show_entries stream=" + entries + " -of default=nw=1 " + shellQuote(path));
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// End of the last packet of a stream, in seconds, from ffprobe's packet list.
double streamEndSeconds(const std::string &path, const std::string &stream)
{
    const std::string out =
        requireOutput(shellQuote(TVR_FFPROBE) + " -v error -select_streams " + stream +
                      " -show_entries packet=pts_time,duration_time -of csv=p=0 " + shellQuote(path));
    double end = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        end = std::max(end, std::stod(line.substr(0, comma)) + std::stod(line.substr(comma + 1)));
    }
    return end;
}

std::vector<std::int16_t> decodeMonoPcm(const std::string &path)
{
    const std::string pcm = requireOutput(
        shellQuote(TVR_FFMPEG) + " -hide_banner -nostdin -loglevel error -i " + shellQuote(path) +
        " -map 0:a:0 -ac 1 -ar " + std::to_string(kRate) + " -f s16le - 2>/dev/null");
    std::vector<std::int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

// The ids of the RIFF file's top-level chunks after the "AVI " form type.
std::vector<std::string> topLevelChunks(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> ids;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "AVI ") != 0)
        return ids;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        ids.push_back(bytes.substr(at, 4));
        at += 8 + size + (size & 1);
    }
    return ids;
}

template <class T>
ComPtr<T> create(REFCLSID clsid, REFIID iid)
{
    void *raw = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &raw), S_OK);
    ComPtr<T> object;
    object.attach(static_cast<T *>(raw));
    return object;
}

// Output pin of `from` for `major` to the input pin of `to` for `major`, as the editor finds them.
HRESULT connect(IGraphBuilder *graph, IBaseFilter *from, IBaseFilter *to, REFGUID major)
{
    ComPtr<IPin> out = FindFreePin(PINDIR_OUTPUT, from, major);
    ComPtr<IPin> in = FindFreePin(PINDIR_INPUT, to, major);
    if (!out || !in)
        return E_FAIL;
    return graph->Connect(out.get(), in.get());
}

// Builds the editor's compression graph with the two named compressors, renders gRun's length
// into `path` and ends it as a render ends: each callback stops its compressor at its stream's
// end, then the graph is stopped.
void renderGraph(const char *videoName, const char *audioName, const std::string &path)
{
    std::remove(path.c_str());
    ComPtr<IGraphBuilder> graph = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ASSERT_TRUE(graph);

    ComPtr<IBaseFilter> videoCompressor = FindCompressorByName(CLSID_VideoCompressorCategory, videoName);
    ASSERT_TRUE(videoCompressor) << "no video compressor named " << videoName;
    ASSERT_EQ(graph->AddFilter(videoCompressor.get(), u"encoder"), S_OK);

    HRESULT hr = E_FAIL;
    ComPtr<FrameSourceFilter> frameSource(new (std::nothrow) FrameSourceFilter(&hr));
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(graph->AddFilter(frameSource->asFilter(), u"Frame Source"), S_OK);
    {
        ComPtr<IFrameSourceControl> control;
        ASSERT_EQ(frameSource.queryInterface(IID_IFrameSourceControl, control), S_OK);
        control->SetFrameDuration(kFrameHns);
        control->SetFrameSize(kWidth, kHeight);
        control->SetFrameCallback(&paintFrame);
    }

    ComPtr<IBaseFilter> mux = create<IBaseFilter>(CLSID_AviDest, IID_IBaseFilter);
    ASSERT_TRUE(mux);
    ASSERT_EQ(graph->AddFilter(mux.get(), u"avimux"), S_OK);

    hr = E_FAIL;
    ComPtr<AudioSourceFilter> audioSource(new (std::nothrow) AudioSourceFilter(&hr));
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(graph->AddFilter(audioSource->asFilter(), u"audio source"), S_OK);
    ASSERT_EQ(audioSource->SetSampleCallback(&fillTone), S_OK);

    ComPtr<IBaseFilter> audioCompressor = FindCompressorByName(CLSID_AudioCompressorCategory, audioName);
    ASSERT_TRUE(audioCompressor) << "no audio compressor named " << audioName;
    ASSERT_EQ(graph->AddFilter(audioCompressor.get(), u"audio encoder"), S_OK);

    ComPtr<IBaseFilter> writer = create<IBaseFilter>(CLSID_FileWriter, IID_IBaseFilter);
    ASSERT_TRUE(writer);
    ASSERT_EQ(graph->AddFilter(writer.get(), u"writer"), S_OK);

    // The editor's connection order: video first, so it is stream 0.
    ASSERT_EQ(connect(graph.get(), frameSource->asFilter(), videoCompressor.get(), MEDIATYPE_Video), S_OK)
        << "frame source to video compressor";
    ASSERT_EQ(connect(graph.get(), videoCompressor.get(), mux.get(), MEDIATYPE_Video), S_OK)
        << "video compressor to multiplexer";
    ASSERT_EQ(connect(graph.get(), audioSource->asFilter(), audioCompressor.get(), MEDIATYPE_Audio), S_OK)
        << "audio source to audio compressor";
    ASSERT_EQ(connect(graph.get(), audioCompressor.get(), mux.get(), MEDIATYPE_Audio), S_OK)
        << "audio compressor to multiplexer";
    ASSERT_EQ(connect(graph.get(), mux.get(), writer.get(), MEDIATYPE_Stream), S_OK)
        << "multiplexer to writer";

    {
        ComPtr<IConfigAviMux> config;
        ASSERT_EQ(mux.queryInterface(IID_IConfigAviMux, config), S_OK);
        EXPECT_EQ(config->SetOutputCompatibilityIndex(TRUE), S_OK);
        EXPECT_EQ(config->SetMasterStream(0), S_OK);
        ComPtr<IFileSinkFilter> sink;
        ASSERT_EQ(writer.queryInterface(IID_IFileSinkFilter, sink), S_OK);
        const std::u16string wide(path.begin(), path.end()); // the fixture folder is ASCII
        ASSERT_EQ(sink->SetFileName(wide.c_str(), nullptr), S_OK);
    }

    gRun.videoCompressor = videoCompressor.get();
    gRun.audioCompressor = audioCompressor.get();

    ComPtr<IMediaControl> control;
    ASSERT_EQ(graph.queryInterface(IID_IMediaControl, control), S_OK);
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph.queryInterface(IID_IMediaEvent, events), S_OK);
    ASSERT_EQ(control->Run(), S_OK);

    // A generous bound only so that a stream that never ends fails instead of hanging.
    bool bothEnded = false;
    {
        std::unique_lock lock(gRun.endLock);
        bothEnded = gRun.endChanged.wait_for(lock, std::chrono::minutes(2),
                                             [] { return gRun.videoEnded.load() && gRun.audioEnded.load(); });
    }
    EXPECT_TRUE(bothEnded) << "frames painted " << gRun.framesPainted << ", sound blocks filled "
                           << gRun.blocksFilled;
    EXPECT_EQ(gRun.videoStopResult.load(), S_OK);
    EXPECT_EQ(gRun.audioStopResult.load(), S_OK);

    // Both compressors have sent their end of stream, so the file is finished and the writer,
    // the one sink, has completed.
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(control->Stop(), S_OK);
    LONG eventCode = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&eventCode, &p1, &p2, 0) == S_OK)
        EXPECT_NE(eventCode, EC_ERRORABORT) << "abort with 0x" << std::hex << p1;

    // The frame source sent exactly one sample after the last frame, the one that ended it.
    EXPECT_EQ(gRun.framesPainted.load(), gRun.frames.load() + 1);
    EXPECT_EQ(gRun.blocksFilled.load(), gRun.audioBlocks.load() + 1);

    // The graph lets go of its filters before the pins it holds go.
    control.reset();
    events.reset();
    graph.reset();
}

class CompressionGraphTest : public ::testing::Test {
protected:
    void SetUp() override { gRun.reset(); }
    void TearDown() override { gRun.reset(); }
};

// The frame source's type leaves the frame duration open; the compressor and the multiplexer
// take it from the first frame's time stamps.
TEST_F(CompressionGraphTest, RendersPicturesAndToneIntoOneAvi)
{
    const std::string path = media_test::fixtureDir() + "/compression_graph.avi";
    ASSERT_NO_FATAL_FAILURE(renderGraph("MPEG-4 Part 2", "MPEG Layer-3", path));

    const std::string types = requireOutput(shellQuote(TVR_FFPROBE) +
                                            " -v error -show_entries stream=codec_type "
                                            "-of csv=p=0 " +
                                            shellQuote(path));
    EXPECT_EQ(types, "video\naudio\n");

    std::map<std::string, std::string> video =
        probeStream(path, "v:0", "codec_name,width,height,avg_frame_rate,nb_read_frames");
    EXPECT_EQ(video["codec_name"], "mpeg4");
    EXPECT_EQ(video["width"], std::to_string(kWidth));
    EXPECT_EQ(video["height"], std::to_string(kHeight));
    EXPECT_EQ(video["avg_frame_rate"], "15/1");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(kFrames));

    std::map<std::string, std::string> audio = probeStream(path, "a:0", "codec_name,sample_rate,channels");
    EXPECT_EQ(audio["codec_name"], "mp3");
    EXPECT_EQ(audio["sample_rate"], std::to_string(kRate));
    EXPECT_EQ(audio["channels"], std::to_string(kChannels));

    const double videoEnd = streamEndSeconds(path, "v:0");
    const double audioEnd = streamEndSeconds(path, "a:0");
    EXPECT_NEAR(videoEnd, kFrames * kFrameHns / 1e7, 1e-3);
    EXPECT_NEAR(audioEnd, videoEnd, static_cast<double>(kMp3FrameSamples) / kRate);

    const std::vector<std::string> chunks = topLevelChunks(path);
    EXPECT_NE(std::find(chunks.begin(), chunks.end(), "idx1"), chunks.end())
        << "top-level chunks: " << ::testing::PrintToString(chunks);

    // In file order neither stream leads the other by more than a second (and one chunk).
    const avi_check::Interleave order = avi_check::interleave(avi_check::datedChunks(path, TVR_FFPROBE), 18);
    EXPECT_LE(order.largestLeadSeconds, 1.1)
        << order.otherChunksBefore << " sound chunks before the 18th picture";

    // Decoded pictures carry their own numbers: an out-of-order, repeated or flipped frame shows.
    for (const int n : {0, 1, 37, 86, 99}) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::string bgra = media_test::ffmpegBgraFrame(path, n, kWidth, kHeight); // top row first
        auto pixel = [&](int x, int y) {
            return reinterpret_cast<const std::uint8_t *>(bgra.data()) + (y * kWidth + x) * 4;
        };
        int decoded = 0;
        for (int bar = 0; bar < kBars; ++bar) {
            const std::uint8_t *px = pixel(bar * kBarWidth + kBarWidth / 2, (kHeight - kRedRows) / 2);
            EXPECT_TRUE(px[1] > 200 || px[1] < 55) << "bar " << bar << " is grey " << int(px[1]);
            if (px[1] > 128)
                decoded |= 1 << bar;
        }
        EXPECT_EQ(decoded, n);
        const std::uint8_t *red = pixel(kWidth / 2, kHeight - kRedRows / 2);
        EXPECT_GT(red[2], 200);
        EXPECT_LT(red[1], 55);
        EXPECT_LT(red[0], 55);
    }

    // The sound's pitch, from the zero crossings of its steady middle part.
    const std::vector<std::int16_t> pcm = decodeMonoPcm(path);
    ASSERT_GT(pcm.size(), static_cast<std::size_t>(kRate * 6));
    const std::size_t from = kRate / 2, to = kRate * 6;
    int rising = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (pcm[i - 1] < 0 && pcm[i] >= 0)
            ++rising;
    }
    const double hz = rising * static_cast<double>(kRate) / static_cast<double>(to - from);
    EXPECT_NEAR(hz, kToneHz, 2.0);
}

// The sound source fills its blocks at once and the pictures take their time to compress: in
// file order the sound still leads by no more than a second (and one chunk), beyond the ten
// seconds that libavformat's own interleaving allows.
TEST_F(CompressionGraphTest, ALongRendersStreamsStayWithinASecondOfEachOtherInFileOrder)
{
    constexpr int kLongFrames = 20 * 15;
    gRun.frames = kLongFrames;
    gRun.audioFrames = std::int64_t{kLongFrames} * kFrameHns * kRate / 10'000'000;
    gRun.audioBlocks = static_cast<int>((gRun.audioFrames.load() + kBlockFrames - 1) / kBlockFrames);
    const std::string path = media_test::fixtureDir() + "/compression_long.avi";
    ASSERT_NO_FATAL_FAILURE(renderGraph("MPEG-4 Part 2", "PCM", path));
    const std::vector<avi_check::Chunk> chunks = avi_check::datedChunks(path, TVR_FFPROBE);
    const avi_check::Interleave order = avi_check::interleave(chunks, 18);
    EXPECT_LE(order.largestLeadSeconds, 1.1)
        << order.otherChunksBefore << " sound chunks before the 18th picture";
    EXPECT_EQ(
        std::count_if(chunks.begin(), chunks.end(), [](const avi_check::Chunk &c) { return c.stream == 0; }),
        kLongFrames);
    std::remove(path.c_str());
}

// The multiplexer writes its header once every stream has sent something; a film whose pictures
// have all gone in before the first sound, their compressor stopped and run again by the graph's
// late Run, keeps the frame rate its frames were compressed at.
TEST_F(CompressionGraphTest, PicturesThatEndBeforeTheFirstSoundKeepTheirFrameRate)
{
    for (const char *video : {"Uncompressed RGB", "MPEG-4 Part 2"}) {
        SCOPED_TRACE(video);
        gRun.reset();
        gRun.frames = 15;
        gRun.audioFrames = std::int64_t{15} * kFrameHns * kRate / 10'000'000;
        gRun.audioBlocks = static_cast<int>((gRun.audioFrames.load() + kBlockFrames - 1) / kBlockFrames);
        gRun.soundAfterPictures = true;
        const std::string path = media_test::fixtureDir() + "/compression_sound_late.avi";
        ASSERT_NO_FATAL_FAILURE(renderGraph(video, "PCM", path));
        std::map<std::string, std::string> probed = probeStream(path, "v:0", "nb_read_frames,avg_frame_rate");
        EXPECT_EQ(probed["nb_read_frames"], "15");
        EXPECT_EQ(probed["avg_frame_rate"], "15/1");
        std::remove(path.c_str());
    }
}

// Every video compressor of the catalogue with PCM sound, and every audio compressor with MPEG-4
// pictures: each file holds the frames rendered and its sound stream.
TEST_F(CompressionGraphTest, EveryCompressorOfTheCataloguesWritesAReadableFile)
{
    constexpr int kShortFrames = 15;
    struct Case {
        std::string video;
        std::string audio;
        std::string audioCodec; // what ffprobe names the sound stream's codec
    };
    std::vector<Case> cases;
    for (const platform::EncoderEntry &entry : platform::availableEncoders(platform::EncoderKind::Video))
        cases.push_back({entry.friendlyName, "PCM", "pcm_s16le"});
    for (const platform::EncoderEntry &entry : platform::availableEncoders(platform::EncoderKind::Audio)) {
        const AVCodec *codec = avcodec_find_encoder_by_name(entry.encoderName.c_str());
        ASSERT_NE(codec, nullptr) << entry.encoderName;
        cases.push_back({"MPEG-4 Part 2", entry.friendlyName, avcodec_get_name(codec->id)});
    }
    ASSERT_GE(cases.size(), 8u) << "the catalogues list too few encoders";
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.video + " + " + c.audio);
        gRun.reset();
        gRun.frames = kShortFrames;
        gRun.audioFrames = std::int64_t{kShortFrames} * kFrameHns * kRate / 10'000'000;
        gRun.audioBlocks = static_cast<int>((gRun.audioFrames.load() + kBlockFrames - 1) / kBlockFrames);
        const std::string path =
            media_test::fixtureDir() + "/compression_table_" + std::to_string(n++) + ".avi";
        ASSERT_NO_FATAL_FAILURE(renderGraph(c.video.c_str(), c.audio.c_str(), path));
        std::map<std::string, std::string> video = probeStream(path, "v:0", "nb_read_frames,avg_frame_rate");
        EXPECT_EQ(video["nb_read_frames"], std::to_string(kShortFrames));
        EXPECT_EQ(video["avg_frame_rate"], "15/1");
        std::map<std::string, std::string> audio =
            probeStream(path, "a:0", "codec_name,sample_rate,channels");
        EXPECT_EQ(audio["codec_name"], c.audioCodec);
        EXPECT_EQ(audio["sample_rate"], std::to_string(kRate));
        EXPECT_EQ(audio["channels"], std::to_string(kChannels));
        std::remove(path.c_str());
    }
}

} // namespace
