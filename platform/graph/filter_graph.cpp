// The graph manager: its identity, membership of filters, connections and rendering.
#include "platform/graph/filter_graph.h"

#include <algorithm>
#include <atomic>

#include "platform/graph/filter_graph_impl.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/list_enumerator.h"

namespace platform {
namespace {

// Counts graphs from construction until the destructor has released the last member filter;
// liveFilterGraphs reads it from any thread, hence the atomic.
std::atomic<long> gLiveGraphs{0};

// Keeps filter names within what FILTER_INFO holds, with room for a " 0001" suffix.
constexpr std::size_t kMaxBaseName = MAX_FILTER_NAME - 1 - 5;
// The largest number that fits the four digits suffixed writes; addFilterLocked gives up beyond
// it.
constexpr int kMaxSuffix = 9999;

// Appends a space and exactly four digits, so the result is always five characters longer than the
// base. For n = 42 the divisors 1000, 100, 10 and 1 yield 0, 0, 4 and 2, which makes "Filter
// 0042". Digits above the thousands would be dropped, so n must stay within kMaxSuffix.
std::u16string suffixed(const std::u16string &base, int n)
{
    std::u16string out = base;
    out += u' ';
    for (int div = 1000; div > 0; div /= 10)
        out += static_cast<char16_t>(u'0' + (n / div) % 10);
    return out;
}

// The enumerator keeps its own reference on the graph and a snapshot of the filters; a change
// of the graph's membership puts it out of step until Reset takes a new snapshot.
struct GraphFilterSource {
    using Interface = IEnumFilters;
    using Item = IBaseFilter *;
    static constexpr const IID &kIid = IID_IEnumFilters;
    static constexpr ListChange kOnChange = ListChange::OutOfSync;

    // The graph member must be set before refresh runs, because refresh reads the filters through
    // it.
    explicit GraphFilterSource(FilterGraph *graph) : graph(graph) { refresh(); }

    // An owning reference: the graph cannot be destroyed while an enumerator still has to ask it
    // for its version.
    ComPtr<FilterGraph> graph;
    std::vector<ComPtr<IBaseFilter>> filters;
    int snapshotVersion = 0;

    // Returns the distance between the graph's version now and the one the snapshot was taken at.
    // Only the number is wanted here; the filter list that filterSnapshot returns along with it is
    // dropped at once.
    long version() const
    {
        int now = 0;
        graph->filterSnapshot(&now);
        return now - snapshotVersion; // 0 while the snapshot is current
    }
    int count() const { return static_cast<int>(filters.size()); }
    // The snapshot keeps its own reference, so the caller gets an additional one and may hold the
    // filter after the enumerator is gone or refreshed. A position past the end answers S_FALSE
    // and leaves `out` untouched.
    HRESULT itemAt(int position, Item *out) const
    {
        if (position >= count())
            return S_FALSE;
        *out = filters[static_cast<std::size_t>(position)].get();
        (*out)->AddRef();
        return S_OK;
    }
    static void release(Item item) { item->Release(); }
    // List and version come from a single call and so from under one lock; read separately, a
    // change in between could go unnoticed.
    void refresh() { filters = graph->filterSnapshot(&snapshotVersion); }
};

// The filter that owns the pin, or null when the pin cannot say. QueryPinInfo hands out pFilter
// with a reference, which attach takes over without adding another; copying the pointer instead
// would leak the filter.
ComPtr<IBaseFilter> filterOfPin(IPin *pin)
{
    ComPtr<IBaseFilter> filter;
    PIN_INFO info{};
    if (SUCCEEDED(pin->QueryPinInfo(&info)))
        filter.attach(info.pFilter);
    return filter;
}

// The filter's first pin of `direction` that is not connected, with a reference.
ComPtr<IPin> freePin(IBaseFilter *filter, PIN_DIRECTION direction)
{
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put())) || !pins)
        return {};
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        ComPtr<IPin> peer;
        // Any answer but S_OK from ConnectedTo counts as free. The peer is declared inside the
        // loop so that its reference is dropped before the next pin is asked.
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction && pin->ConnectedTo(peer.put()) != S_OK)
            return pin;
    }
    return {};
}

// The major types the pin proposes; empty when it proposes none.
std::vector<GUID> proposedMajorTypes(IPin *pin)
{
    std::vector<GUID> majors;
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.put())) || !types)
        return majors;
    AM_MEDIA_TYPE *type = nullptr;
    while (types->Next(1, &type, nullptr) == S_OK && type) {
        // Only the major type is copied out, since DeleteMediaType then frees the whole record
        // with its format block. A type proposed in several variants appears several times, which
        // does no harm to a search.
        majors.push_back(type->majortype);
        DeleteMediaType(type);
        type = nullptr;
    }
    return majors;
}

} // namespace

