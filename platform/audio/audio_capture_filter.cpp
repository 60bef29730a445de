// The audio capture filter: its capture pin and type, the state changes that open, hold and
// close the recording, and the streaming thread that dates and delivers the chunks.
#include "platform/audio/audio_capture_filter.h"

#include <QAudioDevice>
#include <QAudioFormat>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/audio/audio_capture_input.h"
#include "platform/com/class_registry.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/layer_pin.h"

namespace platform {
namespace {

// Turns the chunks that AudioInput queues on its sound thread into dated media samples and pushes
// them downstream. Pause from Stopped opens the input and starts a thread that alternates
// takeChunk and deliverChunk; Run lets sound in; Stop ends the recording, closes the input and
// joins the thread. The format is settled at construction, and the pin, the input and the time
// arithmetic all work from it. State changes hold lifeLock_ even while joining, which cannot
// deadlock because the streaming thread does not take that lock.
constexpr DWORD kFallbackRate = 44100;
constexpr WORD kFallbackChannels = 2;
constexpr WORD kMaxChannels = 8;
constexpr LONG kBufferCount = 4;
constexpr REFERENCE_TIME kHnsPerSecond = 10'000'000;

// Rate and channel count are judged separately, so one can fall back while the other is kept:
// 48000 Hz with 10 channels becomes 48000 Hz stereo, 4 bytes a frame, 192000 bytes a second. The
// rate is above 0 in every case, which the divisions by it rely on.
WAVEFORMATEX captureFormat(const QAudioDevice &device)
{
    const QAudioFormat preferred = device.preferredFormat();
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nSamplesPerSec =
        preferred.sampleRate() > 0 ? static_cast<DWORD>(preferred.sampleRate()) : kFallbackRate;
    const int channels = preferred.channelCount();
    wfx.nChannels =
        channels >= 1 && channels <= kMaxChannels ? static_cast<WORD>(channels) : kFallbackChannels;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = static_cast<WORD>(wfx.nChannels * 2);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    wfx.cbSize = 0;
    return wfx;
}

// Int16 matches the 16 bits of captureFormat, so deliverChunk can copy the recorded bytes without
// converting them.
QAudioFormat qtFormat(const WAVEFORMATEX &wfx)
{
    QAudioFormat f;
    f.setSampleRate(static_cast<int>(wfx.nSamplesPerSec));
    f.setChannelCount(wfx.nChannels);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

// The result points into the type's own format block and lives no longer than it. The size is
// tested before the cast, so a short block gives null instead of a read past its end.
const WAVEFORMATEX *waveFormat(const AM_MEDIA_TYPE &type)
{
    if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX *>(type.pbFormat);
}

HRESULT categoryProperty(REFGUID set, DWORD id)
{
    if (set != AMPROPSETID_Pin)
        return E_PROP_SET_UNSUPPORTED;
    return id == AMPROPERTY_PIN_CATEGORY ? S_OK : E_PROP_ID_UNSUPPORTED;
}

// Multiplies before dividing so that fractions of a second survive, then truncates to 100 ns: 4410
// frames at 44100 Hz give 1,000,000, a single frame gives 226.
REFERENCE_TIME framesToHns(long long frames, DWORD rate)
{
    return frames * kHnsPerSecond / static_cast<long long>(rate);
}

} // namespace

class AudioCaptureFilter::CapturePin final : public LayerOutputPin, public IKsPropertySet {
public:
    explicit CapturePin(AudioCaptureFilter *filter) : LayerOutputPin(filter, u"Capture"), filter_(filter) {}

    // Both bases declare the IUnknown methods; sending them all to LayerPin gives the pin one
    // identity and one reference count.
    HRESULT QueryInterface(REFIID iid, void **out) override { return LayerPin::QueryInterface(iid, out); }
    ULONG AddRef() override { return LayerPin::AddRef(); }
    ULONG Release() override { return LayerPin::Release(); }

