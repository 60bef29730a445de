// PositionSeeking: measuring without positioning, in 100-ns media time.
#include "platform/media/position_seeking.h"

namespace platform {
namespace {

// Answers the seeking interface for an object that can report its position and duration but cannot
// be moved. The figures come from seekingPositionHns and seekingDurationHns at each call, and
// nothing is stored here. Media time is the one format accepted, the rate is fixed at 1.0, and
// positioning is refused.
constexpr DWORD kCapabilities =
    AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// A null format stands for the current one, which is always media time.
bool isMediaTime(const GUID *format) { return !format || *format == TIME_FORMAT_MEDIA_TIME; }

} // namespace

HRESULT PositionSeeking::GetCapabilities(DWORD *capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = kCapabilities;
    return S_OK;
}

HRESULT PositionSeeking::CheckCapabilities(DWORD *capabilities)
{
    if (!capabilities)
        return E_POINTER;
    // The argument is both question and answer, so the request is kept before masking: S_OK when
    // everything asked is supported, S_FALSE for a part, E_FAIL for none. Asking for nothing gives
    // S_OK.
    const DWORD asked = *capabilities;
    *capabilities &= kCapabilities;
    if (*capabilities == asked)
        return S_OK;
    return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT PositionSeeking::IsFormatSupported(const GUID *format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT PositionSeeking::QueryPreferredFormat(GUID *format) { return GetTimeFormat(format); }

HRESULT PositionSeeking::GetTimeFormat(GUID *format)
{
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

// The supported format is also the one in use, so both questions have the same answer.
HRESULT PositionSeeking::IsUsingTimeFormat(const GUID *format) { return IsFormatSupported(format); }

HRESULT PositionSeeking::SetTimeFormat(const GUID *format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT PositionSeeking::GetDuration(LONGLONG *duration)
{
    if (!duration)
        return E_POINTER;
    *duration = seekingDurationHns();
    return S_OK;
}

// No stop position can be set, so the stop is the end of the media.
HRESULT PositionSeeking::GetStopPosition(LONGLONG *stop) { return GetDuration(stop); }

HRESULT PositionSeeking::GetCurrentPosition(LONGLONG *current)
{
    if (!current)
        return E_POINTER;
    *current = seekingPositionHns();
    return S_OK;
}

HRESULT PositionSeeking::ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                                           const GUID *sourceFormat)
{
    if (!target)
        return E_POINTER;
    // With a single format, conversion is a plain copy once both formats have been checked.
    if (!isMediaTime(targetFormat) || !isMediaTime(sourceFormat))
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT PositionSeeking::SetPositions(LONGLONG *, DWORD, LONGLONG *, DWORD) { return E_NOTIMPL; }

HRESULT PositionSeeking::GetPositions(LONGLONG *current, LONGLONG *stop)
{
    // Either pointer may be null, but a call that asks for neither value is an error; GetAvailable
    // accepts even that.
    if (!current && !stop)
        return E_POINTER;
    if (current)
        *current = seekingPositionHns();
    if (stop)
        *stop = seekingDurationHns();
    return S_OK;
}

HRESULT PositionSeeking::GetAvailable(LONGLONG *earliest, LONGLONG *latest)
{
    if (earliest)
        *earliest = 0;
    if (latest)
        *latest = seekingDurationHns();
    return S_OK;
}

// Setting the rate already in force succeeds, so callers that reset it to 1.0 see no error.
HRESULT PositionSeeking::SetRate(double rate) { return rate == 1.0 ? S_OK : E_NOTIMPL; }

HRESULT PositionSeeking::GetRate(double *rate)
{
    if (!rate)
        return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

HRESULT PositionSeeking::GetPreroll(LONGLONG *preroll)
{
    if (!preroll)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}

} // namespace platform
