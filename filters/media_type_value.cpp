// Media type values, comparisons and the audio and bitmap helpers.
#include "filters/media_type_value.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/com/class_registry.h"
#include "platform/graph/layer_pin.h"

namespace filters {

AM_MEDIA_TYPE MediaTypeValue::emptyRecord()
{
    AM_MEDIA_TYPE mt{};
    mt.bFixedSizeSamples = 1;
    mt.lSampleSize = 1;
    return mt;
}

MediaTypeValue::MediaTypeValue() : mt_(emptyRecord()) {}

MediaTypeValue::~MediaTypeValue() { free(); }

MediaTypeValue::MediaTypeValue(MediaTypeValue &&other) noexcept : mt_(other.release()) {}

MediaTypeValue &MediaTypeValue::operator=(MediaTypeValue &&other) noexcept
{
    if (this != &other) {
        free();
        mt_ = other.release();
    }
    return *this;
}

HRESULT MediaTypeValue::copyFrom(const AM_MEDIA_TYPE &src)
{
    if (&src == &mt_)
        return S_OK;
    free();
    const HRESULT hr = CopyMediaType(&mt_, &src);
    if (FAILED(hr)) {
        // CopyMediaType left the fields copied and nothing owned; keep that documented state.
        mt_.cbFormat = 0;
        mt_.pbFormat = nullptr;
        mt_.pUnk = nullptr;
    }
    return hr;
}

void MediaTypeValue::free() { FreeMediaType(mt_); }

bool MediaTypeValue::equals(const AM_MEDIA_TYPE &other) const { return mediaTypesEqual(mt_, other); }

bool MediaTypeValue::isPartiallySpecified() const { return filters::isPartiallySpecified(mt_); }

bool MediaTypeValue::matchesPartial(const AM_MEDIA_TYPE &pattern) const
{
    return filters::matchesPartial(mt_, pattern);
}

BYTE *MediaTypeValue::setFormatBuffer(ULONG size)
{
    if (size == mt_.cbFormat && (size == 0 || mt_.pbFormat))
        return mt_.pbFormat;
    auto *block = static_cast<BYTE *>(CoTaskMemAlloc(size));
    if (!block) {
        if (mt_.pbFormat && mt_.cbFormat >= size) {
            mt_.cbFormat = size;
            return mt_.pbFormat;
        }
        CoTaskMemFree(mt_.pbFormat);
        mt_.pbFormat = nullptr;
        mt_.cbFormat = 0;
        return nullptr;
    }
    CoTaskMemFree(mt_.pbFormat);
    mt_.pbFormat = block;
    mt_.cbFormat = size;
    return block;
}

AM_MEDIA_TYPE MediaTypeValue::release() { return std::exchange(mt_, emptyRecord()); }

bool mediaTypesEqual(const AM_MEDIA_TYPE &a, const AM_MEDIA_TYPE &b)
{
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype)
        return false;
    if (a.cbFormat != b.cbFormat)
        return false;
    if (a.cbFormat == 0)
        return true;
    if (!a.pbFormat || !b.pbFormat)
        return a.pbFormat == b.pbFormat;
    return std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

bool isPartiallySpecified(const AM_MEDIA_TYPE &mt) { return platform::isPartialType(mt); }

bool matchesPartial(const AM_MEDIA_TYPE &candidate, const AM_MEDIA_TYPE &pattern)
{
    return platform::matchesPartialType(candidate, pattern);
}

HRESULT createAudioMediaType(const WAVEFORMATEX *format, MediaTypeValue *type, bool setFormat)
{
    if (!format || !type)
        return E_POINTER;
    type->setMajorType(MEDIATYPE_Audio);
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
        format->cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
        GUID sub;
        std::memcpy(&sub, reinterpret_cast<const BYTE *>(format) + offsetof(WAVEFORMATEXTENSIBLE, SubFormat),
                    sizeof sub);
        type->setSubtype(sub);
    } else {
        type->setSubtype(fourccSubtype(format->wFormatTag));
    }
    type->setFixedSizeSamples(true);
    type->setTemporalCompression(false);
    type->setSampleSize(format->nBlockAlign);
    type->setFormatType(FORMAT_WaveFormatEx);
    if (!setFormat)
        return S_OK;

    const bool pcm = format->wFormatTag == WAVE_FORMAT_PCM;
    const ULONG size = static_cast<ULONG>(sizeof(WAVEFORMATEX)) + (pcm ? 0u : format->cbSize);
    BYTE *block = type->setFormatBuffer(size);
    if (!block)
        return E_OUTOFMEMORY;
    std::memcpy(block, format, size);
    if (pcm)
        reinterpret_cast<WAVEFORMATEX *>(block)->cbSize = 0;
    return S_OK;
}

DWORD bitmapSize(const BITMAPINFOHEADER &header)
{
    const std::int64_t rowBytes =
        ((std::int64_t{header.biWidth} * header.biBitCount + 31) / 8) & ~std::int64_t{3};
    return static_cast<DWORD>(rowBytes * std::llabs(header.biHeight));
}

GUID bitmapSubtype(const BITMAPINFOHEADER &header)
{
    if (header.biCompression != BI_RGB && header.biCompression != BI_BITFIELDS)
        return fourccSubtype(header.biCompression);
    switch (header.biBitCount) {
    case 1:
        return MEDIASUBTYPE_RGB1;
    case 4:
        return MEDIASUBTYPE_RGB4;
    case 8:
        return MEDIASUBTYPE_RGB8;
    case 24:
        return MEDIASUBTYPE_RGB24;
    case 32:
        return MEDIASUBTYPE_RGB32;
    case 16: {
        if (header.biCompression == BI_RGB)
            return MEDIASUBTYPE_RGB555;
        DWORD masks[3];
        std::memcpy(masks, reinterpret_cast<const BYTE *>(&header) + sizeof header, sizeof masks);
        if (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F)
            return MEDIASUBTYPE_RGB555;
        if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F)
            return MEDIASUBTYPE_RGB565;
        return GUID_NULL;
    }
    default:
        return GUID_NULL;
    }
}

} // namespace filters
