// The capture graph builders on the real graph manager, AVI multiplexer, file writer and
// compressors: output files made and read back by ffprobe, the stream a source gives to
// RenderStream, failures that leave the graph as it was, and the interface search.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media_fixtures.h"
#include "platform/com/class_registry.h"
#include "platform/graph/capture_graph_builder.h"
#include "platform/graph/device_interfaces.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/media/compressor_interfaces.h"
#include "render/find_compressor_by_name.h"
#include "render/frame_source_filter.h"
#include "test_kit.h"

namespace {

using media_test::runCommand;
using media_test::shellQuote;

// One raw picture takes 160 * 120 * 4 = 76800 bytes, the buffer size that streamSource asks for on
// a picture pin.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
// In units of 100 nanoseconds: 400000 is 40 ms, so the 30 pictures below last 1.2 seconds.
constexpr REFERENCE_TIME kFrameHns = 400000; // 25 frames a second
constexpr int kFrames = 30;
constexpr int kRate = 44100;
// 44100 / 10 = 4410 sound frames. At four bytes a frame a block is 17640 bytes, and twelve blocks
// also last 1.2 seconds, so both streams end at the same time.
constexpr int kBlockFrames = kRate / 10; // a tenth of a second per sound sample
constexpr int kSoundBlocks = 12;         // as long as the pictures
// No filter in these graphs answers this interface. FindInterfaceSearchesWhereItIsAsked uses it to
// make a search go through the whole graph and come back with E_NOINTERFACE.
constexpr IID IID_INotThere = {0x0BADF00D, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

enum class Kind { Video, Audio };

// One pin of a stream source: `samples` samples of raw RGB32 pictures (with their frame duration
// in the type, so the multiplexer takes them as they are) or of 16-bit PCM, then the end of its
// stream. With a category it names it through the pin property set, as a capture pin does.
struct StreamPinSpec {
    const char16_t *name;
    Kind kind;
    int samples;
    // Left null, the pin names no category, and a RenderStream call that asks for one must then
    // pass it over.
    const GUID *category = nullptr;
};

// A source of the kit with those pins, in that order, each on its own streaming thread.
ComPtr<test_kit::StreamingSource> streamSource(const std::vector<StreamPinSpec> &pins)
{
    // The specs carry pointers to these two types rather than copies, so they are static: the
    // pointers stay valid after this function returns, for as long as a source lives. Both are
    // built once, on the first call, and shared by the sources made later.
    static const auto video = test_kit::rgb32Type(kWidth, kHeight, kFrameHns);
    static const auto audio = test_kit::pcmType(kRate);
    std::vector<test_kit::StreamSpec> specs;
    for (const StreamPinSpec &pin : pins) {
        const bool isVideo = pin.kind == Kind::Video;
        const DWORD bytes = isVideo ? kWidth * kHeight * 4 : kBlockFrames * 4;
        // Everything is captured by value because the callback is used long after this loop turn
        // has ended. The index counts from 0: with 30 samples, 0 to 29 are filled and index 30
        // answers S_FALSE, which ends the stream.
        auto fill = [isVideo, bytes, samples = pin.samples](IMediaSample *sample, int index) -> HRESULT {
            if (index >= samples)
                return S_FALSE;
            // The pointer leads into the sample's own buffer, so there is nothing to free. Picture
            // 3 is filled with the byte 24 and picture 29 with 232, so thirty pictures get thirty
            // different greys before the mask would wrap.
            BYTE *data = nullptr;
            sample->GetPointer(&data);
            // Pictures of changing grey (so the encoder has something to code); silence.
            std::memset(data, isVideo ? (index * 8) & 0xFF : 0, bytes);
            sample->SetActualDataLength(static_cast<LONG>(bytes));
            // A sound block lasts 10,000,000 / 10 = 1,000,000 units, a tenth of a second. Times
            // follow from the index alone, so neighbours touch without a gap: picture 29 runs from
            // 11,600,000 to 12,000,000, and sound block 11 from 11,000,000 to the same end.
            const REFERENCE_TIME duration = isVideo ? kFrameHns : REFERENCE_TIME{10'000'000} / 10;
            REFERENCE_TIME start = index * duration;
            REFERENCE_TIME stop = start + duration;
            sample->SetTime(&start, &stop);
            // Raw pictures and PCM blocks do not depend on the samples before them, so each one is
            // a valid place to start.
            sample->SetSyncPoint(TRUE);
            return S_OK;
        };
        specs.push_back({pin.name, isVideo ? &video->get() : &audio->get(), static_cast<LONG>(bytes), fill,
                         pin.category});
    }
    return test_kit::StreamingSource::create(specs);
}

using test_kit::create;

// The older interface. Its RenderStream and FindInterface have no major type argument, so calls
// through it are one argument shorter than those through secondBuilder. Neither helper sets a
// graph: a test either gives one with SetFiltergraph or lets SetOutputFileName make it.
ComPtr<ICaptureGraphBuilder> firstBuilder()
{
    return create<ICaptureGraphBuilder>(CLSID_CaptureGraphBuilder, IID_ICaptureGraphBuilder);
}

ComPtr<ICaptureGraphBuilder2> secondBuilder()
{
    return create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
}

// ConnectedTo hands out a counted reference to the other pin. The local pointer takes it and drops
// it on return, so asking does not change who keeps the pin alive.
bool connected(IPin *pin)
{
    ComPtr<IPin> peer;
    return pin->ConnectedTo(peer.put()) == S_OK;
}

// COM promises one fixed pointer per object only for IUnknown. Two other interfaces of the same
// object may have different addresses, so both sides of a comparison go through here. The result
// carries no reference: it is good for comparing while the object is held elsewhere, and must not
// be released.
IUnknown *identity(IUnknown *object)
{
    ComPtr<IUnknown> held(object), id;
    held.queryInterface(IID_IUnknown, id);
    return id.get(); // the caller holds the object
}

// The filters of a graph and how many of their pins are connected, to see that a failed call
// left nothing behind.
struct GraphShape {
    int filters = 0;
    // Both ends of a connection are counted, so one link between two filters adds two.
    int connectedPins = 0;
    bool operator==(const GraphShape &) const = default;
};
// Walks each filter and then each of its pins. The checks inside are EXPECT and not ASSERT because
// the fatal form returns without a value, which does not compile in a function that returns one.
GraphShape shapeOf(IGraphBuilder *graph)
{
    GraphShape shape;
    ComPtr<IEnumFilters> filters;
    EXPECT_EQ(graph->EnumFilters(filters.put()), S_OK);
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.put(), nullptr) == S_OK) {
        ++shape.filters;
        ComPtr<IEnumPins> pins;
        EXPECT_EQ(filter->EnumPins(pins.put()), S_OK);
        ComPtr<IPin> pin;
        while (pins->Next(1, pin.put(), nullptr) == S_OK)
            shape.connectedPins += connected(pin.get()) ? 1 : 0;
    }
    return shape;
}

