// The filter graph manager's class creator and the filters the graph inserts by itself:
// default renderers, conversion filters and file source filters.
#pragma once

#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/graph/graph_interfaces.h"

namespace platform {

// Creator for the class table (CLSID_FilterGraph; ClassCreator form): a new, empty graph
// manager asked for `iid`: IID_IUnknown, IID_IFilterGraph, IID_IGraphBuilder,
// IID_IMediaControl, IID_IMediaEvent, IID_IMediaEventEx, IID_IMediaEventSink, IID_IMediaFilter,
// IID_IMediaSeeking, and IID_IVideoWindow while a filter in the graph offers it. `out` is cleared first.
//
// Threads: every method may be called from any thread. Building and state changes are
// serialised by one operation lock that is held while the graph calls into its filters (their
// connections and state changes, which may wait for streaming threads); the lists, the clock,
// the state and the event queue are guarded by a second lock that is held only for a few
// instructions and never while calling a filter. A streaming thread meets the graph only in
// IMediaEventSink::Notify, which takes the second lock only, so a state change waiting for a
// streaming thread cannot deadlock with it. A filter must not call the graph's building or
// control methods from inside its own connection or state-change methods.
//
// Ownership: the graph holds one reference on each filter it contains and on its clock; the
// filters hold none on the graph. Releasing the graph stops it (sources first), breaks every
// connection between its filters, takes each filter out of the graph and releases it.
HRESULT createFilterGraph(REFIID iid, void **out);

// Graph managers alive in the process, for leak checks in tests.
long liveFilterGraphs();

// Makes a new filter with one reference for the caller.
using FilterMaker = HRESULT (*)(IBaseFilter **filter);
// Makes a source filter reading `fileName`, with one reference for the caller.
using SourceFilterMaker = HRESULT (*)(LPCWSTR fileName, IBaseFilter **filter);

// The renderer IGraphBuilder::Render uses for pins of `majorType`, added under `name`.
struct RendererEntry {
    GUID majorType;
    std::u16string name;
    FilterMaker make;
};

// A filter IGraphBuilder::Connect may insert between two pins that do not connect directly.
struct ConversionEntry {
    std::u16string name;
    FilterMaker make;
};

struct GraphFilterSet {
    std::vector<RendererEntry> renderers;     // tried in order
    std::vector<ConversionEntry> conversions; // tried in order
    SourceFilterMaker source = nullptr;       // IGraphBuilder::AddSourceFilter; none: not available
};

// The filters the layer offers to its graphs (platform/registry/graph_filter_table.cpp), or the override.
GraphFilterSet graphFilters();

// For tests: graphs use `set` instead of the layer's filters until clearGraphFilterOverride.
// Thread-safe; a graph operation already under way keeps the set it read.
void overrideGraphFilters(GraphFilterSet set);
void clearGraphFilterOverride();

} // namespace platform
