// The AVI multiplexer filter: its pins, the stream set-up at the start and the packets from the
// samples.
#include "platform/media/avi_mux_filter.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/com/ref_counted.h"
#include "platform/ffmpeg/video_encoder.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/media_type.h"
#include "platform/media/encoded_stream_info.h"
#include "platform/media/mux_stream_needs.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace platform {
namespace {

constexpr AVRational kHns = {1, 10000000};

const WAVEFORMATEX *waveFormat(const AM_MEDIA_TYPE &type)
{
    if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX *>(type.pbFormat);
}

bool isRawVideo(const AM_MEDIA_TYPE &type)
{
    const VIDEOINFOHEADER *vih = videoInfo(type);
    return type.majortype == MEDIATYPE_Video && type.subtype == MEDIASUBTYPE_RGB32 && vih &&
           vih->AvgTimePerFrame >= 0 && vih->bmiHeader.biBitCount == 32 && vih->bmiHeader.biWidth > 0 &&
           vih->bmiHeader.biHeight != 0;
}

bool isPcm16(const AM_MEDIA_TYPE &type)
{
    const WAVEFORMATEX *wfx = waveFormat(type);
    return type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_PCM && wfx &&
           wfx->wFormatTag == WAVE_FORMAT_PCM && wfx->wBitsPerSample == 16 && wfx->nChannels > 0 &&
           wfx->nSamplesPerSec > 0 && wfx->nBlockAlign == wfx->nChannels * 2;
}

// The frame duration of a raw video stream whose type leaves it open and that ended before
// its first frame: any rate will do for a stream without frames.
constexpr REFERENCE_TIME kNoFramesDurationHns = 400000;

// A snapshot of the visible pins: the list changes as inputs connect.
class PinListEnumerator final : public RefCounted<IEnumPins> {
public:
    PinListEnumerator(std::vector<ComPtr<IPin>> pins, std::size_t position)
        : pins_(std::move(pins)), position_(position)
    {
        layerObjectCreated();
    }

    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumPins)
            return handOut(static_cast<IEnumPins *>(this), out);
        return noInterface(out);
    }
    HRESULT Next(ULONG count, IPin **pins, ULONG *fetched) override
    {
        if (!pins)
            return E_POINTER;
        if (!fetched && count != 1)
            return E_INVALIDARG;
        ULONG got = 0;
        while (got < count && position_ < pins_.size()) {
            IPin *pin = pins_[position_++].get();
            pin->AddRef();
            pins[got++] = pin;
        }
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        position_ = std::min(pins_.size(), position_ + count);
        return position_ == pins_.size() && count > 0 ? S_FALSE : S_OK;
    }
    HRESULT Reset() override
    {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumPins **clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = new (std::nothrow) PinListEnumerator(pins_, position_);
        return *clone ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~PinListEnumerator() override { layerObjectDestroyed(); }
    std::vector<ComPtr<IPin>> pins_;
    std::size_t position_;
};

std::u16string inputName(int index)
{
    const int number = index + 1;
    std::u16string name = u"Input 00";
    name[6] = static_cast<char16_t>(u'0' + number / 10);
    name[7] = static_cast<char16_t>(u'0' + number % 10);
    return name;
}

} // namespace

class AviMux::InputPin final : public LayerInputPin, public IMuxStreamNeeds {
public:
    InputPin(AviMux *owner, const std::u16string &name) : LayerInputPin(owner, name.c_str()), owner_(owner) {}

    HRESULT QueryInterface(REFIID iid, void **out) override { return LayerPin::QueryInterface(iid, out); }
    ULONG AddRef() override { return LayerPin::AddRef(); }
    ULONG Release() override { return LayerPin::Release(); }
    bool wantsGlobalHeader() override
    {
        return containerWantsGlobalHeader(owner_->container_.load(std::memory_order_relaxed));
    }

