// The graph manager's membership, names, connections and rendering.
#include <string>

#include "graph_fixture.h"
#include "platform/graph/graph_codes.h"

namespace graph_test {
namespace {

// Drives the graph manager through its COM interfaces: filters join and leave under names, pins
// are connected directly or with a converter's help, and an output pin is rendered. The tests work
// on the fixture's graph with its source and recording sink. Renderers, converters and the source
// filter come from platform::overrideGraphFilters, which a test must call before the graph call
// that uses them. The two helpers read back names and membership and give back the references COM
// adds on the way.
std::u16string nameOf(IBaseFilter *filter, IFilterGraph **graphOut = nullptr)
{
    FILTER_INFO info{};
    EXPECT_EQ(filter->QueryFilterInfo(&info), S_OK);
    // QueryFilterInfo returns the graph with a reference added, so it is either handed on or
    // released here; dropping it would leak the graph.
    if (graphOut)
        *graphOut = info.pGraph; // the caller releases
    else if (info.pGraph)
        info.pGraph->Release();
    return info.achName;
}

// Lists the graph's filters in enumeration order. The pointers carry no references; they are meant
// for counting and comparing while the graph or the test still holds the filters.
std::vector<IBaseFilter *> enumerated(IFilterGraph *graph)
{
    std::vector<IBaseFilter *> out;
    ComPtr<IEnumFilters> e;
    EXPECT_EQ(graph->EnumFilters(e.put()), S_OK);
    ComPtr<IBaseFilter> f;
    while (e->Next(1, f.put(), nullptr) == S_OK)
        out.push_back(f.get());
    return out;
}

using GraphMembershipTest = GraphTest;

TEST_F(GraphMembershipTest, AddJoinsTheFilterUnderItsNameAndRemoveTakesItOut)
{
    ASSERT_EQ(graph->AddFilter(source->asFilter(), u"Frame Source"), S_OK);
    IFilterGraph *joined = nullptr;
    EXPECT_EQ(nameOf(source->asFilter(), &joined), u"Frame Source");
    // COM guarantees identity only for IUnknown. Pointers to other interfaces of one object may
    // differ, so both sides are reduced to IUnknown before they are compared.
    ComPtr<IUnknown> graphId;
    ComPtr<IUnknown> joinedId;
    ASSERT_NE(joined, nullptr);
    graph.queryInterface(IID_IUnknown, graphId);
    ComPtr<IFilterGraph>(joined).queryInterface(IID_IUnknown, joinedId);
    // Gives back the reference that nameOf passed on.
    joined->Release();
    EXPECT_EQ(graphId, joinedId);

    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(u"Frame Source", found.put()), S_OK);
    EXPECT_EQ(found.get(), source->asFilter());
    // The lookup is case-sensitive, and a miss clears the pointer left from the hit before.
    EXPECT_EQ(graph->FindFilterByName(u"frame source", found.put()), VFW_E_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
    // A filter can be in the graph only once, even under another name.
    EXPECT_EQ(graph->AddFilter(source->asFilter(), u"again"), E_INVALIDARG);

    ASSERT_EQ(graph->AddFilter(sink->asFilter(), u"writer"), S_OK);
    // Filters are enumerated in the order they were added.
    EXPECT_EQ(enumerated(graph.get()), (std::vector<IBaseFilter *>{source->asFilter(), sink->asFilter()}));

    ASSERT_EQ(graph->RemoveFilter(source->asFilter()), S_OK);
    IFilterGraph *after = nullptr;
    // Removal takes both the name and the graph pointer back from the filter.
    EXPECT_EQ(nameOf(source->asFilter(), &after), u"");
    EXPECT_EQ(after, nullptr);
    EXPECT_EQ(graph->FindFilterByName(u"Frame Source", found.put()), VFW_E_NOT_FOUND);
    EXPECT_EQ(graph->RemoveFilter(source->asFilter()), VFW_E_NOT_FOUND);
    EXPECT_EQ(enumerated(graph.get()), (std::vector<IBaseFilter *>{sink->asFilter()}));
}

TEST_F(GraphMembershipTest, NamesAreMadeUnique)
{
    // Each filter is added under the requested name; the graph answers with the name given.
    struct Case {
        const char16_t *requested; // null: no name
        HRESULT result;
        std::u16string given;
    };
    // The rows build on each other in one graph: the third "encoder" finds the plain name and 0001
    // taken and gets 0002. A filter without a name gets a numbered default and still S_OK, while
    // an explicit "Filter" gets the duplicate code because its request was changed.
    const Case kCases[] = {
        {u"encoder", S_OK, u"encoder"},
        {u"encoder", VFW_S_DUPLICATE_NAME, u"encoder 0001"},
        {u"encoder", VFW_S_DUPLICATE_NAME, u"encoder 0002"},
        {nullptr, S_OK, u"Filter"},
        {nullptr, S_OK, u"Filter 0001"},
        {u"Filter", VFW_S_DUPLICATE_NAME, u"Filter 0002"},
    };
    std::vector<ComPtr<RecordingSink>> filters;
    for (const Case &c : kCases) {
        filters.push_back(makeSink(nullptr, "s"));
        EXPECT_EQ(graph->AddFilter(filters.back()->asFilter(), c.requested), c.result);
        EXPECT_EQ(nameOf(filters.back()->asFilter()), c.given);
    }
    // A name longer than a filter name can be is cut, and still made unique.
    const std::u16string longName(200, u'x');
    for (int i = 0; i < 2; ++i) {
        filters.push_back(makeSink(nullptr, "s"));
        // The second add has to change the name, so any success code is accepted here.
        ASSERT_TRUE(SUCCEEDED(graph->AddFilter(filters.back()->asFilter(), longName.c_str())));
    }
    const std::u16string first = nameOf(filters[filters.size() - 2]->asFilter());
    const std::u16string second = nameOf(filters.back()->asFilter());
    // The limit includes the terminator, hence strictly less.
    EXPECT_LT(second.size(), static_cast<std::size_t>(MAX_FILTER_NAME));
    // Both requests are the same 200 characters, so the names can differ only if the cut leaves
    // room for the number.
    EXPECT_NE(first, second);
}

TEST_F(GraphMembershipTest, EnumeratorFallsOutOfSyncWhenTheGraphChanges)
{
    ASSERT_EQ(graph->AddFilter(source->asFilter(), u"src"), S_OK);
    ComPtr<IEnumFilters> e;
    ASSERT_EQ(graph->EnumFilters(e.put()), S_OK);
    ASSERT_EQ(graph->AddFilter(sink->asFilter(), u"sink"), S_OK);
    IBaseFilter *got[2] = {};
    ULONG fetched = 7;
    // The membership changed after the enumerator was made. It hands out nothing and sets the
    // counter from 7 to 0, so there is nothing to release.
    EXPECT_EQ(e->Next(2, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(fetched, 0u);
    // Reset takes up the current membership, so the sink added later is included.
    ASSERT_EQ(e->Reset(), S_OK);
    ASSERT_EQ(e->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    got[0]->Release();
    got[1]->Release();
    EXPECT_EQ(e->Next(1, got, &fetched), S_FALSE);
}

using GraphConnectionTest = GraphTest;

TEST_F(GraphConnectionTest, ConnectDirectJoinsPinsOfFiltersInTheGraph)
{
    ASSERT_EQ(graph->AddFilter(source->asFilter(), u"src"), S_OK);
    // The sink is not in the graph yet: its pin is not the graph's to connect.
    EXPECT_EQ(graph->ConnectDirect(source->pin(), sink->pin, nullptr), VFW_E_NOT_FOUND);
    ASSERT_EQ(graph->AddFilter(sink->asFilter(), u"sink"), S_OK);
    // The output pin comes first; the reverse order is refused even though both filters are
    // members.
    EXPECT_EQ(graph->ConnectDirect(sink->pin, source->pin(), nullptr), VFW_E_INVALID_DIRECTION);
    ASSERT_EQ(graph->ConnectDirect(source->pin(), sink->pin, nullptr), S_OK);
    ComPtr<IPin> peer;
    ASSERT_EQ(source->pin()->ConnectedTo(peer.put()), S_OK);
    EXPECT_EQ(peer.get(), static_cast<IPin *>(sink->pin));

    // Disconnect undoes one side only; the graph refuses to rebuild while running.
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(graph->Disconnect(sink->pin), VFW_E_NOT_STOPPED);
    EXPECT_EQ(graph->ConnectDirect(source->pin(), sink->pin, nullptr), VFW_E_NOT_STOPPED);
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(graph->Disconnect(sink->pin), S_OK);
    // Only the sink's side is open now. The source still reports its peer until it is disconnected
    // as well.
    EXPECT_EQ(sink->pin->ConnectedTo(peer.put()), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(source->pin()->ConnectedTo(peer.put()), S_OK);
    EXPECT_EQ(graph->Disconnect(source->pin()), S_OK);
    // The graph is released with its filters connected in other tests; here nothing is left.
}

TEST_F(GraphConnectionTest, ConnectReportsTheDirectFailureWhenNoConverterFits)
{
    ASSERT_EQ(graph->AddFilter(source->asFilter(), u"src"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink->asFilter(), u"sink"), S_OK);
    sinkAcceptsVideo = false;
    // Connecting the pins without the graph gives the error that the graph must later return
    // unchanged.
    const HRESULT direct = source->pin()->Connect(sink->pin, nullptr);
    ASSERT_TRUE(FAILED(direct));
    EXPECT_EQ(graph->Connect(source->pin(), sink->pin), direct);
    // A converter that cannot take the source either is tried and taken out again.
    static std::atomic<int> made{0};
    // The counter is static so that the lambda below needs no capture; it is reset in case the
    // test runs more than once in a process.
    made = 0;
    // The three parts are the renderers, the converters and the maker of source filters.
    platform::overrideGraphFilters({{},
                                    {{u"converter",
                                      [](IBaseFilter **f) {
                                          ++made;
                                          // Static because the sink gets the flag's address and
                                          // outlives this call.
                                          static const std::atomic<bool> refuses{false};
                                          ComPtr<RecordingSink> s = makeSink(nullptr, "conv", &refuses);
                                          *f = s->asFilter();
                                          // The caller needs its own reference, since s drops its
                                          // one on return.
                                          s->AddRef();
                                          return S_OK;
                                      }}},
                                    nullptr});
    EXPECT_EQ(graph->Connect(source->pin(), sink->pin), direct);
    EXPECT_EQ(made.load(), 1);
    // The converter was made and tried once, then removed, leaving only source and sink.
    EXPECT_EQ(enumerated(graph.get()).size(), 2u);

    sinkAcceptsVideo = true;
    EXPECT_EQ(graph->Connect(source->pin(), sink->pin), S_OK);
    EXPECT_EQ(graph->Reconnect(sink->pin), S_OK);
    ComPtr<IPin> peer;
    EXPECT_EQ(sink->pin->ConnectedTo(peer.put()), S_OK);
}

// Makes a video sink for the override tables, where it serves as a renderer and also as a source
// filter. The extra AddRef is the reference the caller receives.
HRESULT makeVideoSink(IBaseFilter **filter)
{
    ComPtr<RecordingSink> s = makeSink(nullptr, "renderer");
    s->AddRef();
    *filter = s->asFilter();
    return S_OK;
}

TEST_F(GraphConnectionTest, RenderConnectsTheRendererOfThePinsMajorType)
{
    ASSERT_EQ(graph->AddFilter(source->asFilter(), u"src"), S_OK);
    platform::overrideGraphFilters({});
    EXPECT_EQ(graph->Render(source->pin()), VFW_E_CANNOT_RENDER);

    // Only a renderer of another major type: nothing is added.
    platform::overrideGraphFilters({{{MEDIATYPE_Audio, u"Audio Renderer", &makeVideoSink}}, {}, nullptr});
    EXPECT_EQ(graph->Render(source->pin()), VFW_E_CANNOT_RENDER);
    EXPECT_EQ(enumerated(graph.get()).size(), 1u);

    // The audio entry comes first, so success shows that the choice goes by major type and not by
    // position.
    platform::overrideGraphFilters({{{MEDIATYPE_Audio, u"Audio Renderer", &makeVideoSink},
                                     {MEDIATYPE_Video, u"Video Renderer", &makeVideoSink}},
                                    {},
                                    nullptr});
    ASSERT_EQ(graph->Render(source->pin()), S_OK);
    ComPtr<IBaseFilter> renderer;
    // The filter is added under the name given in its table entry.
    ASSERT_EQ(graph->FindFilterByName(u"Video Renderer", renderer.put()), S_OK);
    EXPECT_EQ(enumerated(graph.get()).size(), 2u);
    ComPtr<IPin> peer;
    ASSERT_EQ(source->pin()->ConnectedTo(peer.put()), S_OK);
    PIN_INFO info{};
    ASSERT_EQ(peer->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, renderer.get());
    // QueryPinInfo adds a reference to the filter it reports.
    info.pFilter->Release();
    EXPECT_EQ(graph->Render(source->pin()), VFW_E_ALREADY_CONNECTED);
}

TEST_F(GraphConnectionTest, AddSourceFilterNeedsTheLayersSourceFilter)
{
    ComPtr<IBaseFilter> added;
    platform::overrideGraphFilters({});
    // With no source filter maker the call fails as if the class were not registered.
    EXPECT_EQ(graph->AddSourceFilter(u"/no/such.avi", nullptr, added.put()), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(added, nullptr);
    platform::overrideGraphFilters({{}, {}, [](LPCWSTR, IBaseFilter **f) { return makeVideoSink(f); }});
    ASSERT_EQ(graph->AddSourceFilter(u"/in.avi", nullptr, added.put()), S_OK);
    // Without a filter name the file name is used.
    EXPECT_EQ(nameOf(added.get()), u"/in.avi");
}

TEST_F(GraphTest, GraphWithoutSeekingOrWindowFiltersSaysSo)
{
    addConnectedPair();
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(graph.queryInterface(IID_IMediaSeeking, seeking), S_OK);
    LONGLONG duration = 5;
    // The graph offers the seeking interface whatever filters it has, so the lack of a seeking
    // filter shows only in the calls.
    EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL);
    EXPECT_EQ(seeking->GetCurrentPosition(&duration), E_NOTIMPL);
    DWORD caps = 0;
    EXPECT_EQ(seeking->GetCapabilities(&caps), E_NOTIMPL);
    ComPtr<IVideoWindow> window;
    // The window interface behaves differently: without a window filter the query itself fails.
    EXPECT_EQ(graph.queryInterface(IID_IVideoWindow, window), E_NOINTERFACE);
    EXPECT_EQ(window, nullptr);
}

} // namespace
} // namespace graph_test
