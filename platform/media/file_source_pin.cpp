// The file source's pins: the part both share (type check, buffers, the streaming thread and
// its position) and the video pin, which hands on the decoder's YUV pictures or turns its RGB
// ones bottom-up.
#include <algorithm>
#include <cstring>

#include "platform/com/class_registry.h"
#include "platform/ffmpeg/frame_cursor.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/ffmpeg/video_decoder.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/media_type.h"
#include "platform/kernel/machine_threads.h"
#include "platform/media/file_source.h"
#include "platform/media/file_source_pins.h"
#include "platform/media/file_source_yuv_reader.h"

namespace platform {
namespace {

constexpr LONG kBufferCount = 3;

bool sameType(const AM_MEDIA_TYPE &a, const AM_MEDIA_TYPE &b)
{
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype ||
        a.cbFormat != b.cbFormat)
        return false;
    return a.cbFormat == 0 ||
           (a.pbFormat && b.pbFormat && std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

} // namespace

FileSourcePin::FileSourcePin(FileSourceFilter *filter, const char16_t *name, REFERENCE_TIME durationHns,
                             LONG bufferBytes)
    : LayerOutputPin(filter, name), durationHns_(durationHns), bufferBytes_(bufferBytes)
{}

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

HRESULT FileSourcePin::buffer(ComPtr<IMediaSample> &sample) { return getDeliveryBuffer(sample.put()); }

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

namespace {

constexpr DWORD kI420 = 0x30323449; // 'I', '4', '2', '0'
constexpr DWORD kIyuv = 0x56555949; // 'I', 'Y', 'U', 'V'

} // namespace

FileSourceVideoPin::FileSourceVideoPin(FileSourceFilter *filter, std::unique_ptr<FrameCursor> cursor,
                                       std::string utf8Path)
    : FileSourcePin(filter, u"Video", cursor->frameCount() * cursor->timePerFrameHns(),
                    static_cast<LONG>(cursor->width()) * cursor->height() * 4),
      cursor_(std::move(cursor)), path_(std::move(utf8Path))
{
    // A constant-rate output can only keep a variable rate's timing by placing each frame at its
    // own time. Slots at the nominal rate keep every frame of the densest stretch (the mean
    // would drop some), unless the nominal rate is below the mean, which would drop more.
    placed_ = cursor_->variableRate() && cursor_->firstTimestamp() != AV_NOPTS_VALUE;
    slotHns_ = placed_ ? std::min(cursor_->nominalTimePerFrameHns(), cursor_->timePerFrameHns())
                       : cursor_->timePerFrameHns();
}

FileSourceVideoPin::~FileSourceVideoPin() = default;

bool FileSourceVideoPin::offersYuv() const { return cursor_->width() % 2 == 0 && cursor_->height() % 2 == 0; }

HRESULT FileSourceVideoPin::proposedType(int position, AM_MEDIA_TYPE *type)
{
    if (offersYuv()) {
        if (position == 0)
            return yuvType(kI420, type);
        --position;
    }
    return position == 0 ? rgbType(type) : VFW_S_NO_MORE_ITEMS;
}

HRESULT FileSourceVideoPin::checkMediaType(const AM_MEDIA_TYPE &type)
{
    if (offersYuv() && type.subtype == fourccSubtype(kIyuv)) {
        // The same pictures under the other code: compared with the proposal made for it.
        AM_MEDIA_TYPE own{};
        HRESULT hr = yuvType(kIyuv, &own);
        if (SUCCEEDED(hr)) {
            const VIDEOINFOHEADER *theirs = videoInfo(type);
            hr = type.majortype == own.majortype && type.formattype == own.formattype && theirs &&
                         type.cbFormat == own.cbFormat && std::memcmp(theirs, own.pbFormat, own.cbFormat) == 0
                     ? S_OK
                     : S_FALSE;
        }
        FreeMediaType(own);
        return hr;
    }
    return FileSourcePin::checkMediaType(type);
}

namespace {

// A FORMAT_VideoInfo type for width x height pictures of `frameBytes`, without its picture
// format (subtype, bit count, compression).
HRESULT videoType(LONG width, LONG height, DWORD frameBytes, int64_t perFrame, AM_MEDIA_TYPE *type,
                  VIDEOINFOHEADER **format)
{
    auto *vih = static_cast<VIDEOINFOHEADER *>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!vih)
        return E_OUTOFMEMORY;
    std::memset(vih, 0, sizeof(*vih));
    vih->rcSource = {0, 0, width, height};
    vih->rcTarget = vih->rcSource;
    vih->AvgTimePerFrame = perFrame;
    vih->dwBitRate = static_cast<DWORD>(
        std::min<int64_t>(int64_t{frameBytes} * 8 * 10000000 / std::max<int64_t>(perFrame, 1), 0xFFFFFFFF));
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biSizeImage = frameBytes;
    *type = AM_MEDIA_TYPE{};
    type->majortype = MEDIATYPE_Video;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = frameBytes;
    type->formattype = FORMAT_VideoInfo;
    type->cbFormat = sizeof(VIDEOINFOHEADER);
    type->pbFormat = reinterpret_cast<BYTE *>(vih);
    *format = vih;
    return S_OK;
}

} // namespace

HRESULT FileSourceVideoPin::yuvType(DWORD code, AM_MEDIA_TYPE *type) const
{
    const LONG width = cursor_->width();
    const LONG height = cursor_->height();
    VIDEOINFOHEADER *vih = nullptr;
    const HRESULT hr = videoType(
        width, height, static_cast<DWORD>(width) * static_cast<DWORD>(height) * 3 / 2, slotHns_, type, &vih);
    if (FAILED(hr))
        return hr;
    vih->bmiHeader.biBitCount = 12;
    vih->bmiHeader.biCompression = code; // top row first, whatever the height's sign
    type->subtype = fourccSubtype(code);
    return S_OK;
}

HRESULT FileSourceVideoPin::rgbType(AM_MEDIA_TYPE *type) const
{
    const LONG width = cursor_->width();
    const LONG height = cursor_->height();
    VIDEOINFOHEADER *vih = nullptr;
    const HRESULT hr = videoType(width, height, static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4,
                                 slotHns_, type, &vih);
    if (FAILED(hr))
        return hr;
    vih->bmiHeader.biBitCount = 32; // bottom-up: the height is positive
    vih->bmiHeader.biCompression = BI_RGB;
    type->subtype = MEDIASUBTYPE_RGB32;
    return S_OK;
}

HRESULT FileSourceVideoPin::prepare(bool again)
{
    nextFrame_ = 0;
    if (placed_) {
        // Room for twice the film's expected length: enough for any honest stream, and a bound
        // for a damaged time stamp that would otherwise repeat a frame for hours.
        const int64_t expectedSlots = (durationHns() + slotHns_ - 1) / slotHns_;
        slots_ = ConstantRateSlots(cursor_->timeBase(), cursor_->firstTimestamp(), slotHns_,
                                   2 * expectedSlots + 2);
        lastPicture_.clear();
    }
    const GUID &subtype = connectionType().subtype;
    yuvOut_ = subtype == fourccSubtype(kI420) || subtype == fourccSubtype(kIyuv);
    if (!yuvOut_)
        return again ? cursor_->seekToFrame(0) : S_OK;
    if (!yuv_)
        yuv_ = std::make_unique<FileYuvReader>();
    // No more frame threads than pictures the reader keeps ready: the encoder after it runs its
    // slices on every processor, and further frame threads only decode pictures nobody waits for
    // yet, on the processors those slices wait for.
    const int threads = std::min(threadsForThisMachine(kMaxDecoderThreads), FileYuvReader::kPicturesAhead);
    return yuv_->start(path_, cursor_->width(), cursor_->height(), threads);
}

// The cursor's decoded picture, turned bottom-up.
HRESULT FileSourceVideoPin::fillRgb(IMediaSample *sample)
{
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
                    surface.bits() +
                        static_cast<std::size_t>(surface.pitchBytes()) * static_cast<std::size_t>(y),
                    rowBytes);
    sample->SetActualDataLength(frameBytes);
    return S_OK;
}