// A command that fails is reported with its output, but the text is still returned, so the
// caller's own comparison also runs and shows what was there.
std::string requireOutput(const std::string &command)
{
    const media_test::CommandResult result = runCommand(command);
    EXPECT_EQ(result.status, 0) << command << ": " << result.output;
    return result.output;
}

// The csv format with p=0 prints the bare value and a line end, without a section name. That is
// why callers compare with texts such as "mpeg4\n".
std::string probe(const std::string &path, const std::string &stream, const std::string &entry)
{
    return requireOutput(shellQuote(TVR_FFPROBE) + " -v error -count_frames -select_streams " + stream +
                         " -show_entries stream=" + entry + " -of csv=p=0 " + shellQuote(path));
}

// Each byte becomes one UTF-16 unit with no decoding, which is right for ASCII only.
std::u16string widePath(const std::string &path)
{
    return std::u16string(path.begin(), path.end()); // the fixture folder is ASCII
}

// Runs the graph, waits for the end of the streams and stops it, in that order; output files are
// read only after this returns. An ASSERT that fails here leaves this helper alone, and the
// calling test goes on. The wait uses EXPECT so that Stop is still called after a timeout.
void runToCompletion(IGraphBuilder *graph)
{
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(ComPtr<IGraphBuilder>(graph).queryInterface(IID_IMediaControl, control), S_OK);
    ASSERT_EQ(ComPtr<IGraphBuilder>(graph).queryInterface(IID_IMediaEvent, events), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    // The wait is given in milliseconds, so 120000 is two minutes. The code starts at 0 so that a
    // wait that ends without an event cannot pass the comparison with EC_COMPLETE.
    LONG code = 0;
    // A generous bound only so that a stream that never ends fails instead of hanging.
    EXPECT_EQ(events->WaitForCompletion(120000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(control->Stop(), S_OK);
}

TEST(CaptureGraphBuilderTest, EachClassAnswersItsOwnVersionOnly)
{
    ComPtr<ICaptureGraphBuilder> first = firstBuilder();
    ComPtr<ICaptureGraphBuilder2> second = secondBuilder();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    struct Case {
        IUnknown *object;
        IID own;
        IID other;
    };
    const Case cases[] = {{first.get(), IID_ICaptureGraphBuilder, IID_ICaptureGraphBuilder2},
                          {second.get(), IID_ICaptureGraphBuilder2, IID_ICaptureGraphBuilder}};
    // Besides the two answers, the identity check shows that the interface handed out belongs to
    // the same object and not to a helper behind it.
    for (const Case &c : cases) {
        ComPtr<IUnknown> object(c.object), own, other;
        EXPECT_EQ(object.queryInterface(c.own, own), S_OK);
        EXPECT_EQ(object.queryInterface(c.other, other), E_NOINTERFACE);
        EXPECT_EQ(identity(own.get()), identity(c.object));
    }
}

TEST(CaptureGraphBuilderTest, SecondVersionIsMadeByClass)
{
    ComPtr<ICaptureGraphBuilder2> builder =
        create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
    EXPECT_TRUE(builder);
}

TEST(CaptureGraphBuilderTest, OutputFileWithoutAGraphMakesOneWithMuxAndWriter)
{
    const std::string path = media_test::fixtureDir() + "/builder_no_graph.avi";
    const std::u16string wide = widePath(path);
    ComPtr<ICaptureGraphBuilder2> builder = secondBuilder();
    ComPtr<IBaseFilter> mux;
    // The file sink is an optional result. Null is passed here, and the writer is looked up
    // through the graph further down instead.
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, wide.c_str(), mux.put(), nullptr), S_OK);
    ASSERT_TRUE(mux);

    ComPtr<IGraphBuilder> graph, again;
    // Asked twice to show that the builder keeps one graph and hands out the same one, rather than
    // making a new graph for each call.
    ASSERT_EQ(builder->GetFiltergraph(graph.put()), S_OK);
    ASSERT_EQ(builder->GetFiltergraph(again.put()), S_OK);
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph.get(), again.get());
    // Multiplexer and writer, joined by one connection (two connected pins).
    EXPECT_EQ(shapeOf(graph.get()), (GraphShape{2, 2}));
    // QueryFilterInfo adds a reference to the graph it reports. Attaching takes that reference
    // over without adding another, so it is released exactly once.
    FILTER_INFO info{};
    ASSERT_EQ(mux->QueryFilterInfo(&info), S_OK);
    ComPtr<IFilterGraph> member;
    member.attach(info.pGraph);
    EXPECT_EQ(identity(member.get()), identity(graph.get()));

    // The writer downstream of the multiplexer has the file name.
    void *raw = nullptr;
    // This look-up leaves the starting filter out and goes through what its outputs lead to, which
    // here is the writer alone.
    ASSERT_EQ(builder->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, mux.get(), IID_IFileSinkFilter, &raw),
              S_OK);
    ComPtr<IFileSinkFilter> sink;
    sink.attach(static_cast<IFileSinkFilter *>(raw));
    LPOLESTR name = nullptr;
    // The name is allocated for the caller and has to be given back with CoTaskMemFree. Null for
    // the second argument means that the file's media type is not wanted.
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name), wide);
    CoTaskMemFree(name);

    // The graph it made is its graph from now on.
    ComPtr<IGraphBuilder> other = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    // A builder takes a graph only while it has none, and one made by SetOutputFileName counts as
    // much as one that was given.
    EXPECT_EQ(builder->SetFiltergraph(other.get()), E_UNEXPECTED);
}