    // IKsPropertySet: the pin category, read-only.
    HRESULT Set(REFGUID set, DWORD id, void *, DWORD, void *, DWORD) override
    {
        const HRESULT known = categoryProperty(set, id);
        return FAILED(known) ? known : E_NOTIMPL;
    }
    HRESULT Get(REFGUID set, DWORD id, void *, DWORD, void *value, DWORD valueBytes, DWORD *returned) override
    {
        const HRESULT known = categoryProperty(set, id);
        if (FAILED(known))
            return known;
        // Written before `value` is looked at, so a caller with a null or too small buffer still
        // learns the size needed.
        if (returned)
            *returned = sizeof(GUID);
        if (!value)
            return returned ? S_OK : E_POINTER;
        if (valueBytes < sizeof(GUID))
            return E_UNEXPECTED;
        std::memcpy(value, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
        return S_OK;
    }
    HRESULT QuerySupported(REFGUID set, DWORD id, DWORD *support) override
    {
        if (!support)
            return E_POINTER;
        const HRESULT known = categoryProperty(set, id);
        // For an unknown set or property `*support` keeps what the caller had in it.
        if (SUCCEEDED(known))
            *support = KSPROPERTY_SUPPORT_GET;
        return known;
    }

    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override
    {
        const WAVEFORMATEX *wfx = waveFormat(type);
        const WAVEFORMATEX &own = filter_->format_;
        if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM || !wfx)
            return S_FALSE;
        // nAvgBytesPerSec and cbSize are left out of the comparison, so a type that differs there
        // alone is still accepted.
        const bool same = wfx->wFormatTag == own.wFormatTag && wfx->nChannels == own.nChannels &&
                          wfx->nSamplesPerSec == own.nSamplesPerSec &&
                          wfx->wBitsPerSample == own.wBitsPerSample && wfx->nBlockAlign == own.nBlockAlign;
        return same ? S_OK : S_FALSE;
    }

    HRESULT proposedType(int position, AM_MEDIA_TYPE *type) override
    {
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        // Allocated before `*type` is touched, so running out of memory leaves the caller's type
        // as it was. On success the block goes to the caller with the type, to be freed with
        // CoTaskMemFree.
        auto *block = static_cast<BYTE *>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
        if (!block)
            return E_OUTOFMEMORY;
        std::memcpy(block, &filter_->format_, sizeof(WAVEFORMATEX));
        *type = AM_MEDIA_TYPE{};
        type->majortype = MEDIATYPE_Audio;
        type->subtype = MEDIASUBTYPE_PCM;
        type->bFixedSizeSamples = TRUE;
        type->bTemporalCompression = FALSE;
        type->lSampleSize = filter_->format_.nBlockAlign;
        type->formattype = FORMAT_WaveFormatEx;
        type->cbFormat = sizeof(WAVEFORMATEX);
        type->pbFormat = block;
        return S_OK;
    }

    HRESULT decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements) override
    {
        // One whole chunk must fit a buffer: at 48000 Hz stereo 4800 frames of 4 bytes, 19200
        // bytes. Downstream can raise this size and the buffer count but not lower them.
        const LONG chunkBytes = static_cast<LONG>(filter_->chunkFrames_) * filter_->format_.nBlockAlign;
        ALLOCATOR_PROPERTIES want{
            std::max(requirements.cBuffers, kBufferCount), std::max(requirements.cbBuffer, chunkBytes),
            std::max<LONG>(requirements.cbAlign, 1), std::max<LONG>(requirements.cbPrefix, 0)};
        ALLOCATOR_PROPERTIES got{};
        const HRESULT hr = allocator->SetProperties(&want, &got);
        if (FAILED(hr))
            return hr;
        // An allocator may grant less than asked. Fewer buffers are tolerated down to one, but a
        // buffer below a chunk would make deliverChunk cut sound off.
        return got.cbBuffer >= chunkBytes && got.cBuffers >= 1 ? S_OK : E_FAIL;
    }

protected:
    HRESULT queryPinInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IKsPropertySet)
            return handOut(static_cast<IKsPropertySet *>(this), out);
        return LayerOutputPin::queryPinInterface(iid, out);
    }

private:
    AudioCaptureFilter *const filter_;
};

ComPtr<AudioCaptureFilter> AudioCaptureFilter::create(const QAudioDevice &device)
{
    ComPtr<AudioCaptureFilter> f;
    f.attach(new (std::nothrow) AudioCaptureFilter(device));
    return f;
}

HRESULT createAudioCaptureFilter(const QAudioDevice &device, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<AudioCaptureFilter> f = AudioCaptureFilter::create(device);
    if (!f)
        return E_OUTOFMEMORY;
    // The local reference goes on return, so the caller holds the one QueryInterface added; if the
    // interface is refused, the new filter is destroyed here.
    return f->QueryInterface(iid, out);
}

// The members build on each other in declaration order: the format gives the chunk length (44100
// Hz gives 4410 frames, and never less than 1), and both go into the input.
AudioCaptureFilter::AudioCaptureFilter(const QAudioDevice &device)
    : LayerFilter(CLSID_AudioRecord), format_(captureFormat(device)),
      chunkFrames_(static_cast<int>(std::max<DWORD>(format_.nSamplesPerSec / 10, 1))),
      pin_(new CapturePin(this)),
      input_(std::make_unique<AudioInput>(device, qtFormat(format_), chunkFrames_, [this] {
          // Runs on the sound thread. The cast to IBaseFilter comes first because the integer must
          // carry that interface's address, which can differ from the object's own.
          notifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this)), 0);
      }))
{
    addPin(pin_);
}