FilterGraph::FilterGraph() { gLiveGraphs.fetch_add(1); }

FilterGraph::~FilterGraph()
{
    // Stopping first ends the streaming threads, so no filter notifies a graph being torn
    // down; breaking the connections then undoes the reference cycles between pins.
    std::lock_guard op(opLock_);
    // Runs while members_ is still filled, so that the filters are there to be stopped.
    stopLocked();
    std::vector<Member> members;
    {
        std::lock_guard lock(lock_);
        // The list is swapped out so that the filters are called without lock_ held, while the
        // local vector keeps them alive through the teardown.
        members.swap(members_);
    }
    for (Member &m : members) {
        ComPtr<IEnumPins> pins;
        if (SUCCEEDED(m.filter->EnumPins(pins.put())) && pins) {
            ComPtr<IPin> pin;
            while (pins->Next(1, pin.put(), nullptr) == S_OK) {
                ComPtr<IPin> peer;
                // Each pin's Disconnect lets go of its own side only, so both ends are told. All
                // connections are broken before the first filter leaves the graph in the next
                // loop.
                if (pin->ConnectedTo(peer.put()) == S_OK && peer)
                    peer->Disconnect();
                pin->Disconnect();
            }
        }
    }
    for (Member &m : members) {
        m.filter->SetSyncSource(nullptr);
        // A filter keeps its graph pointer without a reference, as the graph already references
        // the filter. One that somebody else still holds would otherwise be left pointing at a
        // destroyed graph.
        m.filter->JoinFilterGraph(nullptr, nullptr);
    }
    // Released explicitly so that the filters are let go before the live count drops.
    members.clear();
    gLiveGraphs.fetch_sub(1);
}

HRESULT FilterGraph::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    // COM identity: asking any interface of the graph for IUnknown has to give the same pointer,
    // so a single function chooses it among the several bases.
    if (iid == IID_IUnknown)
        return handOut(identity(), out);
    if (iid == IID_IFilterGraph || iid == IID_IGraphBuilder)
        return handOut(static_cast<IGraphBuilder *>(this), out);
    if (iid == IID_IMediaControl)
        return handOut(static_cast<IMediaControl *>(this), out);
    if (iid == IID_IMediaEvent || iid == IID_IMediaEventEx)
        return handOut(static_cast<IMediaEventEx *>(this), out);
    if (iid == IID_IMediaEventSink)
        return handOut(static_cast<IMediaEventSink *>(this), out);
    if (iid == IID_IMediaFilter || iid == IID_IPersist)
        return handOut(static_cast<IMediaFilter *>(this), out);
    if (iid == IID_IMediaSeeking)
        return handOut(static_cast<IMediaSeeking *>(this), out);
    if (iid == IID_IVideoWindow) {
        // Offered only while a filter can carry the calls, so the caller learns at once that
        // there is no video window.
        if (!firstVideoWindow())
            return noInterface(out);
        return handOut(static_cast<IVideoWindow *>(this), out);
    }
    return noInterface(out);
}

// The members in the order they were added, each with a reference, and on request the version that
// belongs to that very list. Callers can then call into the filters without holding lock_, even if
// one of them leaves the graph meanwhile.
std::vector<ComPtr<IBaseFilter>> FilterGraph::filterSnapshot(int *version)
{
    std::lock_guard lock(lock_);
    if (version)
        *version = version_;
    std::vector<ComPtr<IBaseFilter>> out;
    out.reserve(members_.size());
    for (const Member &m : members_)
        out.push_back(m.filter);
    return out;
}

// Compares IBaseFilter pointers as they were given to AddFilter; it does not ask the filter for
// its identity.
bool FilterGraph::contains(IBaseFilter *filter)
{
    std::lock_guard lock(lock_);
    return std::any_of(members_.begin(), members_.end(),
                       [&](const Member &m) { return m.filter.get() == filter; });
}

// lock_ covers only the read itself. The callers that act on the answer hold opLock_ across both
// the check and the pin calls that follow.
bool FilterGraph::isStopped()
{
    std::lock_guard lock(lock_);
    return state_ == State_Stopped;
}