TEST(CaptureGraphBuilderTest, OutputFileRefusalsLeaveTheGivenGraphEmpty)
{
    ComPtr<ICaptureGraphBuilder> builder = firstBuilder();
    ComPtr<IGraphBuilder> graph = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ASSERT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
    const std::u16string file = widePath(media_test::fixtureDir() + "/builder_refusals.avi");
    struct Case {
        const char *what;
        const GUID *type;
        LPCOLESTR file;
        HRESULT expected;
    };
    // Two kinds of refusal: a missing pointer gives E_POINTER, while a pointer to a value that
    // cannot be used gives E_INVALIDARG. The empty name is a valid pointer and so belongs to the
    // second kind.
    const Case cases[] = {
        {"another subtype", &MEDIASUBTYPE_RGB32, file.c_str(), E_INVALIDARG},
        {"a major type", &MEDIATYPE_Stream, file.c_str(), E_INVALIDARG},
        {"no type", nullptr, file.c_str(), E_POINTER},
        {"no file", &MEDIASUBTYPE_Avi, nullptr, E_POINTER},
        {"an empty file name", &MEDIASUBTYPE_Avi, u"", E_INVALIDARG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh pointers for each case, so a null afterwards is the result of this call. The graph
        // is shared by all the cases: a filter left behind by one would show up in the count of
        // the next.
        ComPtr<IBaseFilter> mux;
        ComPtr<IFileSinkFilter> sink;
        EXPECT_EQ(builder->SetOutputFileName(c.type, c.file, mux.put(), sink.put()), c.expected);
        EXPECT_FALSE(mux);
        EXPECT_FALSE(sink);
        EXPECT_EQ(shapeOf(graph.get()), (GraphShape{0, 0}));
    }

    // The same builder and graph then succeed with valid arguments, which shows that the refusals
    // left no state that blocks a later call. The builder must also have used the given graph
    // instead of making its own.
    ComPtr<IBaseFilter> mux;
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, file.c_str(), mux.put(), sink.put()), S_OK);
    EXPECT_EQ(shapeOf(graph.get()), (GraphShape{2, 2}));
    ComPtr<IGraphBuilder> held;
    ASSERT_EQ(builder->GetFiltergraph(held.put()), S_OK);
    EXPECT_EQ(held.get(), graph.get());
}

