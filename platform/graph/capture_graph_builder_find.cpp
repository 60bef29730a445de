// The capture graph builder's interface search through a filter, its pins and its neighbours.
#include <vector>

#include "platform/graph/capture_graph_builder_impl.h"

namespace platform {
namespace {

using namespace capture_pins;

// One search: the objects it has asked, so that a graph with a loop (or a filter reached from
// both sides) is walked once.
class InterfaceSearch {
public:
    InterfaceSearch(REFIID iid, void **out) : iid_(iid), out_(out) {}

    bool ask(IUnknown *object)
    {
        if (!object)
            return false;
        void *found = nullptr;
        if (FAILED(object->QueryInterface(iid_, &found)) || !found)
            return false;
        *out_ = found;
        return true;
    }

    // The filter and all its pins; false when the filter was seen before or none answered.
    bool askFilterAndPins(IBaseFilter *filter)
    {
        if (!firstVisit(filter))
            return false;
        if (ask(filter))
            return true;
        for (const ComPtr<IPin> &pin : pinsOf(filter)) {
            if (ask(pin.get()))
                return true;
        }
        return false;
    }

    // From `pin` (an output pin going downstream, an input pin going upstream): the pin, its
    // peer, the peer's filter with its pins, and on in the same direction.
    bool walkFrom(IPin *pin, PIN_DIRECTION direction)
    {
        if (ask(pin))
            return true;
        ComPtr<IPin> peer = peerOf(pin);
        if (!peer)
            return false;
        if (ask(peer.get()))
            return true;
        ComPtr<IBaseFilter> next = filterOf(peer.get());
        if (!next || seen(next.get()))
            return false;
        return askFilterAndPins(next.get()) || walkBeyond(next.get(), direction);
    }

    // Every pin of `filter` in `direction`, walked on.
    bool walkBeyond(IBaseFilter *filter, PIN_DIRECTION direction)
    {
        for (const ComPtr<IPin> &pin : pinsOf(filter)) {
            PIN_DIRECTION dir = PINDIR_INPUT;
            if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction && walkFrom(pin.get(), direction))
                return true;
        }
        return false;
    }

    void markSeen(IBaseFilter *filter) { firstVisit(filter); }

private:
    IUnknown *identityOf(IUnknown *object)
    {
        ComPtr<IUnknown> held(object), id;
        held.queryInterface(IID_IUnknown, id);
        return id.get(); // still alive: the caller holds the object
    }
    bool seen(IBaseFilter *filter)
    {
        IUnknown *id = identityOf(filter);
        for (IUnknown *known : visited_) {
            if (known == id)
                return true;
        }
        return false;
    }
    bool firstVisit(IBaseFilter *filter)
    {
        if (seen(filter))
            return false;
        visited_.push_back(identityOf(filter));
        return true;
    }

    REFIID iid_;
    void **out_;
    std::vector<IUnknown *> visited_; // identities only: every one is held by its graph
};

} // namespace

HRESULT CaptureGraphBuilder::FindInterface(const GUID *category, IBaseFilter *filter, REFIID iid, void **out)
{
    return FindInterface(category, nullptr, filter, iid, out);
}

HRESULT CaptureGraphBuilder::FindInterface(const GUID *category, const GUID *type, IBaseFilter *filter,
                                           REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!filter)
        return E_POINTER;

    InterfaceSearch search(iid, out);
    bool found = false;
    if (category && *category == LOOK_DOWNSTREAM_ONLY) {
        search.markSeen(filter);
        found = search.walkBeyond(filter, PINDIR_OUTPUT);
    } else if (category && *category == LOOK_UPSTREAM_ONLY) {
        search.markSeen(filter);
        found = search.walkBeyond(filter, PINDIR_INPUT);
    } else if (category) {
        // The filter itself, then only the branch that starts at its pins of that kind.
        search.markSeen(filter);
        found = search.ask(filter);
        for (const ComPtr<IPin> &pin : pinsFitting(filter, PinWish{PINDIR_OUTPUT, category, type, false})) {
            if (found)
                break;
            found = search.walkFrom(pin.get(), PINDIR_OUTPUT);
        }
    } else {
        found = search.askFilterAndPins(filter) || search.walkBeyond(filter, PINDIR_OUTPUT) ||
                search.walkBeyond(filter, PINDIR_INPUT);
    }
    return found ? S_OK : E_NOINTERFACE;
}

} // namespace platform