    HRESULT ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override
    {
        ComPtr<IEncodedStreamInfo> encoded;
        if (connector) {
            void *raw = nullptr;
            if (SUCCEEDED(connector->QueryInterface(IID_IEncodedStreamInfo, &raw)) && raw)
                encoded.attach(static_cast<IEncodedStreamInfo *>(raw));
        }
        {
            std::lock_guard lock(owner_->filterLock());
            if (!isConnected())
                candidate_ = encoded;
        }
        const HRESULT hr = LayerInputPin::ReceiveConnection(connector, type);
        std::lock_guard lock(owner_->filterLock());
        if (hr == S_OK && isConnected() && order_ < 0) {
            encoded_ = candidate_;
            order_ = owner_->nextConnectionOrder();
        }
        candidate_ = nullptr;
        return hr;
    }

    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override
    {
        if (!owner_->containerTakes(type, candidate_ ? candidate_.get() : encoded_.get()))
            return S_FALSE;
        if (isRawVideo(type) || isPcm16(type))
            return S_OK;
        const bool encodedPeer = candidate_ || encoded_;
        if (encodedPeer && (type.majortype == MEDIATYPE_Video || type.majortype == MEDIATYPE_Audio))
            return S_OK;
        return S_FALSE;
    }

    HRESULT receiveSample(IMediaSample *sample) override { return owner_->receive(*this, sample); }
    HRESULT onEndOfStream() override { return owner_->endOfStream(*this); }

    int order() const { return order_; }
    IEncodedStreamInfo *encoded() const { return encoded_.get(); }

    // Per file (muxLock_).
    int stream = -1;
    bool ended = false;
    std::int64_t samplesWritten = 0; // PCM: sample frames so far
    REFERENCE_TIME lastEnd = 0;
    bool written = false;              // a packet of this input has been written
    REFERENCE_TIME priming = 0;        // how far the first packet started before 0
    std::deque<WaitingPacket> waiting; // packets ahead of the master stream
    int heldSamples = 0;               // before the header
    REFERENCE_TIME firstDuration = 0;  // of the first sample, when it had both times
    AVRational timeBase{1, 1};

protected:
    HRESULT queryPinInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IMuxStreamNeeds)
            return handOut(static_cast<IMuxStreamNeeds *>(this), out);
        return LayerInputPin::queryPinInterface(iid, out);
    }

    void breakConnection() override
    {
        order_ = -1;
        encoded_ = nullptr;
        LayerInputPin::breakConnection();
    }

private:
    ~InputPin() override = default;

    AviMux *const owner_;
    int order_ = -1;                       // filter lock
    ComPtr<IEncodedStreamInfo> encoded_;   // filter lock; fixed while not stopped
    ComPtr<IEncodedStreamInfo> candidate_; // filter lock; during ReceiveConnection
};

class AviMux::OutputPin final : public LayerOutputPin {
public:
    explicit OutputPin(AviMux *owner) : LayerOutputPin(owner, u"AVI Out") {}

    HRESULT Connect(IPin *receivePin, const AM_MEDIA_TYPE *type) override
    {
        HRESULT hr = LayerOutputPin::Connect(receivePin, type);
        if (FAILED(hr))
            return hr;
        void *raw = nullptr;
        if (FAILED(receivePin->QueryInterface(IID_IByteStreamSink, &raw)) || !raw) {
            // A writer that cannot seek cannot take an AVI with its index.
            receivePin->Disconnect();
            Disconnect();
            return E_NOINTERFACE;
        }
        sink_.attach(static_cast<IByteStreamSink *>(raw));
        return S_OK;
    }

    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override
    {
        return type.majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT proposedType(int position, AM_MEDIA_TYPE *type) override
    {
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = AM_MEDIA_TYPE{};
        type->majortype = MEDIATYPE_Stream;
        type->subtype = MEDIASUBTYPE_Avi;
        type->bFixedSizeSamples = TRUE;
        type->lSampleSize = 1;
        type->formattype = FORMAT_None;
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements) override
    {
        // The file is written through the byte stream; the samples only satisfy the agreement.
        ALLOCATOR_PROPERTIES want = requirements;
        want.cBuffers = std::max<LONG>(want.cBuffers, 1);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, 1);
        want.cbAlign = std::max<LONG>(want.cbAlign, 1);
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(&want, &actual);
    }