// The converter's calls: the source's pictures through the compressor, then whatever stream
// is left straight into the multiplexer. The sound pin comes first on the source, so the
// first call must pass it over for the one the compressor takes.
TEST(CaptureGraphBuilderTest, TwoStreamSourceGivesEachCallTheStreamItsFilterTakes)
{
    const std::string path = media_test::fixtureDir() + "/builder_two_streams.avi";
    // An output file from an earlier run would otherwise let the checks at the end pass even if
    // this run wrote nothing.
    std::remove(path.c_str());
    ComPtr<ICaptureGraphBuilder2> builder = secondBuilder();
    ComPtr<IBaseFilter> mux;
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, widePath(path).c_str(), mux.put(), nullptr),
              S_OK);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(builder->GetFiltergraph(graph.put()), S_OK);

    ComPtr<test_kit::StreamingSource> source =
        streamSource({{u"Sound", Kind::Audio, kSoundBlocks}, {u"Pictures", Kind::Video, kFrames}});
    // Pins are numbered in the order of the specs. These are borrowed pointers, valid while the
    // source is held.
    IPin *sound = source->pin(0);
    IPin *pictures = source->pin(1);
    ASSERT_EQ(graph->AddFilter(source->asFilter(), nullptr), S_OK);
    ComPtr<IBaseFilter> compressor = FindCompressorByName(CLSID_VideoCompressorCategory, "MPEG-4 Part 2");
    ASSERT_TRUE(compressor);
    ASSERT_EQ(graph->AddFilter(compressor.get(), u"Compressor"), S_OK);

    // With no category and no major type, the choice of pin rests on what can be connected. The
    // sound pin is tried first and does not fit a video compressor, so the call goes on to the
    // pictures and must leave the sound pin free for the next call.
    ASSERT_EQ(builder->RenderStream(nullptr, nullptr, source->asFilter(), compressor.get(), mux.get()), S_OK);
    EXPECT_TRUE(connected(pictures));
    EXPECT_FALSE(connected(sound));
    // No compressor this time: the sound pin is the only one still free, and it joins the
    // multiplexer directly, so the PCM reaches the file unchanged.
    ASSERT_EQ(builder->RenderStream(nullptr, nullptr, source->asFilter(), nullptr, mux.get()), S_OK);
    EXPECT_TRUE(connected(sound));
    // Nothing else is left to render.
    EXPECT_EQ(builder->RenderStream(nullptr, nullptr, source->asFilter(), nullptr, mux.get()), E_FAIL);

    void *raw = nullptr;
    // Only the success of the search matters here, so the reference it returns is released at
    // once.
    ASSERT_EQ(builder->FindInterface(nullptr, nullptr, compressor.get(), IID_IAMStreamConfig, &raw), S_OK);
    static_cast<IUnknown *>(raw)->Release();

    runToCompletion(graph.get());
    // The builder holds the graph as well, so both go, and the multiplexer with them, before the
    // file is opened for reading.
    graph.reset();
    builder.reset();
    mux.reset();

    // The streams stand in the file in the order in which they were rendered, not in the order of
    // the source's pins: pictures first, then sound.
    EXPECT_EQ(requireOutput(shellQuote(TVR_FFPROBE) +
                            " -v error -show_entries stream=codec_name -of csv=p=0 " + shellQuote(path)),
              "mpeg4\npcm_s16le\n");
    EXPECT_EQ(media_test::ffprobeFrameCount(path), kFrames);
}

