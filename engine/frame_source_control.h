// The frame source's control interface, its identifiers and the callback that paints its frames.
// The engine drives the frame source through this interface alone; render/'s FrameSourceFilter
// implements it.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_FrameSource = {
    0xD0B8BE60, 0xC3CC, 0x11D4, {0xB6, 0x1F, 0x00, 0xA0, 0xCC, 0x67, 0xF1, 0xD1}};
inline constexpr IID IID_IFrameSourceControl = {
    0xD0B8BE61, 0xC3CC, 0x11D4, {0xB6, 0x1F, 0x00, 0xA0, 0xCC, 0x67, 0xF1, 0xD1}};

// Paints one frame into a sample: `buffer` holds `height` rows of `stride` (= width x 4) bytes,
// bottom row first, each pixel blue, green, red and an unused byte; it arrives zeroed. Runs on
// the frame source's streaming thread and may block it (that is how the consumer paces the
// producer). The result is ignored.
using FrameCallback = std::int32_t (*)(std::int32_t width, std::int32_t height, std::int32_t stride,
                                       std::uint8_t *buffer);

// Reached by querying a FrameSourceFilter for IID_IFrameSourceControl; its IUnknown methods are
// the filter's owner's. Every method returns S_OK and takes no lock: configure the filter while
// its graph is stopped. A value given while the stream runs is safe (each field is atomic) but
// the size and duration only take effect for the next stream; a new callback is used from the
// next sample on.
struct IFrameSourceControl : IUnknown {
    // Null makes the filter deliver uniform frames of changing grey instead.
    virtual HRESULT SetFrameCallback(FrameCallback callback) = 0;
    // The picture size the pin offers and accepts, and the size the callback is told.
    virtual HRESULT SetFrameSize(std::int32_t width, std::int32_t height) = 0;
    // The duration of every sample of the next stream (taken when the stream starts).
    virtual HRESULT SetFrameDuration(std::int32_t durationHns) = 0;

protected:
    ~IFrameSourceControl() = default;
};