// Public calls that change the graph take opLock_ and pass on to a "Locked" function that expects
// it held. That lets Connect and Render add and remove helper filters within one operation. lock_
// is the inner lock: it guards the member data for short stretches and is taken after opLock_.
HRESULT FilterGraph::AddFilter(IBaseFilter *filter, LPCWSTR name)
{
    std::lock_guard op(opLock_);
    return addFilterLocked(filter, name);
}

// Picks a unique name, lets the filter join, and lists it as a member last. A failure on the way
// therefore leaves membership and version as they were.
HRESULT FilterGraph::addFilterLocked(IBaseFilter *filter, LPCWSTR name)
{
    if (!filter)
        return E_POINTER;
    std::u16string chosen;
    HRESULT result = S_OK;
    ComPtr<IReferenceClock> clock;
    {
        std::lock_guard lock(lock_);
        for (const Member &m : members_) {
            if (m.filter.get() == filter)
                return E_INVALIDARG;
        }
        std::u16string base = name ? std::u16string(name) : std::u16string(u"Filter");
        // Cutting the name here leaves room for the suffix, so a numbered name still fits. The cut
        // alone does not change the success code.
        if (base.size() > kMaxBaseName)
            base.resize(kMaxBaseName);
        auto taken = [&](const std::u16string &candidate) {
            return std::any_of(members_.begin(), members_.end(),
                               [&](const Member &m) { return m.name == candidate; });
        };
        chosen = base;
        // A generated name is no duplicate of the caller's: only a given name earns the
        // success code that tells the caller its name was changed.
        for (int n = name ? 1 : 0; taken(chosen); ++n) {
            if (n > kMaxSuffix)
                return E_FAIL;
            // With "Enc" and "Enc 0001" present, adding "Enc" tries 0001, finds it taken and
            // settles on "Enc 0002" with VFW_S_DUPLICATE_NAME. Without a given name n starts at 0,
            // and that first round changes nothing; the next one tries "Filter 0001".
            if (n > 0) {
                chosen = suffixed(base, n);
                if (name)
                    result = VFW_S_DUPLICATE_NAME;
            }
        }
        clock = clock_;
    }
    // Called without lock_, since a filter may call back into the graph while joining. The chosen
    // name stays free meanwhile because adding and removing members needs opLock_.
    const HRESULT joined = filter->JoinFilterGraph(
        static_cast<IFilterGraph *>(static_cast<IGraphBuilder *>(this)), chosen.c_str());
    if (FAILED(joined))
        return joined;
    if (clock)
        filter->SetSyncSource(clock.get());
    std::lock_guard lock(lock_);
    members_.push_back(Member{ComPtr<IBaseFilter>(filter), chosen});
    // Raised under the same lock as the list change, which is how enumerators notice that their
    // snapshot is stale.
    ++version_;
    return result;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter *filter)
{
    std::lock_guard op(opLock_);
    return removeFilterLocked(filter);
}

