// The compressor configuration interfaces: IAMStreamConfig (the output format, whose bit rate a
// caller may change) and IAMVideoCompression (the key-frame rate), with their published
// identifiers and method order.
#pragma once

#include "platform/com/unknown.h"
#include "platform/graph/media_type.h"

inline constexpr IID IID_IAMStreamConfig = {
    0xC6E13340, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr IID IID_IAMVideoCompression = {
    0xC6E13343, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};

// The output format of a compressor. GetFormat hands out a record in task memory (the caller
// frees it with DeleteMediaType). SetFormat takes a type of the pin's own kind; what it may
// change is the bit rate (VIDEOINFOHEADER::dwBitRate, or WAVEFORMATEX::nAvgBytesPerSec * 8),
// and only while the filter is stopped.
struct IAMStreamConfig : IUnknown {
    virtual HRESULT SetFormat(AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT GetFormat(AM_MEDIA_TYPE **type) = 0;
    virtual HRESULT GetNumberOfCapabilities(int *count, int *size) = 0;
    virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *caps) = 0;

protected:
    ~IAMStreamConfig() = default;
};

// Capability bits GetInfo reports.
inline constexpr long CompressionCaps_CanQuality = 0x01;
inline constexpr long CompressionCaps_CanCrunch = 0x02;
inline constexpr long CompressionCaps_CanKeyFrame = 0x04;
inline constexpr long CompressionCaps_CanBFrame = 0x08;
inline constexpr long CompressionCaps_CanWindow = 0x10;

// Video compression properties. A key-frame rate of 0 asks for the encoder's own default
// distance; a negative one (as a setting) restores that default.
struct IAMVideoCompression : IUnknown {
    virtual HRESULT put_KeyFrameRate(long keyFrameRate) = 0;
    virtual HRESULT get_KeyFrameRate(long *keyFrameRate) = 0;
    virtual HRESULT put_PFramesPerKeyFrame(long pFramesPerKeyFrame) = 0;
    virtual HRESULT get_PFramesPerKeyFrame(long *pFramesPerKeyFrame) = 0;
    virtual HRESULT put_Quality(double quality) = 0;
    virtual HRESULT get_Quality(double *quality) = 0;
    virtual HRESULT put_WindowSize(unsigned long long windowSize) = 0;
    virtual HRESULT get_WindowSize(unsigned long long *windowSize) = 0;
    virtual HRESULT GetInfo(LPWSTR version, int *versionBytes, LPWSTR description, int *descriptionBytes,
                            long *defaultKeyFrameRate, long *defaultPFramesPerKey, double *defaultQuality,
                            long *capabilities) = 0;
    virtual HRESULT OverrideKeyFrame(long frameNumber) = 0;
    virtual HRESULT OverrideFrameSize(long frameNumber, long size) = 0;

protected:
    ~IAMVideoCompression() = default;
};