// The editor's render: its frame source through the MPEG-4 compressor into the multiplexer the
// first version made, ended as the frame pump ends it (the callback stops the compressor).
std::atomic<IBaseFilter *> gFrameCompressor{nullptr};
// The frame callback is a plain function with no place for captured state, so its counter and the
// filter it stops are globals. They are atomic because frames need not be asked for on the test's
// own thread.
std::atomic<int> gFramesPainted{0};

// The count is taken before it is raised, so calls 0 to 29 paint. Call 30 paints nothing and stops
// the compressor, which ends the stream, and any later call returns without touching the buffer.
// The count therefore ends at 31 for 30 pictures in the file.
std::int32_t paintFrame(std::int32_t width, std::int32_t height, std::int32_t stride, std::uint8_t *buffer)
{
    const int n = gFramesPainted.fetch_add(1);
    if (n == kFrames) {
        gFrameCompressor.load()->Stop();
        return 0;
    }
    if (n > kFrames)
        return 0;
    // Rows are a stride apart, which need not equal the width in bytes, so each is filled on its
    // own. The grey depends on picture and row: picture 2, row 5 gets 2 * 8 + 5 = 21; picture 29,
    // row 119 gets 351, which wraps to 95.
    for (int row = 0; row < height; ++row)
        std::memset(buffer + static_cast<std::ptrdiff_t>(row) * stride, (n * 8 + row) & 0xFF,
                    static_cast<std::size_t>(width) * 4);
    return 0;
}

TEST(CaptureGraphBuilderTest, FrameSourceThroughCompressorWritesEveryFrame)
{
    const std::string path = media_test::fixtureDir() + "/builder_frame_source.avi";
    std::remove(path.c_str());
    // The counter outlives the test, so a repeat in the same process has to start it at zero
    // again, or the callback would stop the compressor too late or never.
    gFramesPainted = 0;

    ComPtr<ICaptureGraphBuilder> builder = firstBuilder();
    ComPtr<IGraphBuilder> graph = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ASSERT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
    ComPtr<IBaseFilter> mux;
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, widePath(path).c_str(), mux.put(), sink.put()),
              S_OK);
    ASSERT_TRUE(sink);

    // Starts as a failure because the constructor is what sets it. If the allocation returns null,
    // no constructor runs, the value stays E_FAIL and the test ends before the filter is used.
    HRESULT hr = E_FAIL;
    ComPtr<FrameSourceFilter> frames(new (std::nothrow) FrameSourceFilter(&hr));
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(graph->AddFilter(frames->asFilter(), u"Frame Source"), S_OK);
    {
        // Duration, size and callback are set before RenderStream, since the picture format is
        // settled when the pins connect. The block releases the control interface before the graph
        // is built further.
        ComPtr<IFrameSourceControl> control;
        ASSERT_EQ(frames.queryInterface(IID_IFrameSourceControl, control), S_OK);
        control->SetFrameDuration(static_cast<std::int32_t>(kFrameHns));
        control->SetFrameSize(kWidth, kHeight);
        control->SetFrameCallback(&paintFrame);
    }
    ComPtr<IBaseFilter> compressor = FindCompressorByName(CLSID_VideoCompressorCategory, "MPEG-4 Part 2");
    ASSERT_TRUE(compressor);
    ASSERT_EQ(graph->AddFilter(compressor.get(), u"encoder"), S_OK);
    // Stored without a reference: the local pointer keeps the compressor alive through the run. It
    // has to be set before the graph runs, because the callback uses it without a null check.
    gFrameCompressor = compressor.get();

    ASSERT_EQ(builder->RenderStream(nullptr, frames->asFilter(), compressor.get(), mux.get()), S_OK);
    void *raw = nullptr;
    ASSERT_EQ(builder->FindInterface(nullptr, mux.get(), IID_IConfigAviMux, &raw), S_OK);
    ComPtr<IConfigAviMux> config;
    config.attach(static_cast<IConfigAviMux *>(raw));
    EXPECT_EQ(config->SetOutputCompatibilityIndex(TRUE), S_OK);

    runToCompletion(graph.get());
    // Thirty painted calls and the one that stopped the compressor. A larger number would mean
    // that the source went on asking for frames after the stop.
    EXPECT_EQ(gFramesPainted.load(), kFrames + 1);
    // The graph is stopped by now, so no callback needs the pointer, and it is cleared before the
    // compressor it points to can go away.
    gFrameCompressor = nullptr;
    config.reset();
    graph.reset();

    EXPECT_EQ(probe(path, "v:0", "codec_name"), "mpeg4\n");
    EXPECT_EQ(media_test::ffprobeFrameCount(path), kFrames);
}