AudioCaptureFilter::~AudioCaptureFilter()
{
    // A filter released without being stopped must not leave its streaming thread waiting for
    // a Run that will never come.
    Stop();
}

IPin *AudioCaptureFilter::capturePin() const { return pin_; }

HRESULT AudioCaptureFilter::Timing::SetLeadIn(REFERENCE_TIME durationHns)
{
    // Read when Pause next leaves Stopped; a recording already open keeps its lead-in.
    filter_.leadInHns_.store(std::max<REFERENCE_TIME>(durationHns, 0));
    return S_OK;
}

HRESULT AudioCaptureFilter::Timing::SetEndLength(REFERENCE_TIME lengthHns)
{
    // A negative length means no set end. The next Stop uses the value up, whatever state it finds
    // the filter in.
    filter_.endLengthHns_.store(lengthHns);
    return S_OK;
}

HRESULT AudioCaptureFilter::queryFilterInterface(REFIID iid, void **out)
{
    // The timing object counts references on the filter, so a caller holding just this interface
    // keeps the filter alive.
    if (iid == IID_IAudioCaptureTiming)
        return handOut(static_cast<IAudioCaptureTiming *>(&timing_), out);
    return LayerFilter::queryFilterInterface(iid, out);
}

HRESULT AudioCaptureFilter::Stop()
{
    std::lock_guard life(lifeLock_);
    // Every frame recorded up to this moment goes downstream before the filter stops: the
    // streaming thread delivers the last chunks and ends. A sound thread that does not answer
    // leaves the stop below to cut the recording short.
    const REFERENCE_TIME endLength = endLengthHns_.exchange(-1);
    // Counted from frame 0, lead-in included: 25,000,000 at 44100 Hz is 110250 frames. With -1 the
    // input ends at the running time it has reached.
    const long long endFrames =
        endLength >= 0 ? endLength * static_cast<long long>(format_.nSamplesPerSec) / kHnsPerSecond : -1;
    // This join must precede the base Stop: closing the input clears its queue, and chunks not yet
    // taken would be lost.
    if (state() == State_Running && streaming_.joinable() && SUCCEEDED(input_->finish(endFrames)))
        endStreaming();
    const HRESULT hr = LayerFilter::Stop();
    // Covers the paused filter and the finish that timed out; after a successful finish there is
    // nothing left to join.
    endStreaming();
    return hr;
}

HRESULT AudioCaptureFilter::Pause()
{
    std::lock_guard life(lifeLock_);
    const HRESULT hr = LayerFilter::Pause();
    // A failed pause has stopped the filter again, which told the streaming thread to end.
    if (FAILED(hr))
        endStreaming();
    return hr;
}

HRESULT AudioCaptureFilter::Run(REFERENCE_TIME start)
{
    std::lock_guard life(lifeLock_);
    // Run from Stopped passes through the pause step too, so a failure here can also leave a
    // thread to join.
    const HRESULT hr = LayerFilter::Run(start);
    if (FAILED(hr))
        endStreaming();
    return hr;
}

HRESULT AudioCaptureFilter::onStop()
{
    // The streaming thread may be blocked in either of two places: closing ends its wait for a
    // chunk, the wake its wait for the clock.
    input_->close();
    due_.wake();
    return S_OK;
}

