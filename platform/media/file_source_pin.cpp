// The file source's pins: the part both share (type check, buffers, the streaming thread and
// its position) and the video pin, which turns the decoder's top-down pictures bottom-up.
#include <algorithm>
#include <cstring>

#include "platform/graph/graph_codes.h"
#include "platform/graph/layer_filter.h"
#include "platform/com/class_registry.h"
#include "platform/graph/media_type.h"
#include "platform/media/file_source.h"
#include "platform/media/file_source_pins.h"
#include "platform/media/frame_cursor.h"
#include "platform/media/media_result.h"

namespace platform {
namespace {

constexpr LONG kBufferCount = 3;

bool sameType(const AM_MEDIA_TYPE &a, const AM_MEDIA_TYPE &b)
{
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype || a.cbFormat != b.cbFormat)
        return false;
    return a.cbFormat == 0 || (a.pbFormat && b.pbFormat && std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

} // namespace

FileSourcePin::FileSourcePin(FileSourceFilter *filter, const char16_t *name, REFERENCE_TIME durationHns, LONG bufferBytes)
    : LayerOutputPin(filter, name), durationHns_(durationHns), bufferBytes_(bufferBytes)
{
}

FileSourcePin::~FileSourcePin()
{
    requestStop();
    thread_.join();
}

HRESULT FileSourcePin::queryPinInterface(REFIID iid, void **out)
{
    if (iid == IID_IMediaSeeking)
        return handOut(static_cast<IMediaSeeking *>(this), out);
    return LayerPin::queryPinInterface(iid, out);
}

HRESULT FileSourcePin::checkMediaType(const AM_MEDIA_TYPE &type)
{
    for (int position = 0;; ++position) {
        AM_MEDIA_TYPE own{};
        if (proposedType(position, &own) != S_OK) {
            FreeMediaType(own);
            return S_FALSE;
        }
        const bool same = sameType(own, type);
        FreeMediaType(own);
        if (same)
            return S_OK;
    }
}

HRESULT FileSourcePin::decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements)
{
    ALLOCATOR_PROPERTIES want = requirements;
    want.cBuffers = std::max(want.cBuffers, kBufferCount);
    want.cbBuffer = std::max(want.cbBuffer, bufferBytes_);
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer >= bufferBytes_ && actual.cBuffers > 0 ? S_OK : E_FAIL;
}

HRESULT FileSourcePin::startStreaming()
{
    thread_.join(); // the last run's thread has ended: Stop waited for it
    stop_.store(false, std::memory_order_release);
    position_.store(0, std::memory_order_release);
    downstreamFailed_ = false;
    const bool again = used_;
    used_ = true;
    return thread_.start([this, again] { return streamMain(again); }) ? S_OK : E_OUTOFMEMORY;
}

void FileSourcePin::finishStreaming()
{
    if (thread_.join(0))
        return;
    // Still inside a downstream Receive that waits (a paused renderer): a flush releases it and
    // makes it refuse what follows.
    const bool flush = isConnected();
    if (flush)
        deliverBeginFlush();
    thread_.join();
    if (flush)
        deliverEndFlush();
}

unsigned FileSourcePin::streamMain(bool again)
{
    HRESULT hr = prepare(again);
    while (hr == S_OK && !stopRequested())
        hr = deliverNext();
    if (stopRequested())
        return 0;
    if (hr == S_FALSE)
        deliverEndOfStream();
    else if (FAILED(hr) && !downstreamFailed_)
        filter()->notifyEvent(EC_ERRORABORT, hr, 0);
    return 0;
}

HRESULT FileSourcePin::buffer(ComPtr<IMediaSample> &sample)
{
    return getDeliveryBuffer(sample.put());
}

HRESULT FileSourcePin::send(IMediaSample *sample, REFERENCE_TIME endHns)
{
    const HRESULT hr = deliver(sample);
    if (FAILED(hr)) {
        downstreamFailed_ = true;
        return hr;
    }
    position_.store(endHns, std::memory_order_release);
    return hr == S_OK ? S_OK : S_FALSE;
}

// Video.

FileSourceVideoPin::FileSourceVideoPin(FileSourceFilter *filter, std::unique_ptr<FrameCursor> cursor)
    : FileSourcePin(filter, u"Video", cursor->frameCount() * cursor->timePerFrameHns(),
                    static_cast<LONG>(cursor->width()) * cursor->height() * 4),
      cursor_(std::move(cursor))
{
}

FileSourceVideoPin::~FileSourceVideoPin() = default;

HRESULT FileSourceVideoPin::proposedType(int position, AM_MEDIA_TYPE *type)
{
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    auto *vih = static_cast<VIDEOINFOHEADER *>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!vih)
        return E_OUTOFMEMORY;
    std::memset(vih, 0, sizeof(*vih));
    const LONG width = cursor_->width();
    const LONG height = cursor_->height();
    const DWORD frameBytes = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    const int64_t perFrame = cursor_->timePerFrameHns();
    vih->rcSource = {0, 0, width, height};
    vih->rcTarget = vih->rcSource;
    vih->AvgTimePerFrame = perFrame;
    vih->dwBitRate = static_cast<DWORD>(std::min<int64_t>(int64_t{frameBytes} * 8 * 10000000 / std::max<int64_t>(perFrame, 1),
                                                          0xFFFFFFFF));
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height; // bottom-up
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 32;
    vih->bmiHeader.biCompression = BI_RGB;
    vih->bmiHeader.biSizeImage = frameBytes;
    *type = AM_MEDIA_TYPE{};
    type->majortype = MEDIATYPE_Video;
    type->subtype = MEDIASUBTYPE_RGB32;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = frameBytes;
    type->formattype = FORMAT_VideoInfo;
    type->cbFormat = sizeof(VIDEOINFOHEADER);
    type->pbFormat = reinterpret_cast<BYTE *>(vih);
    return S_OK;
}

HRESULT FileSourceVideoPin::prepare(bool again)
{
    nextFrame_ = 0;
    return again ? cursor_->seekToFrame(0) : S_OK;
}

HRESULT FileSourceVideoPin::deliverNext()
{
    HRESULT hr = cursor_->decodeNext();
    if (hr == MS_S_ENDOFSTREAM)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    ComPtr<IMediaSample> sample;
    hr = buffer(sample);
    if (FAILED(hr))
        return hr;
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_POINTER;
    const int width = cursor_->width();
    const int height = cursor_->height();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const LONG frameBytes = static_cast<LONG>(rowBytes) * height;
    if (sample->GetSize() < frameBytes)
        return VFW_E_BUFFER_OVERFLOW;
    const RgbSurface &surface = cursor_->surface();
    for (int y = 0; y < height; ++y)
        std::memcpy(data + rowBytes * static_cast<std::size_t>(height - 1 - y),
                    surface.bits() + static_cast<std::size_t>(surface.pitchBytes()) * static_cast<std::size_t>(y), rowBytes);
    sample->SetActualDataLength(frameBytes);
    const int64_t perFrame = cursor_->timePerFrameHns();
    REFERENCE_TIME start = nextFrame_ * perFrame;
    REFERENCE_TIME end = start + perFrame;
    sample->SetTime(&start, &end);
    LONGLONG first = nextFrame_, last = nextFrame_ + 1;
    sample->SetMediaTime(&first, &last);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(nextFrame_ == 0 ? TRUE : FALSE);
    ++nextFrame_;
    return send(sample.get(), end);
}

} // namespace platform