TEST(CaptureGraphBuilderTest, CaptureCategoryPicksTheCapturePin)
{
    ComPtr<ICaptureGraphBuilder> builder = firstBuilder();
    ComPtr<IBaseFilter> mux;
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi,
                                         widePath(media_test::fixtureDir() + "/builder_capture.avi").c_str(),
                                         mux.put(), nullptr),
              S_OK);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(builder->GetFiltergraph(graph.put()), S_OK);
    // Both pins offer the same kind of sound, so only the category tells them apart. The preview
    // pin comes first, so a builder that took the first pin that fits would be caught.
    ComPtr<test_kit::StreamingSource> device =
        streamSource({{u"Preview", Kind::Audio, 1, &PIN_CATEGORY_PREVIEW},
                      {u"Capture", Kind::Audio, 1, &PIN_CATEGORY_CAPTURE}});
    IPin *preview = device->pin(0);
    IPin *capture = device->pin(1);
    ASSERT_EQ(graph->AddFilter(device->asFilter(), nullptr), S_OK);

    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, device->asFilter(), nullptr, mux.get()), S_OK);
    EXPECT_TRUE(connected(capture));
    EXPECT_FALSE(connected(preview));

    // The search along a category follows only that pin's branch.
    void *raw = nullptr;
    ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, device->asFilter(), IID_IConfigAviMux, &raw),
              S_OK);
    EXPECT_EQ(identity(static_cast<IUnknown *>(raw)), identity(mux.get()));
    static_cast<IUnknown *>(raw)->Release();
    // The variable still holds the address from the search before, so the null check after this
    // call shows that a failed search clears its result. The preview pin has no connection, so
    // nothing can be reached through it.
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_PREVIEW, device->asFilter(), IID_IConfigAviMux, &raw),
              E_NOINTERFACE);
    EXPECT_EQ(raw, nullptr);
}

