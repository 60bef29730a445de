// The frame source's pin: its one picture type, its buffer, and the time stamps of its samples.
#include "render/frame_source_pin.h"

#include <cstring>

#include "filters/media_type_value.h"
#include "platform/graph/graph_codes.h"
#include "render/frame_source_filter.h"

namespace {

// The format block is read as a VIDEOINFOHEADER; a shorter block cannot describe a picture.
const VIDEOINFOHEADER *videoHeader(const AM_MEDIA_TYPE &type)
{
    if (!type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER *>(type.pbFormat);
}

} // namespace

FrameSourcePin::FrameSourcePin(HRESULT *result, FrameSourceFilter *filter)
    : PushPinBase("Frame source pin", result, filter, u"Frames")
{}

FrameSourcePin::~FrameSourcePin()
{
    // A stream start still running on another thread must be out of the lock before it goes.
    std::lock_guard lock(sharedLock);
}

void FrameSourcePin::setFrameSize(std::int32_t width, std::int32_t height)
{
    imageWidth.store(width, std::memory_order_relaxed);
    imageHeight.store(height, std::memory_order_relaxed);
}

HRESULT FrameSourcePin::proposedType(int position, filters::MediaTypeValue *type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!type)
        return E_POINTER;

    // The full VIDEOINFO size, colour table included, as downstream filters expect of a
    // proposal even though a 32-bit picture has no palette.
    BYTE *block = type->setFormatBuffer(sizeof(VIDEOINFO));
    if (!block)
        return E_OUTOFMEMORY;
    std::memset(block, 0, sizeof(VIDEOINFO));
    auto *info = reinterpret_cast<VIDEOINFO *>(block);
    BITMAPINFOHEADER &header = info->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = imageWidth.load(std::memory_order_relaxed);
    header.biHeight = imageHeight.load(std::memory_order_relaxed); // positive: bottom-up
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = filters::bitmapSize(header);
    header.biClrImportant = 0;

    type->setMajorType(MEDIATYPE_Video);
    type->setFormatType(FORMAT_VideoInfo);
    type->setTemporalCompression(false);
    type->setSubtype(filters::bitmapSubtype(header));
    type->setFixedSizeSamples(true);
    type->setSampleSize(header.biSizeImage);
    return S_OK;
}

HRESULT FrameSourcePin::acceptsType(const AM_MEDIA_TYPE &type)
{
    if (type.majortype != MEDIATYPE_Video || !type.bFixedSizeSamples || type.subtype != MEDIASUBTYPE_RGB32)
        return E_INVALIDARG;
    const VIDEOINFOHEADER *info = videoHeader(type);
    if (!info)
        return E_INVALIDARG;
    // Only the picture size has to match: the callback paints imageWidth x imageHeight.
    if (info->bmiHeader.biWidth != imageWidth.load(std::memory_order_relaxed) ||
        info->bmiHeader.biHeight != imageHeight.load(std::memory_order_relaxed))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT FrameSourcePin::sizeBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *requested)
{
    if (!allocator || !requested)
        return E_POINTER;
    const VIDEOINFOHEADER *info = videoHeader(connectionType());
    if (!info)
        return E_UNEXPECTED; // sizeBuffers comes after adoptType, which stored an accepted type

    // One buffer: the streaming thread paints the next frame only once downstream has let go of
    // the previous one, so the producer never runs ahead of the consumer.
    requested->cBuffers = 1;
    requested->cbBuffer = static_cast<LONG>(info->bmiHeader.biSizeImage);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(requested, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < requested->cbBuffer ? E_FAIL : S_OK;
}

HRESULT FrameSourcePin::onThreadStart()
{
    std::lock_guard lock(sharedLock);
    nextSampleTime = 0;
    activeDuration = pendingDuration.load(std::memory_order_relaxed);
    return S_OK;
}

HRESULT FrameSourcePin::fillSample(IMediaSample *sample)
{
    BYTE *buffer = nullptr;
    sample->GetPointer(&buffer);
    const LONG size = sample->GetSize();
    if (!buffer || size < 0)
        return E_UNEXPECTED;
    std::memset(buffer, 0, static_cast<std::size_t>(size));

    if (const FrameCallback callback = frameCallback.load(std::memory_order_acquire)) {
        const std::int32_t width = imageWidth.load(std::memory_order_relaxed);
        const std::int32_t height = imageHeight.load(std::memory_order_relaxed);
        const std::int64_t frameBytes = std::int64_t{width} * 4 * height;
        // The callback writes height rows of width x 4 bytes; a sample negotiated for another
        // size would be overrun.
        if (width < 0 || height < 0 || frameBytes > size)
            return VFW_E_BUFFER_OVERFLOW;
        callback(width, height, width * 4, buffer);
    } else {
        // Unconfigured: a uniform grey whose brightness changes from frame to frame. A
        // generator of our own (the classic C library constants), because the C library's one
        // is shared with every other thread of the process.
        greyState = greyState * 1103515245u + 12345u;
        std::memset(buffer, static_cast<int>((greyState >> 16) & 0xFF), static_cast<std::size_t>(size));
    }

    REFERENCE_TIME start = nextSampleTime;
    nextSampleTime += activeDuration; // a 32-bit count of 100-ns units, widened
    REFERENCE_TIME stop = nextSampleTime;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE); // every frame is a key frame
    return S_OK;
}

HRESULT FrameSourcePin::Notify(IBaseFilter * /*self*/, Quality /*q*/) { return S_OK; }
