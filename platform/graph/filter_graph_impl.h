// FilterGraph: the graph manager's one class, shared by its source files (membership and
// connections, state and clock, events, forwarded interfaces). Not for use outside them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/ref_counted.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/kernel/event.h"

namespace platform {

// Contract and threads: see createFilterGraph in filter_graph.h.
class FilterGraph final : public RefCounted<IGraphBuilder, IMediaControl, IMediaEventEx, IMediaEventSink,
                                            IMediaFilter, IMediaSeeking, IVideoWindow> {
public:
    FilterGraph();

    HRESULT QueryInterface(REFIID iid, void **out) override;

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter *filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter *filter) override;
    HRESULT EnumFilters(IEnumFilters **filters) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter **filter) override;
    HRESULT ConnectDirect(IPin *output, IPin *input, const AM_MEDIA_TYPE *type) override;
    HRESULT Reconnect(IPin *pin) override;
    HRESULT Disconnect(IPin *pin) override;
    HRESULT SetDefaultSyncSource() override;
    // IGraphBuilder
    HRESULT Connect(IPin *output, IPin *input) override;
    HRESULT Render(IPin *output) override;
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
    HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter **filter) override;
    HRESULT SetLogFile(DWORD_PTR file) override;
    HRESULT Abort() override;
    HRESULT ShouldOperationContinue() override;

    // IMediaControl, with IMediaFilter's Stop and Pause (the same operations)
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG timeoutMs, OAFilterState *state) override;
    HRESULT StopWhenReady() override;
    // IMediaFilter
    HRESULT GetClassID(CLSID *clsid) override;
    HRESULT Run(REFERENCE_TIME start) override; // 0: the clock's time now plus a margin
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE *state) override;
    // Gives `clock` (null: none, the filters run unpaced) to every filter; the graph then
    // keeps it instead of choosing a default one. VFW_E_NOT_STOPPED unless stopped.
    HRESULT SetSyncSource(IReferenceClock *clock) override;
    HRESULT GetSyncSource(IReferenceClock **clock) override;

    // IMediaEvent
    HRESULT GetEventHandle(OAEVENT *handle) override;
    HRESULT GetEvent(LONG *eventCode, LONG_PTR *param1, LONG_PTR *param2, LONG timeoutMs) override;
    HRESULT WaitForCompletion(LONG timeoutMs, LONG *eventCode) override;
    HRESULT CancelDefaultHandling(LONG eventCode) override;
    HRESULT RestoreDefaultHandling(LONG eventCode) override;
    HRESULT FreeEventParams(LONG eventCode, LONG_PTR param1, LONG_PTR param2) override;
    // IMediaEventEx
    HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) override;
    HRESULT SetNotifyFlags(LONG flags) override;
    HRESULT GetNotifyFlags(LONG *flags) override;
    // IMediaEventSink, from any thread (streaming threads included)
    HRESULT Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2) override;

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD *capabilities) override;
    HRESULT CheckCapabilities(DWORD *capabilities) override;
    HRESULT IsFormatSupported(const GUID *format) override;
    HRESULT QueryPreferredFormat(GUID *format) override;
    HRESULT GetTimeFormat(GUID *format) override;
    HRESULT IsUsingTimeFormat(const GUID *format) override;
    HRESULT SetTimeFormat(const GUID *format) override;
    HRESULT GetDuration(LONGLONG *duration) override;
    HRESULT GetStopPosition(LONGLONG *stop) override;
    HRESULT GetCurrentPosition(LONGLONG *current) override;
    HRESULT ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                              const GUID *sourceFormat) override;
    HRESULT SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG *current, LONGLONG *stop) override;
    HRESULT GetAvailable(LONGLONG *earliest, LONGLONG *latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double *rate) override;
    HRESULT GetPreroll(LONGLONG *preroll) override;

    // IVideoWindow, forwarded to the first filter that offers it (E_NOINTERFACE when none)
    HRESULT put_Owner(OAHWND owner) override;
    HRESULT get_Owner(OAHWND *owner) override;
    HRESULT put_WindowStyle(LONG style) override;
    HRESULT get_WindowStyle(LONG *style) override;
    HRESULT put_Visible(LONG visible) override;
    HRESULT get_Visible(LONG *visible) override;
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
    HRESULT GetWindowPosition(LONG *left, LONG *top, LONG *width, LONG *height) override;

    // The filters in the order they were added, each with a reference; the version changes
    // with every addition and removal (for the enumerator). Any thread.
    std::vector<ComPtr<IBaseFilter>> filterSnapshot(int *version = nullptr);

private:
    ~FilterGraph() override;

    struct Member {
        ComPtr<IBaseFilter> filter;
        std::u16string name;
    };
    struct QueuedEvent {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    // Building steps; the operation lock is held by the caller.
    HRESULT addFilterLocked(IBaseFilter *filter, LPCWSTR name);
    HRESULT removeFilterLocked(IBaseFilter *filter);
    HRESULT connectLocked(IPin *output, IPin *input, bool allowConversion);
    HRESULT checkPinInGraph(IPin *pin, PIN_DIRECTION wanted);
    bool contains(IBaseFilter *filter);
    bool isStopped();

    // State steps; the operation lock is held by the caller.
    HRESULT pauseLocked();
    HRESULT runLocked(REFERENCE_TIME start);
    HRESULT stopLocked();
    HRESULT chooseDefaultClockLocked();
    void giveClockLocked(IReferenceClock *clock);
    // The filters with every filter before those it feeds: sinks first.
    std::vector<ComPtr<IBaseFilter>> downstreamFirst();
    void setState(FILTER_STATE state);
    void startCompletionCount(const std::vector<ComPtr<IBaseFilter>> &filters);

    // Events; lock_ is held by the caller.
    void queueEventLocked(LONG code, LONG_PTR param1, LONG_PTR param2);

    ComPtr<IVideoWindow> firstVideoWindow();
    std::vector<ComPtr<IMediaSeeking>> seekingFilters();

    std::mutex opLock_; // serialises building and state changes; held across calls into filters

    std::mutex lock_;                 // guards everything below; never held across a call into a filter
    std::condition_variable changed_; // an event queued, completion, abort or a state change
    std::vector<Member> members_;
    int version_ = 1;
    ComPtr<IReferenceClock> clock_;
    bool clockChosen_ = false; // SetSyncSource or a default choice made: keep clock_ as it is
    FILTER_STATE state_ = State_Stopped;
    REFERENCE_TIME startTime_ = 0;
    REFERENCE_TIME pausedAt_ = 0; // clock time when a running graph paused
    bool hasRun_ = false;         // startTime_ refers to a run begun since the last stop
    std::deque<QueuedEvent> events_;
    bool defaultCompleteHandling_ = true;
    bool counting_ = false;                   // from leaving Stopped until the next stop: events count
    std::vector<IBaseFilter *> sinksWaiting_; // not counted: members, compared only
    bool completed_ = false;
    LONG completionResult_ = S_OK;
    LONG abortCode_ = 0;
    Event eventsReady_{true, false}; // manual reset: set while events_ is not empty
    OAHWND notifyWindow_ = 0;        // told of each queued event with notifyMessage_
    LONG notifyMessage_ = 0;
    LONG_PTR notifyInstance_ = 0;
    LONG notifyFlags_ = 0;
};

} // namespace platform
