// The graph manager's interfaces as applications see them: building (IGraphBuilder), running
// (IMediaControl), completion and events (IMediaEvent), seeking (IMediaSeeking) and the video
// window (IVideoWindow), with their identifiers and constants.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/graph/filter_interfaces.h"
#include "platform/graph/graph_types.h"

inline constexpr CLSID CLSID_FilterGraph = {
    0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_SystemClock = {
    0xE436EBB1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

inline constexpr IID IID_IGraphBuilder = {
    0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaControl = {
    0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IVideoWindow = {
    0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEvent = {
    0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventEx = {
    0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSeeking = {
    0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};

// The time format of 100-ns media time, the only one the layer's seeking speaks.
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {
    0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

inline constexpr HRESULT VFW_S_DUPLICATE_NAME = static_cast<HRESULT>(0x0004022Du);

// Automation-style scalars: a boolean is OATRUE (-1) or OAFALSE (0); a window is carried as an
// integer holding the layer's HWND (platform/window/message.h); an event handle as an integer
// holding an HEVENT.
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;
using OAFilterState = LONG;
inline constexpr LONG OATRUE = -1;
inline constexpr LONG OAFALSE = 0;
// A time-out of "wait for ever" in the LONG time-outs of IMediaEvent and IMediaControl.
inline constexpr LONG INFINITE_TIMEOUT_MS = -1;

// Building the graph. Every method may be called from any thread; building calls are
// refused with VFW_E_NOT_STOPPED while the graph runs or is paused (filters change their
// connections only when stopped).
struct IGraphBuilder : IFilterGraph {
    // Connects `output` to `input`: directly, else through one conversion filter the layer
    // offers (added to the graph and removed again when it does not fit). When nothing fits the
    // direct attempt's failure is returned.
    virtual HRESULT Connect(IPin *output, IPin *input) = 0;
    // Connects `output` to a new renderer for its media type, added to the graph.
    // VFW_E_CANNOT_RENDER when the layer has no renderer that takes the pin.
    virtual HRESULT Render(IPin *output) = 0;
    // E_NOTIMPL: no program of ours builds a graph from a file name alone.
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
    // Makes a source filter that reads `fileName`, adds it under `filterName` (the file name
    // when null) and hands it out with a reference. The source factory's failure, or
    // REGDB_E_CLASSNOTREG when the layer has no source filter yet.
    virtual HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter **filter) = 0;
    // Accepted and ignored (the layer keeps no log); S_OK.
    virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
    // Building is synchronous here: nothing to abort; S_OK.
    virtual HRESULT Abort() = 0;
    // S_OK: building goes on (it is never aborted).
    virtual HRESULT ShouldOperationContinue() = 0;

protected:
    ~IGraphBuilder() = default;
};

// Running the graph. The state changes are synchronous: when Run, Pause or Stop returns, every
// filter has changed state (or one failed, and the result is its failure).
struct IMediaControl : IUnknown {
    // From Stopped the graph pauses first. Every filter gets the same start time.
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    // Sources stop first and sinks last, so a sink has every sample before it stops.
    virtual HRESULT Stop() = 0;
    // The graph's state in `*state` (a FILTER_STATE value); S_OK.
    virtual HRESULT GetState(LONG timeoutMs, OAFilterState *state) = 0;
    // Pauses, then stops.
    virtual HRESULT StopWhenReady() = 0;

protected:
    ~IMediaControl() = default;
};

// The graph's event queue and completion.
// Default handling: EC_COMPLETE of the filters is counted, not queued; once every sink filter
// (a filter with no output pin) has reported it since the last Run, one EC_COMPLETE (param1
// S_OK, or the first failure a sink reported) is queued. Every other code is queued as sent.
struct IMediaEvent : IUnknown {
    // A manual-reset event (an HEVENT in `*handle`) set while the queue holds events; it
    // lives as long as the graph.
    virtual HRESULT GetEventHandle(OAEVENT *handle) = 0;
    // Takes the oldest event, waiting up to `timeoutMs` (INFINITE_TIMEOUT_MS for ever, 0 to
    // poll); E_ABORT when none came. The parameters are plain values; FreeEventParams is
    // harmless.
    virtual HRESULT GetEvent(LONG *eventCode, LONG_PTR *param1, LONG_PTR *param2, LONG timeoutMs) = 0;
    // Waits up to `timeoutMs` for completion or an abort: S_OK with EC_COMPLETE, or S_OK with
    // the code (EC_ERRORABORT, EC_USERABORT, EC_STREAM_ERROR_STOPPED) that ended it; E_ABORT
    // and `*eventCode` 0 on time-out. VFW_E_WRONG_STATE when the graph is not running.
    // Independent of the queue: events stay there for GetEvent.
    virtual HRESULT WaitForCompletion(LONG timeoutMs, LONG *eventCode) = 0;
    // Only EC_COMPLETE has default handling: cancelled, each filter's EC_COMPLETE is queued
    // as sent (param2 the filter) and WaitForCompletion still waits for all sinks.
    virtual HRESULT CancelDefaultHandling(LONG eventCode) = 0;
    virtual HRESULT RestoreDefaultHandling(LONG eventCode) = 0;
    virtual HRESULT FreeEventParams(LONG eventCode, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEvent() = default;
};

// Notification flag: no message is posted while it is set.
inline constexpr LONG AM_MEDIAEVENT_NONOTIFY = 0x01;

// The queue's events announced to a window: each event queued posts `message` with wParam 0
// and lParam `instanceData` to it (from the thread that queued the event), unless notification
// is off; the receiver takes the events with GetEvent.
struct IMediaEventEx : IMediaEvent {
    // `window` 0 ends the notification. A window that is gone by then drops the message.
    virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) = 0;
    // 0 or AM_MEDIAEVENT_NONOTIFY; E_INVALIDARG for other bits.
    virtual HRESULT SetNotifyFlags(LONG flags) = 0;
    virtual HRESULT GetNotifyFlags(LONG *flags) = 0;

protected:
    ~IMediaEventEx() = default;
};

// Seeking capabilities.
inline constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
inline constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
inline constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
inline constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
inline constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
inline constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;
inline constexpr DWORD AM_SEEKING_CanPlayBackwards = 0x40;
inline constexpr DWORD AM_SEEKING_CanDoSegments = 0x80;
inline constexpr DWORD AM_SEEKING_Source = 0x100;

// Positioning flags of SetPositions.
inline constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
inline constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
inline constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
inline constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;
inline constexpr DWORD AM_SEEKING_SeekToKeyFrame = 0x4;
inline constexpr DWORD AM_SEEKING_ReturnTime = 0x8;

// Positions and durations in the current time format (TIME_FORMAT_MEDIA_TIME: 100-ns units).
// Offered by filters (the multiplexer: how much of its input it has written) and by the graph,
// which forwards to the filters that offer it: E_NOTIMPL when none does.
struct IMediaSeeking : IUnknown {
    virtual HRESULT GetCapabilities(DWORD *capabilities) = 0;
    // Keeps in `*capabilities` those asked for that are present: S_OK all, S_FALSE some,
    // E_FAIL none.
    virtual HRESULT CheckCapabilities(DWORD *capabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID *format) = 0; // S_OK or S_FALSE
    virtual HRESULT QueryPreferredFormat(GUID *format) = 0;
    virtual HRESULT GetTimeFormat(GUID *format) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID *format) = 0; // S_OK or S_FALSE
    virtual HRESULT SetTimeFormat(const GUID *format) = 0;
    virtual HRESULT GetDuration(LONGLONG *duration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG *stop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG *current) = 0;
    virtual HRESULT ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                                      const GUID *sourceFormat) = 0;
    virtual HRESULT SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop, DWORD stopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG *current, LONGLONG *stop) = 0;
    virtual HRESULT GetAvailable(LONGLONG *earliest, LONGLONG *latest) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double *rate) = 0;
    virtual HRESULT GetPreroll(LONGLONG *preroll) = 0;

protected:
    ~IMediaSeeking() = default;
};

// The video renderer's window (the members the programs use). Offered by the renderer; the
// graph offers it too, forwarding to the first filter that has it.
struct IVideoWindow : IUnknown {
    // The window the video window becomes a child of (an HWND as OAHWND; 0 for none).
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT get_Owner(OAHWND *owner) = 0;
    virtual HRESULT put_WindowStyle(LONG style) = 0;
    virtual HRESULT get_WindowStyle(LONG *style) = 0;
    virtual HRESULT put_Visible(LONG visible) = 0; // OATRUE or OAFALSE
    virtual HRESULT get_Visible(LONG *visible) = 0;
    // In pixels, relative to the owner's client area.
    virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetWindowPosition(LONG *left, LONG *top, LONG *width, LONG *height) = 0;

protected:
    ~IVideoWindow() = default;
};