    IByteStreamSink *sink() const { return sink_.get(); }

protected:
    void breakConnection() override
    {
        sink_ = nullptr;
        LayerOutputPin::breakConnection();
    }

private:
    ~OutputPin() override = default;
    ComPtr<IByteStreamSink> sink_; // filter lock; fixed while not stopped
};

HRESULT createAviMux(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<AviMux> mux = AviMux::create();
    if (!mux)
        return E_OUTOFMEMORY;
    return mux->QueryInterface(iid, out);
}

ComPtr<AviMux> AviMux::create()
{
    ComPtr<AviMux> mux;
    mux.attach(new (std::nothrow) AviMux());
    return mux;
}

AviMux::AviMux() : LayerFilter(CLSID_AviDest)
{
    // The kit's pin list is fixed, so every input exists from the start; EnumPins shows only the
    // connected ones and the first free one.
    for (int i = 0; i < kMaxInputs; ++i) {
        inputs_[static_cast<std::size_t>(i)] = new InputPin(this, inputName(i));
        addPin(inputs_[static_cast<std::size_t>(i)]);
    }
    output_ = new OutputPin(this);
    addPin(output_);
}

AviMux::~AviMux() = default;

IPin *AviMux::outputPin() const { return output_; }

HRESULT AviMux::queryFilterInterface(REFIID iid, void **out)
{
    if (iid == IID_IConfigAviMux)
        return handOut(static_cast<IConfigAviMux *>(this), out);
    if (iid == IID_IOutputContainer)
        return handOut(static_cast<IOutputContainer *>(this), out);
    if (iid == IID_IMediaSeeking)
        return handOut(static_cast<IMediaSeeking *>(this), out);
    return LayerFilter::queryFilterInterface(iid, out);
}

AviMux::InputPin *AviMux::firstFreeInput() const
{
    for (InputPin *pin : inputs_)
        if (!pin->isConnected())
            return pin;
    return nullptr;
}

int AviMux::nextConnectionOrder() { return connections_++; }

HRESULT AviMux::EnumPins(IEnumPins **pins)
{
    if (!pins)
        return E_POINTER;
    std::vector<ComPtr<IPin>> visible;
    {
        std::lock_guard lock(filterLock());
        const InputPin *free = firstFreeInput();
        for (InputPin *pin : inputs_)
            if (pin->isConnected() || pin == free)
                visible.emplace_back(static_cast<IPin *>(pin));
        visible.emplace_back(static_cast<IPin *>(output_));
    }
    *pins = new (std::nothrow) PinListEnumerator(std::move(visible), 0);
    return *pins ? S_OK : E_OUTOFMEMORY;
}

