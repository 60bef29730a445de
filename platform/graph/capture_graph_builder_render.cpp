// The capture graph builder's stream rendering and pin lookup.
#include "platform/graph/capture_graph_builder_impl.h"

namespace platform {
namespace {

using namespace capture_pins;

// Connects `output` to the first free input pin of `filter` that takes it.
HRESULT connectToFreeInput(IGraphBuilder *graph, IPin *output, IBaseFilter *filter)
{
    const std::vector<ComPtr<IPin>> inputs = pinsFitting(filter, PinWish{PINDIR_INPUT});
    HRESULT last = E_FAIL; // no free input at all
    for (const ComPtr<IPin> &input : inputs) {
        last = graph->Connect(output, input.get());
        if (SUCCEEDED(last))
            return S_OK;
    }
    return last;
}

// `output` to `next`'s free input, or to the graph's default renderer when `next` is null.
HRESULT connectOnward(IGraphBuilder *graph, IPin *output, IBaseFilter *next)
{
    return next ? connectToFreeInput(graph, output, next) : graph->Render(output);
}

// Undoes the link from `output` to `filter`: a conversion filter the graph put in between leaves the
// graph (which breaks both its connections); a direct link is broken at both ends.
void undoLink(IGraphBuilder *graph, IPin *output, IBaseFilter *filter)
{
    ComPtr<IPin> peer = peerOf(output);
    if (!peer)
        return;
    ComPtr<IBaseFilter> between = filterOf(peer.get());
    if (between && !sameObject(between.get(), filter)) {
        graph->RemoveFilter(between.get());
        return;
    }
    graph->Disconnect(output);
    graph->Disconnect(peer.get());
}

// The output pins RenderStream may start from, in the order they are tried.
HRESULT sourcePins(IUnknown *source, IGraphBuilder *graph, const PinWish &wish,
                   std::vector<ComPtr<IPin>> &pins)
{
    ComPtr<IUnknown> unknown(source);
    ComPtr<IPin> pin;
    if (SUCCEEDED(unknown.queryInterface(IID_IPin, pin)) && pin) {
        ComPtr<IBaseFilter> owner = filterOf(pin.get());
        if (!inGraph(owner.get(), graph))
            return VFW_E_NOT_IN_GRAPH;
        PinWish asked = wish;
        asked.unconnected = false;
        if (!pinFits(pin.get(), asked))
            return E_FAIL;
        if (isConnected(pin.get()))
            return VFW_E_ALREADY_CONNECTED;
        pins.push_back(std::move(pin));
        return S_OK;
    }
    ComPtr<IBaseFilter> filter;
    if (FAILED(unknown.queryInterface(IID_IBaseFilter, filter)) || !filter)
        return E_INVALIDARG;
    if (!inGraph(filter.get(), graph))
        return VFW_E_NOT_IN_GRAPH;
    pins = pinsFitting(filter.get(), wish);
    return pins.empty() ? E_FAIL : S_OK;
}

} // namespace

HRESULT CaptureGraphBuilder::RenderStream(const GUID *category, IUnknown *source, IBaseFilter *compressor,
                                          IBaseFilter *renderer)
{
    return RenderStream(category, nullptr, source, compressor, renderer);
}

HRESULT CaptureGraphBuilder::RenderStream(const GUID *category, const GUID *type, IUnknown *source,
                                          IBaseFilter *compressor, IBaseFilter *renderer)
{
    if (!source)
        return E_POINTER;
    HRESULT hr = S_OK;
    ComPtr<IGraphBuilder> graph = graphOrNew(&hr);
    if (FAILED(hr))
        return hr;
    if ((compressor && !inGraph(compressor, graph.get())) || (renderer && !inGraph(renderer, graph.get())))
        return VFW_E_NOT_IN_GRAPH;

    std::vector<ComPtr<IPin>> starts;
    if (FAILED(hr = sourcePins(source, graph.get(), PinWish{PINDIR_OUTPUT, category, type, true}, starts)))
        return hr;
    // Checked before any attempt, so that "nothing free" is told apart from "nothing fits".
    if (compressor && pinsFitting(compressor, PinWish{PINDIR_INPUT}).empty())
        return E_FAIL;
    if (renderer && pinsFitting(renderer, PinWish{PINDIR_INPUT}).empty())
        return E_FAIL;

    // The first start the next filter takes is the stream: a source with sound and pictures
    // gives its picture pin to a video compressor however its pins are ordered.
    HRESULT last = E_FAIL;
    for (const ComPtr<IPin> &start : starts) {
        if (!compressor) {
            last = connectOnward(graph.get(), start.get(), renderer);
            if (SUCCEEDED(last))
                return S_OK;
            continue;
        }
        last = connectToFreeInput(graph.get(), start.get(), compressor);
        if (FAILED(last))
            continue;
        // The compressor's output may exist only now that its input is connected.
        const std::vector<ComPtr<IPin>> outputs = pinsFitting(compressor, PinWish{PINDIR_OUTPUT});
        hr = outputs.empty() ? E_FAIL : connectOnward(graph.get(), outputs.front().get(), renderer);
        if (SUCCEEDED(hr))
            return S_OK;
        // The compressor's far side is the same whichever source pin feeds it: give up here.
        undoLink(graph.get(), start.get(), compressor);
        return hr;
    }
    return last;
}

HRESULT CaptureGraphBuilder::FindPin(IUnknown *source, PIN_DIRECTION direction, const GUID *category,
                                     const GUID *type, BOOL unconnected, int index, IPin **pin)
{
    if (!source || !pin)
        return E_POINTER;
    *pin = nullptr;
    const PinWish wish{direction, category, type, unconnected != FALSE};
    ComPtr<IUnknown> unknown(source);
    ComPtr<IPin> given;
    if (SUCCEEDED(unknown.queryInterface(IID_IPin, given)) && given) {
        if (index != 0 || !pinFits(given.get(), wish))
            return E_FAIL;
        *pin = given.detach();
        return S_OK;
    }
    ComPtr<IBaseFilter> filter;
    if (FAILED(unknown.queryInterface(IID_IBaseFilter, filter)) || !filter)
        return E_INVALIDARG;
    std::vector<ComPtr<IPin>> pins = pinsFitting(filter.get(), wish);
    if (index < 0 || static_cast<std::size_t>(index) >= pins.size())
        return E_FAIL;
    *pin = pins[static_cast<std::size_t>(index)].detach();
    return S_OK;
}

} // namespace platform
