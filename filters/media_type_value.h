// MediaTypeValue: an owned AM_MEDIA_TYPE with its comparisons, and the helpers that build audio
// types and read bitmap headers.
#pragma once

#include "platform/com/hresult.h"
#include "platform/graph/media_type.h"

namespace filters {

// Owns one AM_MEDIA_TYPE: its format block (task memory) and a reference on its pUnk. Moves
// hand the ownership on; copies are explicit (copyFrom) because they can run out of memory.
// Not thread-safe; the pin that holds one guards it with its filter's state lock.
class MediaTypeValue {
public:
    // The empty value: everything zero except fixed-size samples (true) and sample size 1.
    MediaTypeValue();
    ~MediaTypeValue();
    MediaTypeValue(const MediaTypeValue &) = delete;
    MediaTypeValue &operator=(const MediaTypeValue &) = delete;
    MediaTypeValue(MediaTypeValue &&other) noexcept;
    MediaTypeValue &operator=(MediaTypeValue &&other) noexcept;

    // Copy: every field; the format block is duplicated in task memory and pUnk gets a
    // reference. What this value owned before is freed first. E_OUTOFMEMORY leaves the fields
    // copied but no format block (size 0).
    HRESULT copyFrom(const AM_MEDIA_TYPE &src);

    // Free: releases the format block (size 0) and the pUnk; the other fields stay.
    void free();

    // Equality: same major type, subtype and format type, same format size and bytes.
    bool equals(const AM_MEDIA_TYPE &other) const;
    // The major type or the format type is GUID_NULL.
    bool isPartiallySpecified() const;
    // This value as a candidate against `pattern` (see matchesPartial below).
    bool matchesPartial(const AM_MEDIA_TYPE &pattern) const;

    // Set format buffer: keeps the block when the size is unchanged; otherwise allocates a new
    // one (contents undefined) and frees the old one. When that allocation fails the old block
    // stays if it is at least as large (the size becomes `size`), else it is freed. Returns the
    // block, or null when there is none of that size.
    BYTE *setFormatBuffer(ULONG size);

    // Hands the record over (format block and pUnk reference with it); this becomes empty.
    AM_MEDIA_TYPE release();

    const AM_MEDIA_TYPE &get() const { return mt_; }

    const GUID &majorType() const { return mt_.majortype; }
    const GUID &subtype() const { return mt_.subtype; }
    const GUID &formatType() const { return mt_.formattype; }
    bool fixedSizeSamples() const { return mt_.bFixedSizeSamples != 0; }
    bool temporalCompression() const { return mt_.bTemporalCompression != 0; }
    ULONG sampleSize() const { return mt_.lSampleSize; }
    ULONG formatSize() const { return mt_.cbFormat; }
    BYTE *format() const { return mt_.pbFormat; }

    void setMajorType(const GUID &g) { mt_.majortype = g; }
    void setSubtype(const GUID &g) { mt_.subtype = g; }
    void setFormatType(const GUID &g) { mt_.formattype = g; }
    void setFixedSizeSamples(bool on) { mt_.bFixedSizeSamples = on ? 1 : 0; }
    void setTemporalCompression(bool on) { mt_.bTemporalCompression = on ? 1 : 0; }
    void setSampleSize(ULONG bytes) { mt_.lSampleSize = bytes; }

private:
    static AM_MEDIA_TYPE emptyRecord();

    AM_MEDIA_TYPE mt_;
};

bool mediaTypesEqual(const AM_MEDIA_TYPE &a, const AM_MEDIA_TYPE &b);
bool isPartiallySpecified(const AM_MEDIA_TYPE &mt);

// Each of the pattern's major type, subtype and format type is GUID_NULL or equal to the
// candidate's; when the pattern's format type is set, format size and bytes must match too.
bool matchesPartial(const AM_MEDIA_TYPE &candidate, const AM_MEDIA_TYPE &pattern);

// Audio type from a wave format: MEDIATYPE_Audio, the subtype of the format tag (for
// WAVE_FORMAT_EXTENSIBLE the SubFormat carried in the extension), fixed-size samples of
// nBlockAlign bytes, no temporal compression, FORMAT_WaveFormatEx. With `setFormat` the block
// is a copy of the format: 18 bytes for PCM (cbSize written as 0), 18 + cbSize otherwise.
// E_POINTER for null arguments, E_OUTOFMEMORY.
HRESULT createAudioMediaType(const WAVEFORMATEX *format, MediaTypeValue *type, bool setFormat);

// ((width x bits + 31) / 8, rounded down to a multiple of 4) x |height|.
DWORD bitmapSize(const BITMAPINFOHEADER &header);

// The subtype a bitmap header describes: a four-character code for a compression other than
// BI_RGB and BI_BITFIELDS; else by depth: 1, 4, 8, 24, 32 give the RGB subtypes; 16 gives
// RGB555 (BI_RGB, or masks 0x7C00 0x03E0 0x001F) or RGB565 (masks 0xF800 0x07E0 0x001F);
// anything else GUID_NULL. With BI_BITFIELDS the three masks must follow the header in memory,
// as they do in VIDEOINFO.
GUID bitmapSubtype(const BITMAPINFOHEADER &header);

} // namespace filters