HRESULT FilterGraph::removeFilterLocked(IBaseFilter *filter)
{
    if (!filter)
        return E_POINTER;
    ComPtr<IBaseFilter> held;
    {
        std::lock_guard lock(lock_);
        auto it = std::find_if(members_.begin(), members_.end(),
                               [&](const Member &m) { return m.filter.get() == filter; });
        if (it == members_.end())
            return VFW_E_NOT_FOUND;
        // Takes over the graph's reference, so the filter survives its removal from the list and
        // can still be stopped and disconnected below.
        held = std::move(it->filter);
        members_.erase(it);
        ++version_;
        // Done under the same lock as the removal, so no entry for a departed filter is left among
        // the awaited sinks.
        sinksWaiting_.erase(std::remove(sinksWaiting_.begin(), sinksWaiting_.end(), filter),
                            sinksWaiting_.end());
    }
    // A filter leaves stopped, unconnected and without our clock, so that it can join
    // another graph.
    held->Stop();
    ComPtr<IEnumPins> pins;
    if (SUCCEEDED(held->EnumPins(pins.put())) && pins) {
        ComPtr<IPin> pin;
        while (pins->Next(1, pin.put(), nullptr) == S_OK) {
            ComPtr<IPin> peer;
            if (pin->ConnectedTo(peer.put()) == S_OK && peer)
                peer->Disconnect();
            pin->Disconnect();
        }
    }
    // Results of the leaving steps are ignored: the filter is already off the list, so the removal
    // goes through to the end and answers S_OK.
    held->SetSyncSource(nullptr);
    held->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters **filters)
{
    if (!filters)
        return E_POINTER;
    // The snapshot is taken here, and the source's reference keeps the graph alive as long as the
    // enumerator.
    return ListEnumerator<GraphFilterSource>::create(GraphFilterSource(this), filters);
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter **filter)
{
    if (!name || !filter)
        return E_POINTER;
    *filter = nullptr;
    std::lock_guard lock(lock_);
    for (const Member &m : members_) {
        // An exact, case-sensitive match against the name the graph settled on, suffix included.
        // The reference is added while lock_ is held, so the filter cannot be removed between
        // finding it and handing it out.
        if (m.name == name) {
            *filter = m.filter.get();
            (*filter)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// VFW_E_NOT_FOUND when the pin's filter is not one of ours, VFW_E_INVALID_DIRECTION when the
// pin points the wrong way.
HRESULT FilterGraph::checkPinInGraph(IPin *pin, PIN_DIRECTION wanted)
{
    PIN_DIRECTION dir = PINDIR_INPUT;
    const HRESULT hr = pin->QueryDirection(&dir);
    if (FAILED(hr))
        return hr;
    // Direction is tested before membership: a pin of a foreign filter that also points the wrong
    // way answers VFW_E_INVALID_DIRECTION.
    if (dir != wanted)
        return VFW_E_INVALID_DIRECTION;
    ComPtr<IBaseFilter> owner = filterOfPin(pin);
    if (!owner || !contains(owner.get()))
        return VFW_E_NOT_FOUND;
    return S_OK;
}

HRESULT FilterGraph::ConnectDirect(IPin *output, IPin *input, const AM_MEDIA_TYPE *type)
{
    if (!output || !input)
        return E_POINTER;
    std::lock_guard op(opLock_);
    if (!isStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = checkPinInGraph(output, PINDIR_OUTPUT);
    if (SUCCEEDED(hr))
        hr = checkPinInGraph(input, PINDIR_INPUT);
    if (FAILED(hr))
        return hr;
    // The output pin leads the connection. No conversion filter is tried here, unlike in Connect.
    return output->Connect(input, type);
}

HRESULT FilterGraph::Connect(IPin *output, IPin *input)
{
    if (!output || !input)
        return E_POINTER;
    std::lock_guard op(opLock_);
    return connectLocked(output, input, true);
}

// Tries the two pins directly, then through each conversion filter in table order, keeping the
// first that fits both sides. Requires opLock_, as it adds and removes members.
HRESULT FilterGraph::connectLocked(IPin *output, IPin *input, bool allowConversion)
{
    if (!isStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = checkPinInGraph(output, PINDIR_OUTPUT);
    if (SUCCEEDED(hr))
        hr = checkPinInGraph(input, PINDIR_INPUT);
    if (FAILED(hr))
        return hr;
    const HRESULT direct = output->Connect(input, nullptr);
    // An occupied pin is no mismatch of types, so a conversion filter could not help.
    if (SUCCEEDED(direct) || !allowConversion || direct == VFW_E_ALREADY_CONNECTED)
        return direct;

    // One conversion filter between the two; it leaves the graph again when it does not fit.
    for (const ConversionEntry &entry : graphFilters().conversions) {
        ComPtr<IBaseFilter> conversion;
        if (FAILED(entry.make(conversion.put())) || !conversion)
            continue;
        if (FAILED(addFilterLocked(conversion.get(), entry.name.c_str())))
            continue;
        ComPtr<IPin> in = freePin(conversion.get(), PINDIR_INPUT);
        bool done = false;
        // These are plain pin connections rather than a nested connectLocked, so there is never
        // more than one conversion filter in a chain.
        if (in && SUCCEEDED(output->Connect(in.get(), nullptr))) {
            // The conversion filter's output pin may appear only once its input is connected.
            ComPtr<IPin> out = freePin(conversion.get(), PINDIR_OUTPUT);
            done = out && SUCCEEDED(out->Connect(input, nullptr));
        }
        if (done)
            return S_OK;
        removeFilterLocked(conversion.get()); // also undoes a half-made connection
    }
    // The caller learns why the pins themselves did not match, not why the last conversion filter
    // failed.
    return direct;
}

// Tries the renderers in table order and keeps the first one that connects, directly or through a
// conversion filter. Each one that does not is taken out again, so a failed Render leaves no added
// filter behind.
HRESULT FilterGraph::Render(IPin *output)
{
    if (!output)
        return E_POINTER;
    std::lock_guard op(opLock_);
    if (!isStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = checkPinInGraph(output, PINDIR_OUTPUT);
    if (FAILED(hr))
        return hr;
    ComPtr<IPin> peer;
    if (output->ConnectedTo(peer.put()) == S_OK)
        return VFW_E_ALREADY_CONNECTED;

    const std::vector<GUID> majors = proposedMajorTypes(output);
    for (const RendererEntry &entry : graphFilters().renderers) {
        // A pin that proposes nothing (a multiplexer's stream) may suit any renderer.
        if (!majors.empty() && std::find(majors.begin(), majors.end(), entry.majorType) == majors.end())
            continue;
        ComPtr<IBaseFilter> renderer;
        if (FAILED(entry.make(renderer.put())) || !renderer)
            continue;
        if (FAILED(addFilterLocked(renderer.get(), entry.name.c_str())))
            continue;
        ComPtr<IPin> in = freePin(renderer.get(), PINDIR_INPUT);
        // The renderer has to be a member by now, because connectLocked checks that the input
        // pin's filter belongs to the graph.
        if (in && SUCCEEDED(connectLocked(output, in.get(), true)))
            return S_OK;
        removeFilterLocked(renderer.get());
    }
    return VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraph::Disconnect(IPin *pin)
{
    if (!pin)
        return E_POINTER;
    std::lock_guard op(opLock_);
    if (!isStopped())
        return VFW_E_NOT_STOPPED;
    // Frees this side only; the caller disconnects the peer pin with a call of its own.
    return pin->Disconnect();
}

HRESULT FilterGraph::Reconnect(IPin *pin)
{
    if (!pin)
        return E_POINTER;
    std::lock_guard op(opLock_);
    if (!isStopped())
        return VFW_E_NOT_STOPPED;
    // This reference keeps the other pin alive once the connection that led to it is broken.
    ComPtr<IPin> peer;
    if (pin->ConnectedTo(peer.put()) != S_OK || !peer)
        return VFW_E_NOT_CONNECTED;
    PIN_DIRECTION dir = PINDIR_INPUT;
    HRESULT hr = pin->QueryDirection(&dir);
    if (FAILED(hr))
        return hr;
    // The caller may pass either end, so the roles are sorted out by direction: given an input
    // pin, its peer is the output.
    IPin *output = dir == PINDIR_OUTPUT ? pin : peer.get();
    IPin *input = dir == PINDIR_OUTPUT ? peer.get() : pin;
    // Both ends are let go first so that the pins agree on a type afresh (a changed frame size,
    // say); the input side's Disconnect is the one that frees its transport.
    input->Disconnect();
    output->Disconnect();
    // A direct connection only, without conversion filters. If the pins no longer agree, both stay
    // disconnected and the failure is returned.
    return output->Connect(input, nullptr);
}

HRESULT FilterGraph::RenderFile(LPCWSTR /*file*/, LPCWSTR /*playList*/) { return E_NOTIMPL; }

HRESULT FilterGraph::AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter **filter)
{
    if (!fileName || !filter)
        return E_POINTER;
    *filter = nullptr;
    const SourceFilterMaker make = graphFilters().source;
    if (!make)
        return REGDB_E_CLASSNOTREG; // this process installed no file source
    ComPtr<IBaseFilter> source;
    // Runs before opLock_ is taken, so a slow file does not block other operations on the graph.
    HRESULT hr = make(fileName, source.put());
    if (FAILED(hr))
        return hr;
    if (!source)
        return E_FAIL;
    std::lock_guard op(opLock_);
    // Without a filter name the file name serves, shortened and numbered by the usual naming
    // rules.
    hr = addFilterLocked(source.get(), filterName ? filterName : fileName);
    if (FAILED(hr))
        return hr;
    *filter = source.detach();
    return S_OK;
}

HRESULT FilterGraph::SetLogFile(DWORD_PTR /*file*/) { return S_OK; }

// Accepted without effect: operations run to their end, and ShouldOperationContinue accordingly
// always says to go on.
HRESULT FilterGraph::Abort() { return S_OK; }

HRESULT FilterGraph::ShouldOperationContinue() { return S_OK; }

// `out` must not be null, as it is cleared before anything else. If the interface is refused, the
// local reference is the only one and the new graph is destroyed on return.
HRESULT createFilterGraph(REFIID iid, void **out)
{
    *out = nullptr;
    ComPtr<FilterGraph> graph = makeComObject<FilterGraph>();
    if (!graph)
        return E_OUTOFMEMORY;
    return graph->QueryInterface(iid, out);
}

long liveFilterGraphs() { return gLiveGraphs.load(); }

} // namespace platform
