// The capture graph builder's interfaces, first and second version, with the pin categories and
// the pin property set through which an output pin names its category.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/graph/device_interfaces.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/mux_interfaces.h"

inline constexpr CLSID CLSID_CaptureGraphBuilder = {
    0xBF87B6E0, 0x8C27, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
// The first version's interface shares the class's identifier.
inline constexpr IID IID_ICaptureGraphBuilder = CLSID_CaptureGraphBuilder;
inline constexpr CLSID CLSID_CaptureGraphBuilder2 = {
    0xBF87B6E1, 0x8C27, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
inline constexpr IID IID_ICaptureGraphBuilder2 = {
    0x93E5A4E0, 0x2D50, 0x11D2, {0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D}};

// Pin categories (values of the pin property set's category property).
inline constexpr GUID PIN_CATEGORY_CAPTURE = {
    0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID PIN_CATEGORY_PREVIEW = {
    0xFB6C4282, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
// FindInterface's search directions, given in place of a pin category.
inline constexpr GUID LOOK_UPSTREAM_ONLY = {
    0xAC798BE0, 0x98E3, 0x11D1, {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
inline constexpr GUID LOOK_DOWNSTREAM_ONLY = {
    0xAC798BE1, 0x98E3, 0x11D1, {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};

// The pin property set: a pin with a category answers IKsPropertySet::Get for
// (AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY) with the category's GUID.
inline constexpr GUID AMPROPSETID_Pin = {
    0x9B00F101, 0x1567, 0x11D1, {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
inline constexpr DWORD AMPROPERTY_PIN_CATEGORY = 0;
inline constexpr IID IID_IKsPropertySet = {
    0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
inline constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
inline constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;

// A filter given to the builder is not in the builder's graph.
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);

using DWORDLONG = std::uint64_t;

struct IAMCopyCaptureFileProgress;

// Properties of an object grouped in sets; the layer's capture pins use it for their category.
struct IKsPropertySet : IUnknown {
    virtual HRESULT Set(REFGUID propSet, DWORD id, void *instanceData, DWORD instanceBytes, void *propData,
                        DWORD propBytes) = 0;
    // Copies the property into `propData` (at most `propBytes`) and its size into `*returned`.
    virtual HRESULT Get(REFGUID propSet, DWORD id, void *instanceData, DWORD instanceBytes, void *propData,
                        DWORD propBytes, DWORD *returned) = 0;
    virtual HRESULT QuerySupported(REFGUID propSet, DWORD id, DWORD *support) = 0;

protected:
    ~IKsPropertySet() = default;
};

// The first version. The methods and their results are described with the second version's,
// which differ only by the major-type filter `type` that this one lacks.
struct ICaptureGraphBuilder : IUnknown {
    virtual HRESULT SetFiltergraph(IGraphBuilder *graph) = 0;
    virtual HRESULT GetFiltergraph(IGraphBuilder **graph) = 0;
    virtual HRESULT SetOutputFileName(const GUID *type, LPCOLESTR file, IBaseFilter **mux,
                                      IFileSinkFilter **sink) = 0;
    virtual HRESULT FindInterface(const GUID *category, IBaseFilter *filter, REFIID iid, void **out) = 0;
    virtual HRESULT RenderStream(const GUID *category, IUnknown *source, IBaseFilter *compressor,
                                 IBaseFilter *renderer) = 0;
    virtual HRESULT ControlStream(const GUID *category, IBaseFilter *filter, REFERENCE_TIME *start,
                                  REFERENCE_TIME *stop, WORD startCookie, WORD stopCookie) = 0;
    virtual HRESULT AllocCapFile(LPCOLESTR file, DWORDLONG bytes) = 0;
    virtual HRESULT CopyCaptureFile(LPOLESTR oldFile, LPOLESTR newFile, int allowEscAbort,
                                    IAMCopyCaptureFileProgress *callback) = 0;

protected:
    ~ICaptureGraphBuilder() = default;
};

// The second version. Calls are made on one thread at a time (the builder keeps no lock), and
// only while the graph is stopped, as for every building call.
struct ICaptureGraphBuilder2 : IUnknown {
    // The graph the builder works on, with a reference kept. E_POINTER for null,
    // E_UNEXPECTED when the builder already has one (given or made).
    virtual HRESULT SetFiltergraph(IGraphBuilder *graph) = 0;
    // The graph with a reference for the caller; a new CLSID_FilterGraph is made and kept when
    // none was given. E_POINTER for null.
    virtual HRESULT GetFiltergraph(IGraphBuilder **graph) = 0;
    // MEDIASUBTYPE_Avi only (E_INVALIDARG otherwise): makes the AVI multiplexer and the file
    // writer, adds them to the graph (made when none was given), gives the writer `file` and
    // connects the multiplexer to it. `mux` and `sink`, each optional, receive the multiplexer
    // and the writer's IFileSinkFilter with a reference. On failure both filters leave the graph
    // again and the outputs are null. E_POINTER for a null type or file.
    virtual HRESULT SetOutputFileName(const GUID *type, LPCOLESTR file, IBaseFilter **mux,
                                      IFileSinkFilter **sink) = 0;
    // Looks for `iid` starting at `filter`: with no category on the filter, its pins, every
    // filter downstream and then upstream (with their pins); LOOK_DOWNSTREAM_ONLY or
    // LOOK_UPSTREAM_ONLY only beyond the filter's output or input pins; a pin category (and
    // `type`, a major type, when given) on the filter, its output pins of that kind and what
    // lies downstream of them. S_OK, E_NOINTERFACE, E_POINTER.
    virtual HRESULT FindInterface(const GUID *category, const GUID *type, IBaseFilter *filter, REFIID iid,
                                  void **out) = 0;
    // Connects an output of `source` (an IPin, or an IBaseFilter whose first unconnected output
    // pin of `category` and of major type `type` that the next filter takes is used) through
    // `compressor` (optional) to a free input of `renderer`, or to the graph's default renderer
    // when `renderer` is null. IGraphBuilder::Connect makes each link, so conversion filters may come
    // in between. The filters must be in the builder's graph (VFW_E_NOT_IN_GRAPH). E_FAIL when
    // the source has no unconnected output of that kind or the compressor or renderer no free
    // pin; E_INVALIDARG when `source` is neither a pin nor a filter; otherwise the failure of
    // the connection that could not be made. A failure leaves no link of this call behind.
    virtual HRESULT RenderStream(const GUID *category, const GUID *type, IUnknown *source,
                                 IBaseFilter *compressor, IBaseFilter *renderer) = 0;
    virtual HRESULT ControlStream(const GUID *category, const GUID *type, IBaseFilter *filter,
                                  REFERENCE_TIME *start, REFERENCE_TIME *stop, WORD startCookie,
                                  WORD stopCookie) = 0;
    virtual HRESULT AllocCapFile(LPCOLESTR file, DWORDLONG bytes) = 0;
    virtual HRESULT CopyCaptureFile(LPOLESTR oldFile, LPOLESTR newFile, int allowEscAbort,
                                    IAMCopyCaptureFileProgress *callback) = 0;
    // The `index`-th pin (from 0) of the filter `source` in `direction`, of `category` and major
    // type `type` when given, and unconnected when `unconnected` is TRUE; a pin as `source` is
    // itself the only candidate. S_OK with a reference, E_FAIL when there is none, E_INVALIDARG
    // when `source` is neither a filter nor a pin, E_POINTER.
    virtual HRESULT FindPin(IUnknown *source, PIN_DIRECTION direction, const GUID *category, const GUID *type,
                            BOOL unconnected, int index, IPin **pin) = 0;

protected:
    ~ICaptureGraphBuilder2() = default;
};
