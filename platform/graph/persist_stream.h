// Persistence interfaces: IPersist, the byte streams ISequentialStream and IStream, and
// IPersistStream, through which a filter saves and loads its settings.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/graph/graph_types.h"

inline constexpr IID IID_IPersist = {
    0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistStream = {
    0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IStream = {
    0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID *clsid) = 0;

protected:
    ~IPersist() = default;
};

struct ISequentialStream : IUnknown {
    // Reads up to `count` bytes; `read` (optional) receives how many. Reading at the end gives
    // S_OK with fewer bytes (0 at the very end), not a failure.
    virtual HRESULT Read(void *buffer, ULONG count, ULONG *read) = 0;
    virtual HRESULT Write(const void *buffer, ULONG count, ULONG *written) = 0;

protected:
    ~ISequentialStream() = default;
};

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;

inline constexpr DWORD STATFLAG_DEFAULT = 0; // pwcsName is filled (task memory)
inline constexpr DWORD STATFLAG_NONAME = 1;

inline constexpr DWORD STGC_DEFAULT = 0;

struct STATSTG {
    LPWSTR pwcsName; // task memory, freed by the caller; null with STATFLAG_NONAME
    DWORD type;      // STGTY_STREAM for a stream
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

struct IStream : ISequentialStream {
    // Moves the seek pointer from STREAM_SEEK_SET, _CUR or _END; `newPosition` is optional.
    // STG_E_INVALIDFUNCTION for an unknown origin or a position before the start.
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
    virtual HRESULT CopyTo(IStream *target, ULARGE_INTEGER count, ULARGE_INTEGER *read,
                           ULARGE_INTEGER *written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) = 0;
    virtual HRESULT Stat(STATSTG *stat, DWORD statFlag) = 0;
    virtual HRESULT Clone(IStream **stream) = 0;

protected:
    ~IStream() = default;
};

struct IPersistStream : IPersist {
    virtual HRESULT IsDirty() = 0; // S_OK when changed since the last save, else S_FALSE
    virtual HRESULT Load(IStream *stream) = 0;
    virtual HRESULT Save(IStream *stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER *size) = 0;

protected:
    ~IPersistStream() = default;
};
