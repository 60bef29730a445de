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
#include "filters/push_pin_base.h"
#include "filters/source_filter_base.h"
#include "media_fixtures.h"
#include "platform/com/class_registry.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/mux_interfaces.h"
#include "test_filters.h"

namespace {

constexpr CLSID CLSID_LargeFileTestSource = {
    0x5A1E2B3C, 0x4D5E, 0x4F60, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr LONG kFrameBytes = kWidth * kHeight * 4;
constexpr REFERENCE_TIME kFrameHns = 400000; // 25 frames a second
// 4.3 GB of pictures: past the 4 GB a 32-bit size or offset can count.
constexpr int kFrames = 520;
constexpr LONG kBlockBytes = 4096;
constexpr int kBlocks =
    static_cast<int>(std::int64_t{kFrames} * kFrameHns * 44100 / 10'000'000 * 4 / kBlockBytes);

// Pictures (each stamped with its number) or PCM blocks, timed, as fast as downstream takes.
class LargePin final : public filters::PushPinBase {
public:
    LargePin(HRESULT *hr, filters::SourceFilterBase *filter, bool video)
        : PushPinBase("large file pin", hr, filter, video ? u"Video" : u"Audio"), video_(video)
    {}

    HRESULT singleType(filters::MediaTypeValue *type) override
    {
        *type = video_ ? filters_test::videoType(kWidth, kHeight) : filters_test::audioType(44100);
        if (video_) {
            auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(const_cast<BYTE *>(type->get().pbFormat));
            vih->AvgTimePerFrame = kFrameHns;
        }
        return S_OK;
    }
    HRESULT sizeBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *requested) override
    {
        ALLOCATOR_PROPERTIES want = *requested;
        want.cBuffers = 2;
        want.cbBuffer = video_ ? kFrameBytes : kBlockBytes;
        want.cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(&want, &actual);
    }
    HRESULT fillSample(IMediaSample *sample) override
    {
        if (sent_ >= (video_ ? kFrames : kBlocks))
            return S_FALSE;
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        const LONG bytes = video_ ? kFrameBytes : kBlockBytes;
        std::memcpy(data, &sent_, sizeof sent_);
        sample->SetActualDataLength(bytes);
        REFERENCE_TIME start = 0, end = 0;
        if (video_) {
            start = sent_ * kFrameHns;
            end = start + kFrameHns;
        } else {
            start = static_cast<REFERENCE_TIME>(sent_) * kBlockBytes / 4 * 10000000 / 44100;
            end = static_cast<REFERENCE_TIME>(sent_ + 1) * kBlockBytes / 4 * 10000000 / 44100;
        }
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        ++sent_;
        return S_OK;
    }

private:
    ~LargePin() override = default;
    const bool video_;
    int sent_ = 0; // worker thread
};

class LargeSource final : public filters::SourceFilterBase {
public:
    explicit LargeSource(bool video)
        : SourceFilterBase("large file source", nullptr, CLSID_LargeFileTestSource)
    {
        HRESULT hr = S_OK;
        pin_ = new LargePin(&hr, this, video);
    }
    IBaseFilter *asFilter() { return static_cast<IBaseFilter *>(this); }
    IPin *pin() const { return pin_; }

private:
    ~LargeSource() override = default;
    LargePin *pin_;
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

// Removes the film however the test ends.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { std::filesystem::remove(path); }
};

TEST(AviMuxLargeFile, AFilmPastFourGigabytesIsWholeAndInterleaved)
{
    const std::string dir = media_test::fixtureDir();
    const std::uintmax_t free = std::filesystem::space(dir).available;
    ASSERT_GT(free, std::uintmax_t{6} << 30) << "the test needs 6 GB free in " << dir;
    RemovedAtEnd film{dir + "/large_" + std::to_string(getpid()) + ".avi"};

    ComPtr<IGraphBuilder> graph = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ComPtr<IBaseFilter> mux = create<IBaseFilter>(CLSID_AviDest, IID_IBaseFilter);
    ComPtr<IBaseFilter> writer = create<IBaseFilter>(CLSID_FileWriter, IID_IBaseFilter);
    ASSERT_EQ(graph->AddFilter(mux.get(), u"avimux"), S_OK);
    ASSERT_EQ(graph->AddFilter(writer.get(), u"writer"), S_OK);
    ComPtr<LargeSource> sources[] = {ComPtr<LargeSource>(new LargeSource(true)),
                                     ComPtr<LargeSource>(new LargeSource(false))};
    ASSERT_EQ(graph->AddFilter(sources[0]->asFilter(), u"pictures"), S_OK);
    ASSERT_EQ(graph->AddFilter(sources[1]->asFilter(), u"sound"), S_OK);
    for (auto &source : sources)
        ASSERT_EQ(graph->ConnectDirect(source->pin(), media_test::freeInputPin(mux.get()).get(), nullptr),
                  S_OK);
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(writer.queryInterface(IID_IFileSinkFilter, sink), S_OK);
    const std::u16string wide(film.path.begin(), film.path.end()); // the build folder is ASCII
    ASSERT_EQ(sink->SetFileName(wide.c_str(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(media_test::pinsOf(mux.get(), PINDIR_OUTPUT)[0].get(),
                                   media_test::pinsOf(writer.get(), PINDIR_INPUT)[0].get(), nullptr),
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
    EXPECT_EQ(events->WaitForCompletion(240000, &code), S_OK) << "the film was not finished in 4 minutes";
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(control->Stop(), S_OK);

    ASSERT_GT(std::filesystem::file_size(film.path), std::uintmax_t{4} << 30);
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
    EXPECT_LE(avi_check::interleave(chunks, 18).largestLeadSeconds, 1.1);
}

} // namespace
