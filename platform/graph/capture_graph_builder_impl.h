// The capture graph builder object behind both class identifiers, and the pin helpers its
// operations share (private to the builder's files).
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/ref_counted.h"
#include "platform/graph/capture_graph_builder_interfaces.h"

namespace platform {

// One class implements both versions; `second` decides which interface QueryInterface hands
// out, so each class identifier answers only its own version. The methods the two versions
// share with the same signature are one override for both.
//
// Threads: any thread, one call at a time is what the programs do; lock_ guards only graph_,
// which every operation copies once at its start.
class CaptureGraphBuilder final : public RefCounted<ICaptureGraphBuilder, ICaptureGraphBuilder2> {
public:
    explicit CaptureGraphBuilder(bool second) : second_(second) {}

    HRESULT QueryInterface(REFIID iid, void **out) override;

    // Both versions.
    HRESULT SetFiltergraph(IGraphBuilder *graph) override;
    HRESULT GetFiltergraph(IGraphBuilder **graph) override;
    HRESULT SetOutputFileName(const GUID *type, LPCOLESTR file, IBaseFilter **mux,
                              IFileSinkFilter **sink) override;
    HRESULT AllocCapFile(LPCOLESTR file, DWORDLONG bytes) override;
    HRESULT CopyCaptureFile(LPOLESTR oldFile, LPOLESTR newFile, int allowEscAbort,
                            IAMCopyCaptureFileProgress *callback) override;

    // The first version: the second's with no major type.
    HRESULT FindInterface(const GUID *category, IBaseFilter *filter, REFIID iid, void **out) override;
    HRESULT RenderStream(const GUID *category, IUnknown *source, IBaseFilter *compressor,
                         IBaseFilter *renderer) override;
    HRESULT ControlStream(const GUID *category, IBaseFilter *filter, REFERENCE_TIME *start,
                          REFERENCE_TIME *stop, WORD startCookie, WORD stopCookie) override;

    // The second version.
    HRESULT FindInterface(const GUID *category, const GUID *type, IBaseFilter *filter, REFIID iid,
                          void **out) override;
    HRESULT RenderStream(const GUID *category, const GUID *type, IUnknown *source, IBaseFilter *compressor,
                         IBaseFilter *renderer) override;
    HRESULT ControlStream(const GUID *category, const GUID *type, IBaseFilter *filter, REFERENCE_TIME *start,
                          REFERENCE_TIME *stop, WORD startCookie, WORD stopCookie) override;
    HRESULT FindPin(IUnknown *source, PIN_DIRECTION direction, const GUID *category, const GUID *type,
                    BOOL unconnected, int index, IPin **pin) override;

private:
    ~CaptureGraphBuilder() override = default;

    // The graph, made (CLSID_FilterGraph) and kept when none was given; empty when that fails,
    // with the failure in `*result`.
    ComPtr<IGraphBuilder> graphOrNew(HRESULT *result);

    const bool second_;
    std::mutex lock_;
    ComPtr<IGraphBuilder> graph_; // lock_
};

namespace capture_pins {

// What a pin must be to be picked; a null category or type asks nothing of it.
struct PinWish {
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    const GUID *category = nullptr;
    const GUID *type = nullptr;
    bool unconnected = true;
};

// The filter's pins in its own order, each with a reference; empty when they cannot be listed.
std::vector<ComPtr<IPin>> pinsOf(IBaseFilter *filter);
// The pins of `filter` that fit `wish`, in order.
std::vector<ComPtr<IPin>> pinsFitting(IBaseFilter *filter, const PinWish &wish);
bool pinFits(IPin *pin, const PinWish &wish);
bool isConnected(IPin *pin);
// The pin's peer, or empty.
ComPtr<IPin> peerOf(IPin *pin);
// The filter that owns the pin, or empty.
ComPtr<IBaseFilter> filterOf(IPin *pin);
// Whether two interface pointers are the same object (their IUnknown identities).
bool sameObject(IUnknown *a, IUnknown *b);
// Whether `filter` is a member of `graph` (its QueryFilterInfo names that graph).
bool inGraph(IBaseFilter *filter, IGraphBuilder *graph);

} // namespace capture_pins
} // namespace platform
