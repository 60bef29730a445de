// A film past 4 GB through the real multiplexer and file writer: uncompressed 1080p pictures and
// PCM sound from push sources, checked with ffprobe (every frame there, each stream within a
// second of the other in file order), then removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "avi_chunk_order.h"
#include "encode_session.h"
#include "media_fixtures.h"
#include "platform/com/class_registry.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/mux_interfaces.h"
#include "test_kit.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// One picture is 8,294,400 bytes, so 518 pictures are the fewest that pass 2^32 bytes; kFrames
// must not drop below that.
constexpr LONG kFrameBytes = kWidth * kHeight * 4;
constexpr REFERENCE_TIME kFrameHns = 400000; // 25 frames a second
// 4.3 GB of pictures: past the 4 GB a 32-bit size or offset can count.
constexpr int kFrames = 520;
constexpr LONG kBlockBytes = 4096;
// Enough whole blocks to last as long as the pictures: 520 frames are 20.8 s, or 917,280 sample
// frames of 4 bytes, which gives 895 blocks after rounding down. The sound therefore ends about 18
// ms before the pictures. The product needs 64 bits, as 208,000,000 * 44100 overflows an int.
constexpr int kBlocks =
    static_cast<int>(std::int64_t{kFrames} * kFrameHns * 44100 / 10'000'000 * 4 / kBlockBytes);

// Pictures (each stamped with its number) or PCM blocks, timed, as fast as downstream takes.
ComPtr<test_kit::StreamingSource> largeSource(bool video)
{
    // Static, so the type pointers handed to create below stay valid after this function returns.
    static const auto pictureType = test_kit::rgb32Type(kWidth, kHeight, kFrameHns);
    static const auto soundType = test_kit::pcmType(44100);
    // The count lives inside the closure, hence mutable; the picture and sound sources each start
    // from their own zero.
    auto fill = [video, sent = 0](IMediaSample *sample, int) mutable -> HRESULT {
        if (sent >= (video ? kFrames : kBlocks))
            return S_FALSE;
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        const LONG bytes = video ? kFrameBytes : kBlockBytes;
        // Only the first four bytes are written, which keeps filling 4.3 GB cheap; the rest of the
        // buffer is left as it came.
        std::memcpy(data, &sent, sizeof sent);
        sample->SetActualDataLength(bytes);
        REFERENCE_TIME start = 0, end = 0;
        if (video) {
            start = sent * kFrameHns;
            end = start + kFrameHns;
        } else {
            // Multiplying before dividing keeps rounding from building up: block 1 starts at 1024
            // * 10000000 / 44100 = 232199. The end uses the same formula for sent + 1, so it
            // equals the next block's start exactly, with no gap or overlap.
            start = static_cast<REFERENCE_TIME>(sent) * kBlockBytes / 4 * 10000000 / 44100;
            end = static_cast<REFERENCE_TIME>(sent + 1) * kBlockBytes / 4 * 10000000 / 44100;
        }
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        ++sent;
        return S_OK;
    };
    return test_kit::StreamingSource::create(
        {{video ? u"Video" : u"Audio", video ? &pictureType->get() : &soundType->get(),
          video ? kFrameBytes : kBlockBytes, fill}});
}

using test_kit::create;

// Removes the film however the test ends.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { std::filesystem::remove(path); }
};

TEST(AviMuxLargeFile, AFilmPastFourGigabytesIsWholeAndInterleaved)
{
    const std::string dir = media_test::fixtureDir();
    const std::uintmax_t free = std::filesystem::space(dir).available;
    // The shift is done in uintmax_t because 6 << 30 does not fit an int.
    ASSERT_GT(free, std::uintmax_t{6} << 30) << "the test needs 6 GB free in " << dir;
    // Declared before the graph and filters, so it is destroyed after their pointers are released,
    // also when an ASSERT returns early. The process id keeps parallel runs from sharing a file.
    RemovedAtEnd film{dir + "/large_" + std::to_string(getpid()) + ".avi"};

    ComPtr<IGraphBuilder> graph = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ComPtr<IBaseFilter> mux = create<IBaseFilter>(CLSID_AviDest, IID_IBaseFilter);
    ComPtr<IBaseFilter> writer = create<IBaseFilter>(CLSID_FileWriter, IID_IBaseFilter);
    ASSERT_EQ(graph->AddFilter(mux.get(), u"avimux"), S_OK);
    ASSERT_EQ(graph->AddFilter(writer.get(), u"writer"), S_OK);
    // Pictures come first and are connected first, which makes them stream 0 for the master stream
    // setting and the chunk count below.
    ComPtr<test_kit::StreamingSource> sources[] = {largeSource(true), largeSource(false)};
    ASSERT_EQ(graph->AddFilter(sources[0].get(), u"pictures"), S_OK);
    ASSERT_EQ(graph->AddFilter(sources[1].get(), u"sound"), S_OK);
    for (auto &source : sources)
        ASSERT_EQ(
            graph->ConnectDirect(source->pin(), test_kit::freePin(mux.get(), PINDIR_INPUT).get(), nullptr),
            S_OK);
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(writer.queryInterface(IID_IFileSinkFilter, sink), S_OK);
    const std::u16string wide(film.path.begin(), film.path.end()); // the build folder is ASCII
    ASSERT_EQ(sink->SetFileName(wide.c_str(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(test_kit::pinsOf(mux.get(), PINDIR_OUTPUT)[0].get(),
                                   test_kit::pinsOf(writer.get(), PINDIR_INPUT)[0].get(), nullptr),
              S_OK);
    ComPtr<IConfigAviMux> config;
    ASSERT_EQ(mux.queryInterface(IID_IConfigAviMux, config), S_OK);
    ASSERT_EQ(config->SetMasterStream(0), S_OK);

    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph.queryInterface(IID_IMediaControl, control), S_OK);
    ASSERT_EQ(graph.queryInterface(IID_IMediaEvent, events), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    // The limit is in milliseconds. EXPECT rather than ASSERT lets a timeout still reach Stop, and
    // the file is examined only after that.
    EXPECT_EQ(events->WaitForCompletion(240000, &code), S_OK) << "the film was not finished in 4 minutes";
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(control->Stop(), S_OK);

    ASSERT_GT(std::filesystem::file_size(film.path), std::uintmax_t{4} << 30);
    // ffprobe reads the pictures through to the end and counts them, so frames lost beyond the 4
    // GB mark show up as a smaller number, not just a wrong header.
    const media_test::CommandResult counted =
        media_test::runCommand(media_test::shellQuote(TVR_FFPROBE) +
                               " -v error -count_frames -select_streams v:0 -show_entries "
                               "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                               media_test::shellQuote(film.path));
    EXPECT_EQ(counted.status, 0) << counted.output;
    EXPECT_EQ(counted.output, "rawvideo,1920,1080," + std::to_string(kFrames) + "\n");

    const std::vector<avi_check::Chunk> chunks = avi_check::datedChunks(film.path, TVR_FFPROBE);
    EXPECT_EQ(
        std::count_if(chunks.begin(), chunks.end(), [](const avi_check::Chunk &c) { return c.stream == 0; }),
        kFrames);
    // The largest lead of one stream over the other may be one second plus a tenth of slack.
    EXPECT_LE(avi_check::interleave(chunks, 18).largestLeadSeconds, 1.1);
}

} // namespace
