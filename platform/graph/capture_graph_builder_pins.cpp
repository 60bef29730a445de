// The capture graph builder's pin helpers: listing pins, their category, type and peers.
#include "platform/graph/capture_graph_builder_impl.h"

namespace platform::capture_pins {
namespace {

// The category a pin names through the pin property set; false when it names none.
bool categoryOf(IPin *pin, GUID *category)
{
    ComPtr<IUnknown> unknown(pin);
    ComPtr<IKsPropertySet> properties;
    if (FAILED(unknown.queryInterface(IID_IKsPropertySet, properties)) || !properties)
        return false;
    DWORD returned = 0;
    const HRESULT hr = properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, category,
                                       sizeof(GUID), &returned);
    // A value of any other size counts as no category. `*category` is meaningful only when this
    // returns true.
    return SUCCEEDED(hr) && returned == sizeof(GUID);
}

// True as soon as one media type the pin enumerates has this major type. A pin that lists no types
// therefore never fits a wish that names one.
bool proposesMajorType(IPin *pin, const GUID &major)
{
    ComPtr<IEnumMediaTypes> types;
    if (pin->EnumMediaTypes(types.put()) != S_OK || !types)
        return false;
    bool found = false;
    AM_MEDIA_TYPE *type = nullptr;
    while (!found && types->Next(1, &type, nullptr) == S_OK && type) {
        found = type->majortype == major;
        // The caller owns each type Next returns, so it is freed on a match too, after the
        // comparison has been stored.
        DeleteMediaType(type);
        type = nullptr;
    }
    return found;
}

} // namespace

std::vector<ComPtr<IPin>> pinsOf(IBaseFilter *filter)
{
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> list;
    if (!filter || FAILED(filter->EnumPins(list.put())) || !list)
        return pins;
    ComPtr<IPin> pin;
    // Moving the pin into the list leaves `pin` empty for the next put().
    while (list->Next(1, pin.put(), nullptr) == S_OK && pin)
        pins.push_back(std::move(pin));
    return pins;
}

bool isConnected(IPin *pin) { return static_cast<bool>(peerOf(pin)); }

ComPtr<IPin> peerOf(IPin *pin)
{
    ComPtr<IPin> peer;
    // Any answer but S_OK reads as no peer, so isConnected also reports false for a pin that fails
    // to answer.
    if (pin->ConnectedTo(peer.put()) != S_OK)
        peer.reset();
    return peer;
}

// All conditions must hold, and those left null or false are skipped: PinWish{PINDIR_INPUT}
// accepts every unconnected input pin, whatever its category or type.
bool pinFits(IPin *pin, const PinWish &wish)
{
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(pin->QueryDirection(&direction)) || direction != wish.direction)
        return false;
    if (wish.unconnected && isConnected(pin))
        return false;
    if (wish.category) {
        GUID category{};
        if (!categoryOf(pin, &category) || category != *wish.category)
            return false;
    }
    return !wish.type || proposesMajorType(pin, *wish.type);
}

// Keeps the filter's order but closes the gaps: if the first of two outputs is connected, a wish
// for unconnected ones puts the second at index 0, which is how FindPin counts.
std::vector<ComPtr<IPin>> pinsFitting(IBaseFilter *filter, const PinWish &wish)
{
    std::vector<ComPtr<IPin>> fitting;
    for (ComPtr<IPin> &pin : pinsOf(filter)) {
        if (pinFits(pin.get(), wish))
            fitting.push_back(std::move(pin));
    }
    return fitting;
}

ComPtr<IBaseFilter> filterOf(IPin *pin)
{
    PIN_INFO info{};
    ComPtr<IBaseFilter> filter;
    if (pin && SUCCEEDED(pin->QueryPinInfo(&info)))
        filter.attach(info.pFilter);
    return filter;
}

bool sameObject(IUnknown *a, IUnknown *b)
{
    if (!a || !b)
        return false;
    // Pointers to different interfaces of one object may differ, but COM requires the same
    // IUnknown pointer each time.
    ComPtr<IUnknown> left(a), right(b), leftId, rightId;
    return SUCCEEDED(left.queryInterface(IID_IUnknown, leftId)) &&
           SUCCEEDED(right.queryInterface(IID_IUnknown, rightId)) && leftId.get() == rightId.get();
}

bool inGraph(IBaseFilter *filter, IGraphBuilder *graph)
{
    FILTER_INFO info{};
    if (!filter || FAILED(filter->QueryFilterInfo(&info)))
        return false;
    ComPtr<IFilterGraph> member;
    // The graph also comes with a reference to release. A filter that is in no graph gives null
    // here, which sameObject answers with false.
    member.attach(info.pGraph);
    return sameObject(member.get(), graph);
}

} // namespace platform::capture_pins
