// Media samples and the allocators that lend them: IMediaSample, IMemAllocator.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/graph/graph_types.h"
#include "platform/graph/media_type.h"

inline constexpr IID IID_IMediaSample = {
    0x56A8689A, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMemAllocator = {
    0x56A8689C, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// Sample property flags (the published values, as carried in sample properties).
inline constexpr DWORD AM_SAMPLE_SPLICEPOINT = 0x01;
inline constexpr DWORD AM_SAMPLE_PREROLL = 0x02;
inline constexpr DWORD AM_SAMPLE_DATADISCONTINUITY = 0x04;
inline constexpr DWORD AM_SAMPLE_TYPECHANGED = 0x08;
inline constexpr DWORD AM_SAMPLE_TIMEVALID = 0x10;
inline constexpr DWORD AM_SAMPLE_TIMEDISCONTINUITY = 0x40;
inline constexpr DWORD AM_SAMPLE_FLUSH_ON_PAUSE = 0x80;
inline constexpr DWORD AM_SAMPLE_STOPVALID = 0x100;
inline constexpr DWORD AM_SAMPLE_ENDOFSTREAM = 0x200;

// IMemAllocator::GetBuffer flags.
inline constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
inline constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
inline constexpr DWORD AM_GBF_NOWAIT = 4; // fail with VFW_E_TIMEOUT instead of waiting
inline constexpr DWORD AM_GBF_NODDSURFACELOCK = 8;

// Buffer count, size of each buffer in bytes, alignment of the usable part (a power of two)
// and prefix bytes reserved before it.
struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};

// One buffer lent by an allocator, with its times and properties. A sample is used by one
// thread at a time (the one that holds it); handing it on passes it with its reference. When
// its last reference is released it goes back to its allocator's free list.
struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE **buffer) = 0; // after the prefix
    virtual LONG GetSize() = 0;                    // the buffer's size in bytes
    // S_OK with both times; VFW_S_NO_STOP_TIME when only the start was set (end = start + 1);
    // VFW_E_SAMPLE_TIME_NOT_SET when none.
    virtual HRESULT GetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) = 0;
    // Null start clears the times; null end sets the start only.
    virtual HRESULT SetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) = 0;
    virtual HRESULT IsSyncPoint() = 0; // S_OK or S_FALSE, as the three Is... below
    virtual HRESULT SetSyncPoint(BOOL isSyncPoint) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL isPreroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0; // VFW_E_BUFFER_OVERFLOW beyond the size
    // S_FALSE and null when the type has not changed; otherwise a copy in task memory that the
    // caller frees with DeleteMediaType.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE **type) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE *type) = 0; // null clears the change
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL isDiscontinuity) = 0;
    // VFW_E_MEDIA_TIME_NOT_SET when none; SetMediaTime(null, ...) clears them.
    virtual HRESULT GetMediaTime(LONGLONG *start, LONGLONG *end) = 0;
    virtual HRESULT SetMediaTime(LONGLONG *start, LONGLONG *end) = 0;

protected:
    ~IMediaSample() = default;
};

// A pool of equal buffers shared by an output pin and the input pin it delivers to.
// SetProperties while stopped and decommitted; Commit makes the buffers; GetBuffer lends one,
// waiting for a free one; Decommit wakes every waiter (they fail with VFW_E_NOT_COMMITTED) and
// frees the memory once every lent sample has come back. Every method is thread-safe.
struct IMemAllocator : IUnknown {
    // `actual` receives what was granted (sizes rounded up to the alignment). VFW_E_ALREADY_COMMITTED
    // while committed, VFW_E_BUFFERS_OUTSTANDING while samples are out, VFW_E_BADALIGN for an
    // alignment that is not a power of two, E_INVALIDARG for counts below 1 or negative sizes.
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES *props) = 0;
    virtual HRESULT Commit() = 0;   // VFW_E_SIZENOTSET before SetProperties; E_OUTOFMEMORY
    virtual HRESULT Decommit() = 0; // S_OK also when not committed
    // VFW_E_NOT_COMMITTED while (or once) decommitted; VFW_E_TIMEOUT with AM_GBF_NOWAIT when no
    // buffer is free. The times are hints for special allocators; ours ignores them.
    virtual HRESULT GetBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *end,
                              DWORD flags) = 0;
    // Called by a sample whose count reached 0; not for other callers.
    virtual HRESULT ReleaseBuffer(IMediaSample *sample) = 0;

protected:
    ~IMemAllocator() = default;
};