// Each failure is reported and leaves the graph's filters and connections as they were.
TEST(CaptureGraphBuilderTest, RenderStreamFailuresLeaveTheGraphAsItWas)
{
    // Built anew for each case, so what one case connects or removes cannot reach the next. The
    // pin is a borrowed pointer that lives as long as the source beside it.
    struct Env {
        ComPtr<ICaptureGraphBuilder2> builder;
        ComPtr<IGraphBuilder> graph;
        ComPtr<IBaseFilter> mux;
        ComPtr<test_kit::StreamingSource> source;
        IPin *pictures = nullptr;
        ComPtr<IBaseFilter> videoCompressor;
        ComPtr<IBaseFilter> audioCompressor;
    };
    // Serves as a marker in the table: the loop then accepts any failure code. It works because no
    // case expects exactly E_UNEXPECTED.
    constexpr HRESULT kAnyFailure = E_UNEXPECTED; // the connection's own failure, whichever
    struct Case {
        const char *what;
        std::function<void(Env &)> prepare;
        std::function<HRESULT(Env &)> call;
        HRESULT expected;
    };
    // A null prepare means that the case runs on the common graph as built. Several rows differ
    // only in how the source is named: an exhausted filter gives E_FAIL, because no free pin is
    // found, while the same connected pin given directly gives VFW_E_ALREADY_CONNECTED.
    const Case cases[] = {
        {"a category the source's pins do not have", nullptr,
         [](Env &e) {
             return e.builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, e.source->asFilter(), nullptr,
                                            e.mux.get());
         },
         E_FAIL},
        {"a major type the source does not offer", nullptr,
         [](Env &e) {
             return e.builder->RenderStream(nullptr, &MEDIATYPE_Audio, e.source->asFilter(), nullptr,
                                            e.mux.get());
         },
         E_FAIL},
        {"the source's only output already rendered",
         [](Env &e) {
             ASSERT_EQ(e.builder->RenderStream(nullptr, nullptr, e.source->asFilter(), nullptr, e.mux.get()),
                       S_OK);
         },
         [](Env &e) {
             return e.builder->RenderStream(nullptr, nullptr, e.source->asFilter(), nullptr, e.mux.get());
         },
         E_FAIL},
        {"a connected pin as the source",
         [](Env &e) {
             ASSERT_EQ(e.builder->RenderStream(nullptr, nullptr, e.pictures, nullptr, e.mux.get()), S_OK);
         },
         [](Env &e) { return e.builder->RenderStream(nullptr, nullptr, e.pictures, nullptr, e.mux.get()); },
         VFW_E_ALREADY_CONNECTED},
        {"a compressor that takes none of the source's streams", nullptr,
         [](Env &e) {
             return e.builder->RenderStream(nullptr, nullptr, e.source->asFilter(), e.audioCompressor.get(),
                                            e.mux.get());
         },
         kAnyFailure},
        {"a sink that refuses the compressor's output", nullptr,
         [](Env &e) {
             // Two links are needed here, source to compressor and compressor to sink, and the
             // second cannot be made. If the first was already in place, the call must undo it,
             // which the comparison of the shapes checks.
             return e.builder->RenderStream(nullptr, nullptr, e.source->asFilter(), e.videoCompressor.get(),
                                            e.audioCompressor.get());
         },
         kAnyFailure},
        {"a source outside the graph",
         [](Env &e) { ASSERT_EQ(e.graph->RemoveFilter(e.source->asFilter()), S_OK); },
         [](Env &e) {
             return e.builder->RenderStream(nullptr, nullptr, e.source->asFilter(), nullptr, e.mux.get());
         },
         VFW_E_NOT_IN_GRAPH},
        {"neither a filter nor a pin as the source", nullptr,
         [](Env &e) {
             // The builder is a valid COM object but is neither a filter nor a pin, so the
             // argument gets past the null check and is refused for its kind.
             return e.builder->RenderStream(nullptr, nullptr, e.builder.get(), nullptr, e.mux.get());
         },
         E_INVALIDARG},
        {"no source", nullptr,
         [](Env &e) { return e.builder->RenderStream(nullptr, nullptr, nullptr, nullptr, e.mux.get()); },
         E_POINTER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Env e;
        e.builder = secondBuilder();
        ASSERT_EQ(e.builder->SetOutputFileName(
                      &MEDIASUBTYPE_Avi, widePath(media_test::fixtureDir() + "/builder_failures.avi").c_str(),
                      e.mux.put(), nullptr),
                  S_OK);
        ASSERT_EQ(e.builder->GetFiltergraph(e.graph.put()), S_OK);
        e.source = streamSource({{u"Pictures", Kind::Video, 1}});
        e.pictures = e.source->pin(0);
        ASSERT_EQ(e.graph->AddFilter(e.source->asFilter(), nullptr), S_OK);
        e.videoCompressor = FindCompressorByName(CLSID_VideoCompressorCategory, "MPEG-4 Part 2");
        e.audioCompressor = FindCompressorByName(CLSID_AudioCompressorCategory, "PCM");
        ASSERT_TRUE(e.videoCompressor && e.audioCompressor);
        ASSERT_EQ(e.graph->AddFilter(e.videoCompressor.get(), u"encoder"), S_OK);
        ASSERT_EQ(e.graph->AddFilter(e.audioCompressor.get(), u"audio encoder"), S_OK);
        if (c.prepare)
            c.prepare(e);
        // Taken after prepare, so connections made on purpose belong to the expected state. The
        // common graph has five filters and two connected pins, those between multiplexer and
        // writer; with the source removed it has four filters.
        const GraphShape before = shapeOf(e.graph.get());
        const HRESULT hr = c.call(e);
        if (c.expected == kAnyFailure)
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        else
            EXPECT_EQ(hr, c.expected) << std::hex << hr;
        EXPECT_EQ(shapeOf(e.graph.get()), before);
    }
}

