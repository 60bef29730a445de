// The graph manager's event queue, the completion count and the event sink of its filters.
#include <algorithm>
#include <chrono>

#include "platform/graph/filter_graph_impl.h"
#include "platform/graph/graph_codes.h"
#include "platform/window/post_message.h"

namespace platform {
namespace {

// The codes that end a wait for completion as an abort.
bool endsTheRun(LONG code)
{
    // Notify keeps the first of these codes in abortCode_, and WaitForCompletion returns it in
    // place of EC_COMPLETE.
    return code == EC_ERRORABORT || code == EC_USERABORT || code == EC_STREAM_ERROR_STOPPED;
}

// Waits on `cv` until `done` or the time-out (negative: none). True when `done`.
template <class Done>
bool waitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, LONG timeoutMs, Done done)
{
    // The caller holds `lock`; the wait gives it up while blocked and holds it again whenever
    // `done` runs, so predicates may read guarded fields. A negative time needs its own branch
    // because wait_for would treat it as already expired. Zero merely polls.
    if (timeoutMs < 0) {
        cv.wait(lock, done);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

} // namespace

void FilterGraph::queueEventLocked(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    events_.push_back(QueuedEvent{code, param1, param2});
    // The handle stays signalled until GetEvent takes the last event. Threads blocked in GetEvent
    // wait on changed_ instead, which Notify signals once the lock is released.
    eventsReady_.set();
    // Posting only queues the message: nothing runs under the lock.
    if (notifyWindow_ != 0 && (notifyFlags_ & AM_MEDIAEVENT_NONOTIFY) == 0)
        postMessage(reinterpret_cast<HWND>(notifyWindow_), static_cast<UINT>(notifyMessage_), 0,
                    static_cast<LPARAM>(notifyInstance_));
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData)
{
    std::lock_guard lock(lock_);
    // A window of 0 turns the messages off. All three values change under one lock, so a message
    // never mixes the settings of two calls.
    notifyWindow_ = window;
    notifyMessage_ = message;
    notifyInstance_ = instanceData;
    return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(LONG flags)
{
    // The flag silences only the window message; events are still queued and the handle is still
    // set.
    if ((flags & ~AM_MEDIAEVENT_NONOTIFY) != 0)
        return E_INVALIDARG;
    std::lock_guard lock(lock_);
    notifyFlags_ = flags;
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG *flags)
{
    if (!flags)
        return E_POINTER;
    std::lock_guard lock(lock_);
    *flags = notifyFlags_;
    return S_OK;
}

HRESULT FilterGraph::Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2)
{
    {
        std::lock_guard lock(lock_);
        if (eventCode == EC_COMPLETE) {
            // param2 is the sending filter; only a sink still awaited counts, once.
            auto *sender = reinterpret_cast<IBaseFilter *>(param2);
            auto it = std::find(sinksWaiting_.begin(), sinksWaiting_.end(), sender);
            const bool counted = counting_ && it != sinksWaiting_.end();
            if (counted) {
                sinksWaiting_.erase(it);
                // The first failure wins: sinks reporting S_OK, E_FAIL, E_ABORT leave E_FAIL.
                if (FAILED(static_cast<HRESULT>(param1)) && SUCCEEDED(completionResult_))
                    completionResult_ = static_cast<LONG>(param1);
            }
            // With two sinks, default handling queues one EC_COMPLETE after the second report,
            // while cancelled handling queues both reports as they came. completed_ is set either
            // way, so WaitForCompletion works in both modes.
            if (!defaultCompleteHandling_)
                queueEventLocked(eventCode, param1, param2);
            // An empty list alone proves nothing, as it is also empty after a stop; `counted` ties
            // completion to the report that removed the last sink.
            if (counted && sinksWaiting_.empty() && !completed_) {
                completed_ = true;
                if (defaultCompleteHandling_)
                    queueEventLocked(EC_COMPLETE, completionResult_, 0);
            }
        } else {
            queueEventLocked(eventCode, param1, param2);
            if (endsTheRun(eventCode) && abortCode_ == 0 && counting_)
                abortCode_ = eventCode;
        }
    }
    // GetEvent and WaitForCompletion share this variable with different predicates, so waking a
    // single thread could pick one that cannot proceed.
    changed_.notify_all();
    return S_OK;
}

// The handle is the address of a member, so it is valid only while the graph lives and is not the
// caller's to close.
HRESULT FilterGraph::GetEventHandle(OAEVENT *handle)
{
    if (!handle)
        return E_POINTER;
    *handle = reinterpret_cast<OAEVENT>(static_cast<HEVENT>(&eventsReady_));
    return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG *eventCode, LONG_PTR *param1, LONG_PTR *param2, LONG timeoutMs)
{
    if (!eventCode || !param1 || !param2)
        return E_POINTER;
    *eventCode = 0;
    *param1 = 0;
    *param2 = 0;
    std::unique_lock lock(lock_);
    if (!waitFor(changed_, lock, timeoutMs, [&] { return !events_.empty(); }))
        return E_ABORT;
    const QueuedEvent e = events_.front();
    events_.pop_front();
    // Checked and reset under the lock that queueEventLocked is called with, so an event arriving
    // now cannot lose its signal.
    if (events_.empty())
        eventsReady_.reset();
    *eventCode = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

HRESULT FilterGraph::WaitForCompletion(LONG timeoutMs, LONG *eventCode)
{
    if (!eventCode)
        return E_POINTER;
    *eventCode = 0;
    std::unique_lock lock(lock_);
    if (state_ == State_Stopped)
        return VFW_E_WRONG_STATE;
    // The wait also ends on a stop, since stopLocked signals changed_. Nothing is taken from the
    // queue here: the event that ended the wait is still there for GetEvent.
    const bool ended = waitFor(changed_, lock, timeoutMs,
                               [&] { return completed_ || abortCode_ != 0 || state_ == State_Stopped; });
    if (!ended)
        return E_ABORT;
    // Tested before completion, so a run that both aborted and completed is reported as aborted.
    if (abortCode_ != 0) {
        *eventCode = abortCode_;
        return S_OK;
    }
    if (completed_) {
        *eventCode = EC_COMPLETE;
        return S_OK;
    }
    return VFW_E_WRONG_STATE; // stopped by another thread while waiting
}

HRESULT FilterGraph::CancelDefaultHandling(LONG eventCode)
{
    if (eventCode != EC_COMPLETE)
        return E_INVALIDARG;
    std::lock_guard lock(lock_);
    // The choice outlasts the run: neither starting nor stopping the graph resets it, only
    // RestoreDefaultHandling.
    defaultCompleteHandling_ = false;
    return S_OK;
}

HRESULT FilterGraph::RestoreDefaultHandling(LONG eventCode)
{
    if (eventCode != EC_COMPLETE)
        return E_INVALIDARG;
    std::lock_guard lock(lock_);
    defaultCompleteHandling_ = true;
    return S_OK;
}

HRESULT FilterGraph::FreeEventParams(LONG /*eventCode*/, LONG_PTR /*param1*/, LONG_PTR /*param2*/)
{
    // No event of the layer carries an allocated parameter.
    return S_OK;
}

} // namespace platform