HRESULT AviMux::SetMasterStream(LONG stream)
{
    if (stream < -1)
        return E_INVALIDARG;
    std::lock_guard lock(filterLock());
    if (state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    masterStream_.store(stream, std::memory_order_relaxed);
    return S_OK;
}

HRESULT AviMux::GetMasterStream(LONG *stream)
{
    if (!stream)
        return E_POINTER;
    *stream = masterStream_.load(std::memory_order_relaxed);
    return S_OK;
}

HRESULT AviMux::SetOutputCompatibilityIndex(BOOL oldIndex)
{
    std::lock_guard lock(filterLock());
    if (state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    // The avi muxer always writes idx1 (and no OpenDML index below a gigabyte): the setting is
    // kept for GetOutputCompatibilityIndex only.
    // TODO(avi mux): FALSE could ask for the OpenDML index alone once files above 1 GB matter.
    oldIndex_ = oldIndex ? TRUE : FALSE;
    return S_OK;
}

HRESULT AviMux::GetOutputCompatibilityIndex(BOOL *oldIndex)
{
    if (!oldIndex)
        return E_POINTER;
    std::lock_guard lock(filterLock());
    *oldIndex = oldIndex_;
    return S_OK;
}

HRESULT AviMux::onPause(FILTER_STATE from)
{
    if (from != State_Stopped)
        return S_OK;
    std::lock_guard lock(muxLock_);
    muxer_.reset();
    streams_.clear();
    started_ = false;
    finished_ = false;
    reported_ = false;
    masterIndex_ = -1;
    masterEnded_ = false;
    masterEnd_ = 0;
    masterWritten_ = 0;
    currentPosition_.store(0, std::memory_order_relaxed);
    writtenLength_.store(0, std::memory_order_relaxed);
    for (InputPin *pin : inputs_) {
        pin->stream = -1;
        pin->ended = false;
        pin->samplesWritten = 0;
        pin->lastEnd = 0;
        pin->written = false;
        pin->priming = 0;
        pin->waiting.clear();
        pin->heldSamples = 0;
        pin->firstDuration = 0;
    }
    headerWritten_ = false;
    held_.clear();
    heldBytes_ = 0;
    return S_OK;
}

HRESULT AviMux::onRun(REFERENCE_TIME)
{
    std::lock_guard lock(muxLock_);
    if (started_)
        return FAILED(muxer_.failure()) ? muxer_.failure() : S_OK;
    return startLocked();
}

HRESULT AviMux::onStop()
{
    std::lock_guard lock(muxLock_);
    // A graph stopped before every end came still leaves a whole file.
    if (started_ && !finished_) {
        if (!headerWritten_)
            writeHeaderLocked();
        finishLocked();
    }
    muxer_.reset();
    held_.clear();
    heldBytes_ = 0;
    return S_OK;
}

HRESULT AviMux::failLocked(HRESULT hr)
{
    if (!reported_) {
        reported_ = true;
        if (!muxer_.failedInSink())
            notifyEvent(EC_ERRORABORT, hr, 0);
    }
    return hr;
}

HRESULT AviMux::startLocked()
{
    started_ = true;
    streams_.clear();
    for (InputPin *pin : inputs_)
        if (pin->isConnected())
            streams_.push_back(pin);
    std::sort(streams_.begin(), streams_.end(),
              [](const InputPin *a, const InputPin *b) { return a->order() < b->order(); });
    if (streams_.empty() || !output_->sink())
        return failLocked(VFW_E_NOT_CONNECTED);
    const HRESULT hr = muxer_.open(output_->sink(), container_.load(std::memory_order_relaxed));
    return FAILED(hr) ? failLocked(hr) : S_OK;
}

bool AviMux::readyForHeaderLocked() const
{
    return std::all_of(streams_.begin(), streams_.end(),
                       [](const InputPin *pin) { return pin->ended || pin->heldSamples > 0; });
}

HRESULT AviMux::writeHeaderLocked()
{
    headerWritten_ = true;
    HRESULT hr = S_OK;
    for (InputPin *pin : streams_) {
        CodecParametersPtr owned(avcodec_parameters_alloc());
        AVCodecParameters *parameters = owned.get();
        if (!parameters)
            return failLocked(E_OUTOFMEMORY);
        const AM_MEDIA_TYPE &type = pin->connectionType();
        if (IEncodedStreamInfo *encoded = pin->encoded()) {
            if (avcodec_parameters_copy(parameters, encoded->codecParameters()) < 0)
                hr = E_OUTOFMEMORY;
            pin->timeBase = encoded->timeBase();
        } else if (isRawVideo(type)) {
            const VIDEOINFOHEADER *vih = videoInfo(type);
            parameters->codec_type = AVMEDIA_TYPE_VIDEO;
            parameters->codec_id = AV_CODEC_ID_RAWVIDEO;
            parameters->width = vih->bmiHeader.biWidth;
            parameters->height = std::abs(vih->bmiHeader.biHeight);
            parameters->format = AV_PIX_FMT_BGRA;
            parameters->bits_per_coded_sample = 32;
            REFERENCE_TIME duration = vih->AvgTimePerFrame;
            if (duration <= 0)
                duration = pin->firstDuration > 0 ? pin->firstDuration : kNoFramesDurationHns;
            pin->timeBase = frameTimeBase(duration);
        } else {
            const WAVEFORMATEX *wfx = waveFormat(type);
            parameters->codec_type = AVMEDIA_TYPE_AUDIO;
            parameters->codec_id = AV_CODEC_ID_PCM_S16LE;
            parameters->format = AV_SAMPLE_FMT_S16;
            parameters->sample_rate = static_cast<int>(wfx->nSamplesPerSec);
            av_channel_layout_default(&parameters->ch_layout, wfx->nChannels);
            parameters->block_align = wfx->nBlockAlign;
            parameters->bits_per_coded_sample = 16;
            parameters->bit_rate = static_cast<int64_t>(wfx->nSamplesPerSec) * wfx->nBlockAlign * 8;
            pin->timeBase = AVRational{1, static_cast<int>(wfx->nSamplesPerSec)};
        }
        if (SUCCEEDED(hr))
            hr = muxer_.addStream(parameters, pin->timeBase, &pin->stream);
        if (FAILED(hr))
            return failLocked(hr);
    }
    const LONG master = masterStream_.load(std::memory_order_relaxed);
    masterIndex_ = master >= 0 && master < static_cast<LONG>(streams_.size()) ? static_cast<int>(master) : -1;
    hr = muxer_.writeHeader();
    if (FAILED(hr))
        return failLocked(hr);

    // What came before the header goes in now, ends included, in the order it arrived.
    std::vector<HeldSample> held = std::move(held_);
    held_.clear();
    heldBytes_ = 0;
    for (HeldSample &entry : held) {
        if (entry.ended) {
            noteEndLocked(*entry.pin);
            continue;
        }
        hr = writeLocked(*entry.pin, entry.facts);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT AviMux::receive(InputPin &pin, IMediaSample *sample)
{
    std::lock_guard lock(muxLock_);
    if (!started_) {
        const HRESULT hr = startLocked();
        if (FAILED(hr))
            return hr;
    }
    if (FAILED(muxer_.failure()))
        return muxer_.failure();
    if (finished_ || pin.ended)
        return S_FALSE;

    SampleFacts facts;
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_POINTER;
    facts.data = data;
    facts.length = sample->GetActualDataLength();
    facts.timeResult = sample->GetTime(&facts.start, &facts.end);
    facts.hasMediaTime = SUCCEEDED(sample->GetMediaTime(&facts.pts, &facts.dts));
    facts.sync = sample->IsSyncPoint() == S_OK;
    if (facts.length < 0)
        return E_INVALIDARG;

    if (!headerWritten_) {
        HeldSample entry;
        entry.pin = &pin;
        entry.bytes.assign(data, data + facts.length);
        entry.facts = facts;
        entry.facts.data = entry.bytes.data();
        if (pin.heldSamples++ == 0 && facts.timeResult == S_OK && facts.end > facts.start)
            pin.firstDuration = facts.end - facts.start;
        heldBytes_ += entry.bytes.size();
        held_.push_back(std::move(entry));
        if (readyForHeaderLocked() || heldBytes_ > kMaxHeldBytes)
            return writeHeaderLocked();
        return S_OK;
    }
    if (!muxer_.isWriting())
        return S_FALSE;
    return writeLocked(pin, facts);
}

HRESULT AviMux::writeLocked(InputPin &pin, const SampleFacts &sample)
{
    const LONG length = sample.length;
    const BYTE *data = sample.data;
    REFERENCE_TIME start = sample.start, end = sample.end;
    const HRESULT timeResult = sample.timeResult;
    const bool hasTime = SUCCEEDED(timeResult);
    const AM_MEDIA_TYPE &type = pin.connectionType();

    PacketPtr packet(av_packet_alloc());
    if (!packet || av_new_packet(packet.get(), length) < 0)
        return failLocked(E_OUTOFMEMORY);

    if (pin.encoded()) {
        std::memcpy(packet->data, data, static_cast<std::size_t>(length));
        if (sample.hasMediaTime) {
            packet->pts = sample.pts;
            packet->dts = sample.dts;
        } else if (hasTime) {
            packet->pts = packet->dts = av_rescale_q(start, kHns, pin.timeBase);
        }
        if (timeResult == S_OK)
            packet->duration = av_rescale_q(end - start, kHns, pin.timeBase);
        if (sample.sync)
            packet->flags |= AV_PKT_FLAG_KEY;
    } else if (isRawVideo(type)) {
        const BITMAPINFOHEADER &bih = videoInfo(type)->bmiHeader;
        const std::size_t row = static_cast<std::size_t>(bih.biWidth) * 4;
        const std::size_t rows = static_cast<std::size_t>(std::abs(bih.biHeight));
        if (static_cast<std::size_t>(length) < row * rows)
            return failLocked(VFW_E_BUFFER_OVERFLOW);
        packet->size = static_cast<int>(row * rows);
        // An AVI holds RGB bottom-up; a top-down picture is turned over on the way.
        for (std::size_t y = 0; y < rows; ++y) {
            const std::size_t from = bih.biHeight < 0 ? rows - 1 - y : y;
            std::memcpy(packet->data + y * row, data + from * row, row);
        }
        packet->pts = packet->dts = hasTime ? av_rescale_q(start, kHns, pin.timeBase) : pin.samplesWritten;
        packet->duration = 1;
        packet->flags |= AV_PKT_FLAG_KEY;
        ++pin.samplesWritten;
    } else {
        std::memcpy(packet->data, data, static_cast<std::size_t>(length));
        const WAVEFORMATEX *wfx = waveFormat(type);
        const std::int64_t frames = length / wfx->nBlockAlign;
        // PCM is dated by its place in the stream: the sample count is its clock.
        packet->pts = packet->dts = pin.samplesWritten;
        packet->duration = frames;
        packet->flags |= AV_PKT_FLAG_KEY;
        if (!hasTime) {
            start = av_rescale_q(pin.samplesWritten, pin.timeBase, kHns);
            end = av_rescale_q(pin.samplesWritten + frames, pin.timeBase, kHns);
        }
        pin.samplesWritten += frames;
    }
    if (hasTime && timeResult != S_OK)
        end = start + 1;

    // An encoder's priming (an MP3 stream starts before 0) still takes room at the stream's
    // start in an AVI, which dates chunks by their place: streams are compared by that place.
    if (!pin.written) {
        pin.written = true;
        pin.priming = std::max<REFERENCE_TIME>(0, -start);
    }
    const REFERENCE_TIME place = start + pin.priming;
    const REFERENCE_TIME placeEnd = end + pin.priming;
    if (masterIndex_ >= 0 && pin.stream != masterIndex_) {
        if (masterEnded_ && place >= masterEnd_)
            return S_OK; // past the master stream's end: not part of the file
        if (!masterEnded_ && place >= masterWritten_) {
            // It may yet turn out to lie past the master's end: it waits for the master.
            pin.waiting.push_back({std::move(packet), place, placeEnd});
            return S_OK;
        }
    }
    HRESULT hr = emitLocked(pin, std::move(packet), placeEnd);
    if (FAILED(hr) || pin.stream != masterIndex_)
        return hr;
    masterWritten_ = std::max(masterWritten_, placeEnd);
    for (InputPin *other : streams_) {
        while (SUCCEEDED(hr) && !other->waiting.empty() && other->waiting.front().place < masterWritten_) {
            WaitingPacket next = std::move(other->waiting.front());
            other->waiting.pop_front();
            hr = emitLocked(*other, std::move(next.packet), next.placeEnd);
        }
    }
    return hr;
}

HRESULT AviMux::emitLocked(InputPin &pin, PacketPtr packet, REFERENCE_TIME placeEnd)
{
    const HRESULT hr = muxer_.writePacket(pin.stream, std::move(packet));
    if (FAILED(hr))
        return failLocked(hr);
    pin.lastEnd = std::max(pin.lastEnd, placeEnd);
    if (masterIndex_ >= 0) {
        if (pin.stream == masterIndex_)
            currentPosition_.store(std::max(currentPosition_.load(std::memory_order_relaxed), placeEnd),
                                   std::memory_order_relaxed);
    } else {
        updateSlowestPositionLocked();
    }
    writtenLength_.store(std::max(writtenLength_.load(std::memory_order_relaxed), placeEnd),
                         std::memory_order_relaxed);
    return S_OK;
}

HRESULT AviMux::finishLocked()
{
    finished_ = true;
    // Without the master's end nothing decides against what still waits for it.
    for (InputPin *pin : streams_) {
        while (!masterEnded_ && !pin->waiting.empty() && SUCCEEDED(muxer_.failure())) {
            WaitingPacket next = std::move(pin->waiting.front());
            pin->waiting.pop_front();
            emitLocked(*pin, std::move(next.packet), next.placeEnd);
        }
        pin->waiting.clear();
    }
    const HRESULT hr = muxer_.finish();
    return FAILED(hr) ? failLocked(hr) : S_OK;
}

void AviMux::updateSlowestPositionLocked()
{
    // Without a master the file is written as far as its slowest stream that still runs: sound
    // copied as it is races ahead of pictures being encoded.
    REFERENCE_TIME slowest = INT64_MAX;
    REFERENCE_TIME longest = 0;
    for (const InputPin *p : streams_) {
        longest = std::max(longest, p->lastEnd);
        if (!p->ended)
            slowest = std::min(slowest, p->lastEnd);
    }
    currentPosition_.store(slowest == INT64_MAX ? longest : slowest, std::memory_order_relaxed);
}

void AviMux::noteEndLocked(InputPin &pin)
{
    if (masterIndex_ < 0)
        updateSlowestPositionLocked();
    if (pin.stream >= 0 && pin.stream == masterIndex_) {
        masterEnded_ = true;
        masterEnd_ = pin.lastEnd;
        // What still waits starts at or after the master's end.
        for (InputPin *other : streams_)
            other->waiting.clear();
    }
}

HRESULT AviMux::endOfStream(InputPin &pin)
{
    std::lock_guard lock(muxLock_);
    if (pin.ended || finished_)
        return S_OK;
    pin.ended = true;
    if (!started_ && FAILED(startLocked()))
        return S_OK; // reported
    if (!headerWritten_) {
        HeldSample entry;
        entry.pin = &pin;
        entry.ended = true;
        held_.push_back(std::move(entry));
        if (!readyForHeaderLocked())
            return S_OK;
        if (FAILED(writeHeaderLocked()))
            return S_OK; // reported
    } else {
        noteEndLocked(pin);
    }
    const bool allEnded =
        std::all_of(streams_.begin(), streams_.end(), [](const InputPin *p) { return p->ended; });
    if (!allEnded)
        return S_OK;
    if (FAILED(finishLocked()))
        return S_OK; // reported: no completion for a damaged file
    output_->deliverEndOfStream();
    return S_OK;
}

// Seeking: positions only.

REFERENCE_TIME AviMux::seekingDurationHns()
{
    IPin *upstream = nullptr;
    {
        std::lock_guard lock(filterLock());
        std::vector<InputPin *> connected;
        for (InputPin *pin : inputs_)
            if (pin->isConnected())
                connected.push_back(pin);
        std::sort(connected.begin(), connected.end(),
                  [](const InputPin *a, const InputPin *b) { return a->order() < b->order(); });
        const LONG master = masterStream_.load(std::memory_order_relaxed);
        if (!connected.empty()) {
            const std::size_t which = master >= 0 && master < static_cast<LONG>(connected.size())
                                          ? static_cast<std::size_t>(master)
                                          : 0;
            upstream = connected[which]->connectedPin();
            upstream->AddRef();
        }
    }
    if (upstream) {
        void *raw = nullptr;
        HRESULT hr = upstream->QueryInterface(IID_IMediaSeeking, &raw);
        upstream->Release();
        if (SUCCEEDED(hr) && raw) {
            ComPtr<IMediaSeeking> seeking;
            seeking.attach(static_cast<IMediaSeeking *>(raw));
            LONGLONG known = 0;
            if (seeking->GetDuration(&known) == S_OK)
                return known;
        }
    }
    return writtenLength_.load(std::memory_order_relaxed);
}

REFERENCE_TIME AviMux::seekingPositionHns() { return currentPosition_.load(std::memory_order_relaxed); }

} // namespace platform
