// PositionSeeking: IMediaSeeking for a stream that can be measured (duration, how far it has
// been delivered or written) but not positioned; the file source's filter and pins and the AVI
// multiplexer offer it.
#pragma once

#include "platform/graph/graph_interfaces.h"

namespace platform {

// 100-ns media time only. Capabilities: AM_SEEKING_CanGetCurrentPos, AM_SEEKING_CanGetStopPos
// and AM_SEEKING_CanGetDuration; SetPositions answers E_NOTIMPL and SetRate accepts 1.0 only.
// The stop position is the duration. Every method may be called from any thread; the two hooks
// must be safe for that (atomics).
//
// TODO(position seeking): positioning (SetPositions with flushes and a restarted stream) is
// not built; nobody calls it yet.
class PositionSeeking : public IMediaSeeking {
public:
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

protected:
    ~PositionSeeking() = default;

    // The whole length, and the end time of the last sample delivered (0 before the first).
    virtual REFERENCE_TIME seekingDurationHns() = 0;
    virtual REFERENCE_TIME seekingPositionHns() = 0;
};

} // namespace platform