HRESULT FileSourceVideoPin::fillYuv(IMediaSample *sample, FrameTime *time)
{
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_POINTER;
    const LONG frameBytes = static_cast<LONG>(yuv_->pictureBytes());
    if (sample->GetSize() < frameBytes)
        return VFW_E_BUFFER_OVERFLOW;
    const HRESULT hr = yuv_->next(data, time);
    if (hr == MS_S_ENDOFSTREAM)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    sample->SetActualDataLength(frameBytes);
    return S_OK;
}

HRESULT FileSourceVideoPin::decodeInto(ComPtr<IMediaSample> &sample, FrameTime *time)
{
    // The RGB picture is decoded before a buffer is asked for, the YUV one straight into it.
    if (yuvOut_) {
        const HRESULT hr = buffer(sample);
        return SUCCEEDED(hr) ? fillYuv(sample.get(), time) : hr;
    }
    HRESULT hr = cursor_->decodeNext();
    if (hr == MS_S_ENDOFSTREAM)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    *time = cursor_->currentTime();
    hr = buffer(sample);
    return SUCCEEDED(hr) ? fillRgb(sample.get()) : hr;
}

HRESULT FileSourceVideoPin::sendInSlot(IMediaSample *sample, int64_t slot)
{
    REFERENCE_TIME start = slot * slotHns_;
    REFERENCE_TIME end = start + slotHns_;
    sample->SetTime(&start, &end);
    LONGLONG first = slot, last = slot + 1;
    sample->SetMediaTime(&first, &last);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(slot == 0 ? TRUE : FALSE);
    return send(sample, end);
}

