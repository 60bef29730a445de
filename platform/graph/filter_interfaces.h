// The filter-graph contract: filters, pins, enumerators, the reference clock, the event sink,
// quality control, setup and property pages, with their records and identifiers.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_types.h"
#include "platform/graph/media_type.h"
#include "platform/graph/persist_stream.h"
#include "platform/graph/sample_interfaces.h"

namespace platform {
class Event;
}

inline constexpr IID IID_IMediaFilter = {
    0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBaseFilter = {
    0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPin = {
    0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumPins = {
    0x56A86892, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumFilters = {
    0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IReferenceClock = {
    0x56A86897, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMemInputPin = {
    0x56A8689D, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IFilterGraph = {
    0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventSink = {
    0x56A868A2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IQualityControl = {
    0x56A868A5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumMediaTypes = {
    0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr IID IID_IAMovieSetup = {
    0xA3D8CEC0, 0x7E5A, 0x11CF, {0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20}};
inline constexpr IID IID_ISpecifyPropertyPages = {
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct IBaseFilter;
struct IEnumFilters;
struct IEnumMediaTypes;
struct IEnumPins;
struct IFilterGraph;
struct IPin;
struct IReferenceClock;

enum FILTER_STATE : std::int32_t {
    State_Stopped = 0,
    State_Paused = 1,
    State_Running = 2,
};

enum PIN_DIRECTION : std::int32_t {
    PINDIR_INPUT = 0,
    PINDIR_OUTPUT = 1,
};

inline constexpr int MAX_PIN_NAME = 128;
inline constexpr int MAX_FILTER_NAME = 128;

// pFilter holds a reference the caller releases; achName is zero-terminated.
struct PIN_INFO {
    IBaseFilter *pFilter;
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};

// pGraph holds a reference the caller releases (null when the filter is in no graph).
struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph *pGraph;
};

enum QualityMessageType : std::int32_t {
    Famine = 0,
    Flood = 1,
};

// A quality message: the proportion (1000 = as it is) of the rate the sender wants, how late the
// sample with the given time stamp was.
struct Quality {
    QualityMessageType Type;
    LONG Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

// A counted list of identifiers in task memory (pElems), freed by the receiver.
struct CAUUID {
    ULONG cElems;
    GUID *pElems;
};

// The clock's advise handles are the layer's own events (platform/kernel/event.h). A periodic
// advise sets its event once per period; event sets do not count, so a waiter that falls behind
// sees one set for several periods.
using HEVENT = platform::Event *;
using HSEMAPHORE = platform::Event *;

struct IReferenceClock : IUnknown {
    virtual HRESULT GetTime(REFERENCE_TIME *time) = 0;
    // Sets `event` once the clock reaches baseTime + streamTime; `cookie` names the advise.
    virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                               DWORD_PTR *cookie) = 0;
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                                   DWORD_PTR *cookie) = 0;
    virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;

protected:
    ~IReferenceClock() = default;
};

// The graph side of filter notifications (EC_* codes of platform/graph/graph_codes.h).
struct IMediaEventSink : IUnknown {
    virtual HRESULT Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEventSink() = default;
};

struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(DWORD timeoutMs, FILTER_STATE *state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock *clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock **clock) = 0;

protected:
    ~IMediaFilter() = default;
};

struct IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins **pins) = 0;
    virtual HRESULT FindPin(LPCWSTR id, IPin **pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO *info) = 0;
    // Called by the graph when the filter joins (graph set) or leaves (null) it. The filter
    // must not hold a reference on the graph: the graph holds one on the filter.
    virtual HRESULT JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR *vendorInfo) = 0;

protected:
    ~IBaseFilter() = default;
};

struct IAMovieSetup : IUnknown {
    virtual HRESULT Register() = 0;
    virtual HRESULT Unregister() = 0;

protected:
    ~IAMovieSetup() = default;
};

struct IPin : IUnknown {
    // Output pins: connect to `receivePin` with `type`, which may be null or partial
    // (GUID_NULL major type or format type).
    virtual HRESULT Connect(IPin *receivePin, const AM_MEDIA_TYPE *type) = 0;
    // The connecting pin offers the connection with a complete type.
    virtual HRESULT ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin **pin) = 0;
    // A deep copy the caller frees with FreeMediaType.
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO *info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION *direction) = 0;
    // The pin's identifier in task memory, freed by the caller with CoTaskMemFree.
    virtual HRESULT QueryId(LPWSTR *id) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE *type) = 0; // S_OK or S_FALSE
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes **types) = 0;
    virtual HRESULT QueryInternalConnections(IPin **pins, ULONG *count) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

protected:
    ~IPin() = default;
};

// The transport side of an input pin: allocator agreement and sample delivery.
struct IMemInputPin : IUnknown {
    // The pin's own allocator (with a reference), or VFW_E_NO_ALLOCATOR when it has none.
    virtual HRESULT GetAllocator(IMemAllocator **allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) = 0;
    // E_NOTIMPL when the pin has no requirements.
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES *props) = 0;
    // May block (a renderer waits for the sample's time). S_OK to go on; S_FALSE or a failure
    // asks the sender to stop delivering until the next state change.
    virtual HRESULT Receive(IMediaSample *sample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0; // S_OK if Receive may block, else S_FALSE

protected:
    ~IMemInputPin() = default;
};

struct IQualityControl : IUnknown {
    virtual HRESULT Notify(IBaseFilter *self, Quality q) = 0;
    // The sink is kept without a reference.
    virtual HRESULT SetSink(IQualityControl *sink) = 0;

protected:
    ~IQualityControl() = default;
};

// Enumerators hand out their items with a reference each (pins, filters) or as task-memory
// records (media types, freed with DeleteMediaType). Next gives S_FALSE when it returned fewer
// than asked; with no `fetched` counter only one item may be asked for. VFW_E_ENUM_OUT_OF_SYNC
// after the enumerated set changed: Reset and start again.
struct IEnumPins : IUnknown {
    virtual HRESULT Next(ULONG count, IPin **pins, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins **clone) = 0;

protected:
    ~IEnumPins() = default;
};

struct IEnumMediaTypes : IUnknown {
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes **clone) = 0;

protected:
    ~IEnumMediaTypes() = default;
};

struct IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG count, IBaseFilter **filters, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters **clone) = 0;

protected:
    ~IEnumFilters() = default;
};

// The graph as a filter sees it (the graph manager's own interfaces extend it).
struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter *filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter *filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters **filters) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter **filter) = 0;
    virtual HRESULT ConnectDirect(IPin *output, IPin *input, const AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT Reconnect(IPin *pin) = 0;
    virtual HRESULT Disconnect(IPin *pin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;

protected:
    ~IFilterGraph() = default;
};

// The property pages an object names (CAUUID::pElems in task memory, freed by the caller).
struct ISpecifyPropertyPages : IUnknown {
    virtual HRESULT GetPages(CAUUID *pages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};