HRESULT AudioCaptureFilter::onPause(FILTER_STATE from)
{
    refused_.store(false, std::memory_order_release);
    if (from == State_Running) {
        input_->suspend();
        due_.wake();
        return S_OK;
    }
    // From Stopped. Under lifeLock_ every earlier streaming thread has been joined, so the
    // thread's own fields may be set here before it starts.
    if (!pin_->isConnected())
        return S_OK; // nothing to deliver to; the device stays closed
    anchorTime_ = 0;
    anchorFrame_ = 0;
    anchored_ = false;
    discontinuity_ = true;
    // For example, 5,000,000 at 48000 Hz is 24000 silent frames.
    const long long leadIn =
        leadInHns_.load() * static_cast<long long>(format_.nSamplesPerSec) / kHnsPerSecond;
    // Must come before the thread starts: takeChunk returns false on a closed input, and the loop
    // would end at once.
    const HRESULT opened = input_->open(leadIn);
    if (FAILED(opened))
        return opened;
    try {
        streaming_ = std::thread([this] { streamingLoop(); });
    } catch (const std::system_error &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT AudioCaptureFilter::onRun(REFERENCE_TIME)
{
    // Cleared before sound is let in, so that the first new chunk is not dropped for an earlier
    // refusal.
    refused_.store(false, std::memory_order_release);
    input_->resume();
    due_.wake();
    return S_OK;
}

// The caller must have finished or closed the input first, or the join does not return.
void AudioCaptureFilter::endStreaming()
{
    if (streaming_.joinable())
        streaming_.join();
}

void AudioCaptureFilter::streamingLoop()
{
    CapturedChunk chunk;
    // Ends once the input is closed, or finished with its queue empty. A chunk that deliverChunk
    // drops does not end it, so the queue keeps draining after a refusal.
    while (input_->takeChunk(chunk))
        deliverChunk(chunk);
}

void AudioCaptureFilter::deliverChunk(CapturedChunk &chunk)
{
    const DWORD rate = format_.nSamplesPerSec;
    const REFERENCE_TIME duration = framesToHns(chunk.frames, rate);
    if (!anchored_) {
        anchored_ = true;
        anchorTime_ = 0;
        anchorFrame_ = chunk.firstFrame;
    }
    // Counted from the anchor and not summed chunk by chunk, so rounding does not build up and a
    // dropped chunk does not shift later ones. At 48000 Hz with the anchor at 0, frame 9600 starts
    // at 2,000,000 and its 4800 frames end at 3,000,000.
    REFERENCE_TIME start = anchorTime_ + framesToHns(chunk.firstFrame - anchorFrame_, rate);
    REFERENCE_TIME end = start + duration;

    // When the chunk was read, in stream time: later than its end by more than its length
    // means the device runs slow against the graph clock, and the clock wins.
    ComPtr<IReferenceClock> clock;
    REFERENCE_TIME runStart = 0;
    clockAndStart(clock, runStart);
    REFERENCE_TIME now = 0;
    if (state() == State_Running && clock && SUCCEEDED(clock->GetTime(&now))) {
        const auto sinceRead = std::chrono::steady_clock::now() - chunk.lastFrameRead;
        const REFERENCE_TIME readAgo =
            std::chrono::duration_cast<std::chrono::nanoseconds>(sinceRead).count() / 100;
        // The chunk's age is measured on the steady clock, which stamped it, and then taken off
        // the graph clock's present time.
        const REFERENCE_TIME readAt = now - readAgo - runStart;
        // With a length of 1,000,000 and an end of 3,000,000, a read at 3,900,000 changes nothing;
        // one at 4,500,000 moves the chunk to 3,500,000 to 4,500,000, and later chunks count from
        // there.
        if (readAt - end > duration) {
            anchorTime_ = readAt - duration;
            anchorFrame_ = chunk.firstFrame;
            start = anchorTime_;
            end = readAt;
            discontinuity_ = true;
        }
    }
    SampleTiming timing;
    // Waiting before a buffer is requested keeps the allocator's buffers free meanwhile.
    if (!due_.wait(
            *this, [] { return false; }, true, end, timing))
        return; // stopped
    if (refused_.load(std::memory_order_acquire))
        return;

    ComPtr<IMediaSample> sample;
    if (FAILED(pin_->getDeliveryBuffer(sample.put())))
        return; // decommitted: the filter is stopping
    BYTE *bits = nullptr;
    if (FAILED(sample->GetPointer(&bits)) || !bits)
        return;
    const LONG frameBytes = format_.nBlockAlign;
    LONG bytes = std::min<LONG>(static_cast<LONG>(chunk.bytes.size()), sample->GetSize());
    // Keeps to whole frames if the buffer is the smaller: room for 19198 bytes at 4 a frame takes
    // 19196.
    bytes -= bytes % frameBytes;
    std::memcpy(bits, chunk.bytes.constData(), static_cast<std::size_t>(bytes));
    sample->SetActualDataLength(bytes);
    sample->SetTime(&start, &end);
    // Frame numbers ignore a moved anchor, so media times stay contiguous where sample times jump.
    // The end is exclusive.
    LONGLONG mediaStart = chunk.firstFrame;
    LONGLONG mediaEnd = chunk.firstFrame + bytes / frameBytes;
    sample->SetMediaTime(&mediaStart, &mediaEnd);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
    // One jump marks one sample; the early returns above leave the mark standing for the next
    // chunk.
    discontinuity_ = false;
    // S_FALSE counts as a refusal as well, though it is a success code.
    if (pin_->deliver(sample.get()) != S_OK)
        refused_.store(true, std::memory_order_release);
}

} // namespace platform