HRESULT FileSourceVideoPin::deliverNext()
{
    if (placed_)
        return deliverPlaced();
    ComPtr<IMediaSample> sample;
    FrameTime time;
    const HRESULT hr = decodeInto(sample, &time);
    if (hr != S_OK)
        return hr;
    return sendInSlot(sample.get(), nextFrame_++);
}

HRESULT FileSourceVideoPin::deliverPlaced()
{
    ComPtr<IMediaSample> sample;
    FrameTime time;
    HRESULT hr = decodeInto(sample, &time);
    if (hr == S_FALSE) {
        // The last frame lasts its own duration, so the picture ends where the stream does.
        hr = sendRepeats(slots_.nextSlot(), slots_.repeatsToEnd());
        return FAILED(hr) ? hr : S_FALSE;
    }
    if (hr != S_OK)
        return hr;
    const ConstantRateSlots::Placement placement = slots_.place(time);
    if (!placement.keep)
        return S_OK;
    const int64_t slot = slots_.nextSlot() - 1;
    // The frame before fills the empty slots up to this one's, while this one waits in its buffer.
    hr = sendRepeats(slot - placement.repeats, placement.repeats);
    if (hr != S_OK)
        return hr;
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_POINTER;
    lastPicture_.assign(data, data + sample->GetActualDataLength());
    return sendInSlot(sample.get(), slot);
}

HRESULT FileSourceVideoPin::sendRepeats(int64_t firstSlot, int64_t count)
{
    for (int64_t i = 0; i < count && !lastPicture_.empty(); ++i) {
        if (stopRequested())
            return S_FALSE;
        ComPtr<IMediaSample> copy;
        HRESULT hr = buffer(copy);
        if (FAILED(hr))
            return hr;
        BYTE *data = nullptr;
        if (FAILED(copy->GetPointer(&data)) || !data)
            return E_POINTER;
        const auto bytes = static_cast<LONG>(lastPicture_.size());
        if (copy->GetSize() < bytes)
            return VFW_E_BUFFER_OVERFLOW;
        std::memcpy(data, lastPicture_.data(), lastPicture_.size());
        copy->SetActualDataLength(bytes);
        hr = sendInSlot(copy.get(), firstSlot + i);
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

} // namespace platform