// From the multiplexer's graph: source -> compressor -> multiplexer -> writer.
TEST(CaptureGraphBuilderTest, FindInterfaceSearchesWhereItIsAsked)
{
    ComPtr<ICaptureGraphBuilder2> builder = secondBuilder();
    ComPtr<IBaseFilter> mux;
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi,
                                         widePath(media_test::fixtureDir() + "/builder_find.avi").c_str(),
                                         mux.put(), nullptr),
              S_OK);
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(builder->GetFiltergraph(graph.put()), S_OK);
    ComPtr<test_kit::StreamingSource> source = streamSource({{u"Pictures", Kind::Video, 1}});
    ASSERT_EQ(graph->AddFilter(source->asFilter(), nullptr), S_OK);
    ComPtr<IBaseFilter> compressor = FindCompressorByName(CLSID_VideoCompressorCategory, "MPEG-4 Part 2");
    ASSERT_TRUE(compressor);
    ASSERT_EQ(graph->AddFilter(compressor.get(), u"encoder"), S_OK);
    // The searches below follow connections, so the chain has to be complete first. The graph is
    // never run in this test.
    ASSERT_EQ(builder->RenderStream(nullptr, nullptr, source->asFilter(), compressor.get(), mux.get()), S_OK);

    void *raw = nullptr;
    // The writer was made inside SetOutputFileName, so it has to be found before the table can
    // name it, both as an expected owner and as a starting point.
    ASSERT_EQ(builder->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, mux.get(), IID_IFileSinkFilter, &raw),
              S_OK);
    ComPtr<IUnknown> writer;
    writer.attach(static_cast<IUnknown *>(raw));
    ComPtr<IBaseFilter> writerFilter;
    ASSERT_EQ(writer.queryInterface(IID_IBaseFilter, writerFilter), S_OK);

    struct Case {
        const GUID *category;
        IBaseFilter *start;
        IID iid;
        IUnknown *owner; // null: not found
    };
    // With no category the starting filter is asked first, then the filters around it. The two
    // LOOK constants leave the starting filter out and keep to one direction: looking downstream
    // from the multiplexer misses its own interface, and looking upstream from the compressor
    // misses the writer below it.
    const std::vector<Case> table = {
        {nullptr, compressor.get(), IID_IAMStreamConfig, compressor.get()},
        {nullptr, mux.get(), IID_IConfigAviMux, mux.get()},
        {nullptr, source->asFilter(), IID_IFileSinkFilter, writer.get()},
        // From the writer the only way is upstream, and the search takes it.
        {nullptr, writerFilter.get(), IID_IAMStreamConfig, compressor.get()},
        {nullptr, writerFilter.get(), IID_INotThere, nullptr},
        {&LOOK_DOWNSTREAM_ONLY, source->asFilter(), IID_IConfigAviMux, mux.get()},
        {&LOOK_DOWNSTREAM_ONLY, mux.get(), IID_IConfigAviMux, nullptr},
        {&LOOK_UPSTREAM_ONLY, mux.get(), IID_IAMStreamConfig, compressor.get()},
        {&LOOK_UPSTREAM_ONLY, compressor.get(), IID_IFileSinkFilter, nullptr},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Case &c = table[i];
        raw = nullptr;
        const HRESULT hr = builder->FindInterface(c.category, nullptr, c.start, c.iid, &raw);
        if (!c.owner) {
            EXPECT_EQ(hr, E_NOINTERFACE);
            EXPECT_EQ(raw, nullptr);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        // The found pointer is an interface of its own, whose address may differ from that of the
        // filter, so identities are compared. The reference is released only afterwards, as the
        // comparison still uses the object.
        EXPECT_EQ(identity(static_cast<IUnknown *>(raw)), identity(c.owner));
        static_cast<IUnknown *>(raw)->Release();
    }
    EXPECT_EQ(builder->FindInterface(nullptr, nullptr, nullptr, IID_IConfigAviMux, &raw), E_POINTER);
}

} // namespace
