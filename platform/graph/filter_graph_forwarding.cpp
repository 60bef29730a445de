// The graph manager's seeking and video window, forwarded to the filters that offer them.
#include <algorithm>
#include <limits>

#include "platform/graph/filter_graph_impl.h"

namespace platform {
namespace {

// A null format counts as media time here, so ConvertTimeFormat accepts null on either side,
// whereas the format queries below refuse it.
bool isMediaTime(const GUID *format) { return !format || *format == TIME_FORMAT_MEDIA_TIME; }

} // namespace

// The search runs anew for each call, in the order the filters were added, so the answer follows
// additions and removals. It works on a snapshot because lock_ must not be held while a filter is
// queried.
ComPtr<IVideoWindow> FilterGraph::firstVideoWindow()
{
    for (const ComPtr<IBaseFilter> &f : filterSnapshot()) {
        void *raw = nullptr;
        if (SUCCEEDED(f->QueryInterface(IID_IVideoWindow, &raw)) && raw) {
            ComPtr<IVideoWindow> window;
            // QueryInterface already returned a reference; attach takes that one over without
            // adding another.
            window.attach(static_cast<IVideoWindow *>(raw));
            return window;
        }
    }
    return {};
}

// Filters without IMediaSeeking are left out, so an empty list makes forwardSeeking answer
// E_NOTIMPL.
std::vector<ComPtr<IMediaSeeking>> FilterGraph::seekingFilters()
{
    std::vector<ComPtr<IMediaSeeking>> out;
    for (const ComPtr<IBaseFilter> &f : filterSnapshot()) {
        void *raw = nullptr;
        if (SUCCEEDED(f->QueryInterface(IID_IMediaSeeking, &raw)) && raw) {
            ComPtr<IMediaSeeking> seeking;
            seeking.attach(static_cast<IMediaSeeking *>(raw));
            out.push_back(std::move(seeking));
        }
    }
    return out;
}

// Each call goes to every filter that offers seeking. E_NOTIMPL only when none offers it or
// all answer E_NOTIMPL; otherwise the first other failure, else success. The callers fold the
// answers of the filters that succeed into one.
template <class Call>
static HRESULT forwardSeeking(const std::vector<ComPtr<IMediaSeeking>> &filters, Call call)
{
    // E_NOTIMPL doubles as the mark for "no answer yet". Answers of E_NOTIMPL, S_OK, E_FAIL, S_OK
    // move the result to S_OK, then to E_FAIL, where it stays. A failure does not end the loop, so
    // later filters are still called and a setter that fails may have changed some of them. Other
    // success codes, such as S_FALSE, come back as S_OK.
    HRESULT result = E_NOTIMPL;
    for (const ComPtr<IMediaSeeking> &s : filters) {
        const HRESULT hr = call(s.get());
        if (hr == E_NOTIMPL)
            continue;
        if (FAILED(hr)) {
            if (result == E_NOTIMPL || SUCCEEDED(result))
                result = hr;
            continue;
        }
        if (result == E_NOTIMPL)
            result = S_OK;
    }
    return result;
}

HRESULT FilterGraph::GetCapabilities(DWORD *capabilities)
{
    if (!capabilities)
        return E_POINTER;
    // What the graph can do is what every stream can do.
    DWORD all = ~DWORD{0};
    // Starting from all bits set leaves the first answer unchanged: 0x7 and then 0x5 give 0x5. The
    // starting value cannot reach the caller, because success requires at least one filter to have
    // answered.
    const HRESULT hr = forwardSeeking(seekingFilters(), [&](IMediaSeeking *s) {
        DWORD caps = 0;
        const HRESULT r = s->GetCapabilities(&caps);
        if (SUCCEEDED(r))
            all &= caps;
        return r;
    });
    *capabilities = SUCCEEDED(hr) ? all : 0;
    return hr;
}

HRESULT FilterGraph::CheckCapabilities(DWORD *capabilities)
{
    if (!capabilities)
        return E_POINTER;
    DWORD have = 0;
    const HRESULT hr = GetCapabilities(&have);
    if (FAILED(hr))
        return hr;
    // The parameter is both question and answer, so the question is saved before it is
    // overwritten. Asking for 0x3 when the graph has 0x1 gives 0x1 and S_FALSE; when it has only
    // 0x4, the answer is 0 and E_FAIL. Asking for nothing is S_OK.
    const DWORD asked = *capabilities;
    *capabilities = asked & have;
    if (*capabilities == asked)
        return S_OK;
    return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT FilterGraph::IsFormatSupported(const GUID *format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT FilterGraph::QueryPreferredFormat(GUID *format)
{
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

// The format in use is the preferred one, because SetTimeFormat accepts no other.
HRESULT FilterGraph::GetTimeFormat(GUID *format) { return QueryPreferredFormat(format); }

HRESULT FilterGraph::IsUsingTimeFormat(const GUID *format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT FilterGraph::SetTimeFormat(const GUID *format)
{
    if (!format)
        return E_POINTER;
    // Nothing is stored or forwarded: the graph has one format, and setting it again simply
    // succeeds.
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT FilterGraph::GetDuration(LONGLONG *duration)
{
    if (!duration)
        return E_POINTER;
    // The graph lasts as long as its longest stream: 50 and 60 give 60. If one filter fails, the
    // longest of the others is still written beside the failure code.
    LONGLONG longest = 0;
    const HRESULT hr = forwardSeeking(seekingFilters(), [&](IMediaSeeking *s) {
        LONGLONG d = 0;
        const HRESULT r = s->GetDuration(&d);
        if (SUCCEEDED(r))
            longest = std::max(longest, d);
        return r;
    });
    *duration = longest;
    return hr;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG *stop)
{
    if (!stop)
        return E_POINTER;
    // Folded like the duration: the latest stop position wins, and 0 remains when no filter
    // answers.
    LONGLONG latest = 0;
    const HRESULT hr = forwardSeeking(seekingFilters(), [&](IMediaSeeking *s) {
        LONGLONG p = 0;
        const HRESULT r = s->GetStopPosition(&p);
        if (SUCCEEDED(r))
            latest = std::max(latest, p);
        return r;
    });
    *stop = latest;
    return hr;
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG *current)
{
    if (!current)
        return E_POINTER;
    // The graph is as far as its slowest stream.
    LONGLONG earliest = std::numeric_limits<LONGLONG>::max();
    // The maximum is the neutral start for the minimum: positions 300 and 200 give 200. It is
    // turned into 0 below, so a caller never sees it as a position.
    const HRESULT hr = forwardSeeking(seekingFilters(), [&](IMediaSeeking *s) {
        LONGLONG p = 0;
        const HRESULT r = s->GetCurrentPosition(&p);
        if (SUCCEEDED(r))
            earliest = std::min(earliest, p);
        return r;
    });
    *current = SUCCEEDED(hr) && earliest != std::numeric_limits<LONGLONG>::max() ? earliest : 0;
    return hr;
}

HRESULT FilterGraph::ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                                       const GUID *sourceFormat)
{
    if (!target)
        return E_POINTER;
    // With a single format the only conversion is the identity; on a refusal `target` is left
    // untouched.
    if (!isMediaTime(targetFormat) || !isMediaTime(sourceFormat))
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT FilterGraph::SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop, DWORD stopFlags)
{
    // The same pointers and flags go to each filter in turn, and what they mean is left to the
    // filter.
    return forwardSeeking(seekingFilters(), [&](IMediaSeeking *s) {
        return s->SetPositions(current, currentFlags, stop, stopFlags);
    });
}

HRESULT FilterGraph::GetPositions(LONGLONG *current, LONGLONG *stop)
{
    if (!current || !stop)
        return E_POINTER;
    // Two separate passes over the filters; if the first fails, `stop` is not written.
    HRESULT hr = GetCurrentPosition(current);
    if (SUCCEEDED(hr))
        hr = GetStopPosition(stop);
    return hr;
}

HRESULT FilterGraph::GetAvailable(LONGLONG *earliest, LONGLONG *latest)
{
    if (!earliest || !latest)
        return E_POINTER;
    *earliest = 0;
    *latest = 0;
    // The first answer must replace the zeros rather than be folded with them, or the minimum
    // would hold `latest` at 0. Ranges 0 to 100 and 20 to 80 give 20 to 80. Streams that do not
    // overlap, such as 0 to 10 and 20 to 30, give an `earliest` of 20 above a `latest` of 10.
    bool first = true;
    return forwardSeeking(seekingFilters(), [&](IMediaSeeking *s) {
        LONGLONG e = 0;
        LONGLONG l = 0;
        const HRESULT r = s->GetAvailable(&e, &l);
        if (SUCCEEDED(r)) {
            // What every stream has available.
            *earliest = first ? e : std::max(*earliest, e);
            *latest = first ? l : std::min(*latest, l);
            first = false;
        }
        return r;
    });
}

HRESULT FilterGraph::SetRate(double rate)
{
    // Zero is refused before any filter sees it; negative rates are passed on for the filters to
    // judge.
    if (rate == 0.0)
        return E_INVALIDARG;
    return forwardSeeking(seekingFilters(), [&](IMediaSeeking *s) { return s->SetRate(rate); });
}

HRESULT FilterGraph::GetRate(double *rate)
{
    if (!rate)
        return E_POINTER;
    *rate = 1.0;
    bool first = true;
    // The value comes from the first filter that succeeds, and 1.0 stays if none does. The
    // remaining filters are still asked, since a failure among them decides the result.
    return forwardSeeking(seekingFilters(), [&](IMediaSeeking *s) {
        double r = 1.0;
        const HRESULT hr = s->GetRate(&r);
        if (SUCCEEDED(hr) && first) {
            *rate = r;
            first = false;
        }
        return hr;
    });
}

HRESULT FilterGraph::GetPreroll(LONGLONG *preroll)
{
    if (!preroll)
        return E_POINTER;
    // The longest preroll is reported because it covers the needs of every stream that answered.
    LONGLONG longest = 0;
    const HRESULT hr = forwardSeeking(seekingFilters(), [&](IMediaSeeking *s) {
        LONGLONG p = 0;
        const HRESULT r = s->GetPreroll(&p);
        if (SUCCEEDED(r))
            longest = std::max(longest, p);
        return r;
    });
    *preroll = longest;
    return hr;
}

// The video window calls: to the first filter with a window, E_NOINTERFACE once none is left.
#define FORWARD_TO_WINDOW(call)                                                                              \
    ComPtr<IVideoWindow> window = firstVideoWindow();                                                        \
    return window ? window->call : E_NOINTERFACE

// The macro declares a local and ends in a return, so it has to be the whole body of a method. The
// local keeps a reference on the window until the call returns, even if its filter leaves the
// graph meanwhile.
HRESULT FilterGraph::put_Owner(OAHWND owner) { FORWARD_TO_WINDOW(put_Owner(owner)); }
HRESULT FilterGraph::get_Owner(OAHWND *owner) { FORWARD_TO_WINDOW(get_Owner(owner)); }
HRESULT FilterGraph::put_WindowStyle(LONG style) { FORWARD_TO_WINDOW(put_WindowStyle(style)); }
HRESULT FilterGraph::get_WindowStyle(LONG *style) { FORWARD_TO_WINDOW(get_WindowStyle(style)); }
HRESULT FilterGraph::put_Visible(LONG visible) { FORWARD_TO_WINDOW(put_Visible(visible)); }
HRESULT FilterGraph::get_Visible(LONG *visible) { FORWARD_TO_WINDOW(get_Visible(visible)); }
HRESULT FilterGraph::SetWindowPosition(LONG left, LONG top, LONG width, LONG height)
{
    // The commas sit inside the call's own parentheses, so the macro still receives a single
    // argument.
    FORWARD_TO_WINDOW(SetWindowPosition(left, top, width, height));
}
HRESULT FilterGraph::GetWindowPosition(LONG *left, LONG *top, LONG *width, LONG *height)
{
    FORWARD_TO_WINDOW(GetWindowPosition(left, top, width, height));
}

#undef FORWARD_TO_WINDOW

} // namespace platform
