// Saving and loading with a version number, and the persisted integers.
#include "filters/stream_persist_base.h"

#include <cstdint>
#include <cstdio>

#include "platform/graph/graph_codes.h"

namespace filters {

// Stores a filter's settings as a run of text integers, the version first and the derived class's
// data after it. Load and Save fix that order and call the hooks, which can use readInteger and
// writeInteger for their own values. Each number ends with a terminator that the reader consumes,
// so the next read starts on the next number.
HRESULT StreamPersistBase::Load(IStream *stream)
{
    if (!stream)
        return E_POINTER;
    int version = 0;
    const HRESULT hr = readInteger(stream, version);
    if (FAILED(hr))
        return hr;
    // Set before the hook runs, so readOwnData can call loadedVersion() to choose a layout. It
    // keeps the new value even if the hook then fails.
    version_ = version;
    return readOwnData(stream);
}

HRESULT StreamPersistBase::Save(IStream *stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = writeInteger(stream, softwareVersion());
    if (FAILED(hr))
        return hr;
    hr = writeOwnData(stream);
    if (FAILED(hr))
        return hr;
    // Reached only after both writes succeed; a failed save leaves the flag alone.
    dirty_ = !clearDirty;
    return S_OK;
}

int StreamPersistBase::softwareVersion() { return 0; }

int StreamPersistBase::maxSize() { return 0; }

HRESULT StreamPersistBase::writeOwnData(IStream * /*stream*/) { return S_OK; }

HRESULT StreamPersistBase::readOwnData(IStream * /*stream*/) { return S_OK; }

HRESULT StreamPersistBase::writeInteger(IStream *stream, int value)
{
    if (!stream)
        return E_POINTER;
    char narrow[16];
    // 42 becomes "00000000042 " and -5 becomes "-0000000005 ". The longest value, -2147483648,
    // fills the 11 places exactly, so the length never varies.
    std::snprintf(narrow, sizeof narrow, "%011d ", value);
    WCHAR text[12];
    for (int i = 0; i < 12; ++i)
        text[i] = static_cast<WCHAR>(static_cast<unsigned char>(narrow[i]));
    ULONG written = 0;
    const HRESULT hr = stream->Write(text, sizeof text, &written);
    if (FAILED(hr))
        return hr;
    return written == sizeof text ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT StreamPersistBase::readInteger(IStream *stream, int &value)
{
    if (!stream)
        return E_POINTER;
    auto next = [stream](WCHAR &c) -> HRESULT {
        ULONG read = 0;
        const HRESULT hr = stream->Read(&c, sizeof c, &read);
        if (FAILED(hr))
            return hr;
        return read == sizeof c ? S_OK : VFW_E_INVALID_FILE_FORMAT;
    };

    WCHAR c = 0;
    HRESULT hr = next(c);
    if (FAILED(hr))
        return hr;
    const bool negative = c == u'-';
    if (negative) {
        hr = next(c);
        if (FAILED(hr))
            return hr;
    }
    std::int64_t magnitude = 0;
    while (c >= u'0' && c <= u'9') {
        magnitude = magnitude * 10 + (c - u'0');
        // Lets 2147483648 through because it is valid after a minus sign; the check on the signed
        // result refuses it without one. Stopping here also keeps the 64-bit sum from overflowing
        // on long digit runs.
        if (magnitude > std::int64_t{INT32_MAX} + 1)
            return VFW_E_INVALID_FILE_FORMAT;
        hr = next(c);
        if (FAILED(hr))
            return hr;
    }
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && c != 0)
        return VFW_E_INVALID_FILE_FORMAT;
    const std::int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX)
        return VFW_E_INVALID_FILE_FORMAT;
    value = static_cast<int>(result);
    return S_OK;
}

} // namespace filters
