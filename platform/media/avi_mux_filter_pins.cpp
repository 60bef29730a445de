// The AVI multiplexer filter's pins, its pin list and its settings.
#include "platform/media/avi_mux_filter_pins.h"

#include <algorithm>
#include <vector>

#include "platform/com/ref_counted.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/list_enumerator.h"

namespace platform {
namespace {

// A snapshot of the visible pins: the list changes as inputs connect.
using PinListSource = SnapshotSource<IEnumPins, IPin, IID_IEnumPins>;

// Overwrites the two digits of a fixed pattern: index 0 gives "Input 01" and index 11 gives "Input
// 12". Two digits suffice up to index 98.
std::u16string inputName(int index)
{
    const int number = index + 1;
    std::u16string name = u"Input 00";
    name[6] = static_cast<char16_t>(u'0' + number / 10);
    name[7] = static_cast<char16_t>(u'0' + number % 10);
    return name;
}

} // namespace

const WAVEFORMATEX *waveFormat(const AM_MEDIA_TYPE &type)
{
    // The size check lets callers read every WAVEFORMATEX field. The result points into the type's
    // own format block and is valid only as long as that block.
    if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX *>(type.pbFormat);
}

bool isRawVideo(const AM_MEDIA_TYPE &type)
{
    const VIDEOINFOHEADER *vih = videoInfo(type);
    // A negative height, meaning a top-down picture, passes, and so does a frame time of 0.
    return type.majortype == MEDIATYPE_Video && type.subtype == MEDIASUBTYPE_RGB32 && vih &&
           vih->AvgTimePerFrame >= 0 && vih->bmiHeader.biBitCount == 32 && vih->bmiHeader.biWidth > 0 &&
           vih->bmiHeader.biHeight != 0;
}

bool isPcm16(const AM_MEDIA_TYPE &type)
{
    const WAVEFORMATEX *wfx = waveFormat(type);
    // The block size must agree with the channels at two bytes each, so stereo needs 4.
    return type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_PCM && wfx &&
           wfx->wFormatTag == WAVE_FORMAT_PCM && wfx->wBitsPerSample == 16 && wfx->nChannels > 0 &&
           wfx->nSamplesPerSec > 0 && wfx->nBlockAlign == wfx->nChannels * 2;
}

AviMux::InputPin::InputPin(AviMux *owner, int index)
    : LayerInputPin(owner, inputName(index).c_str()), index(index), owner_(owner)
{}

HRESULT AviMux::InputPin::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type)
{
    // The peer is asked for its stream information before the base class runs, because
    // checkMediaType needs candidate_ to accept a compressed type. The query is made before this
    // method takes the filter lock.
    ComPtr<IEncodedStreamInfo> encoded;
    if (connector) {
        void *raw = nullptr;
        if (SUCCEEDED(connector->QueryInterface(IID_IEncodedStreamInfo, &raw)) && raw)
            encoded.attach(static_cast<IEncodedStreamInfo *>(raw));
    }
    {
        std::lock_guard lock(owner_->filterLock());
        // On a pin that is already connected candidate_ stays empty, so type checks go on using
        // the current peer's encoded_.
        if (!isConnected())
            candidate_ = encoded;
    }
    const HRESULT hr = LayerInputPin::ReceiveConnection(connector, type);
    std::lock_guard lock(owner_->filterLock());
    // A negative order_ marks a pin that has no connection number yet, so the peer and the number
    // are taken once per connection.
    if (hr == S_OK && isConnected() && order_ < 0) {
        encoded_ = candidate_;
        order_ = owner_->nextConnectionOrder();
    }
    // Cleared on failure as well, so a refused peer cannot influence a later type check.
    candidate_ = nullptr;
    return hr;
}

bool AviMux::InputPin::wantsGlobalHeader()
{
    return containerWantsGlobalHeader(owner_->container_.load(std::memory_order_relaxed));
}

HRESULT AviMux::InputPin::queryPinInterface(REFIID iid, void **out)
{
    if (iid == IID_IMuxStreamNeeds)
        return handOut(static_cast<IMuxStreamNeeds *>(this), out);
    return LayerInputPin::queryPinInterface(iid, out);
}

HRESULT AviMux::InputPin::checkMediaType(const AM_MEDIA_TYPE &type)
{
    // While a connection is being made the candidate speaks for the peer; afterwards encoded_
    // does.
    if (!owner_->containerTakes(type, candidate_ ? candidate_.get() : encoded_.get()))
        return S_FALSE;
    if (isRawVideo(type) || isPcm16(type))
        return S_OK;
    // Anything but RGB32 or 16-bit PCM needs a peer that offers IEncodedStreamInfo. Without one
    // the type is refused even if the container could hold the codec.
    const bool encodedPeer = candidate_ || encoded_;
    if (encodedPeer && (type.majortype == MEDIATYPE_Video || type.majortype == MEDIATYPE_Audio))
        return S_OK;
    return S_FALSE;
}

HRESULT AviMux::InputPin::onBeginFlush()
{
    owner_->setFlushing(*this, true);
    return S_OK;
}

HRESULT AviMux::InputPin::onEndFlush()
{
    owner_->setFlushing(*this, false);
    return S_OK;
}

void AviMux::InputPin::breakConnection()
{
    // Forgetting the number moves a reconnected pin to the end of the order: if inputs 01 and 02
    // hold 0 and 1, reconnecting 01 gives it 2, and 02 becomes the first stream.
    order_ = -1;
    encoded_ = nullptr;
    LayerInputPin::breakConnection();
}

HRESULT AviMux::OutputPin::Connect(IPin *receivePin, const AM_MEDIA_TYPE *type)
{
    HRESULT hr = LayerOutputPin::Connect(receivePin, type);
    if (FAILED(hr))
        return hr;
    void *raw = nullptr;
    if (FAILED(receivePin->QueryInterface(IID_IByteStreamSink, &raw)) || !raw) {
        // A writer that cannot seek cannot take an AVI with its index.
        receivePin->Disconnect();
        // The base Connect has already joined the two pins, so both ends must be undone before the
        // failure is returned.
        Disconnect();
        return E_NOINTERFACE;
    }
    sink_.attach(static_cast<IByteStreamSink *>(raw));
    return S_OK;
}

HRESULT AviMux::OutputPin::checkMediaType(const AM_MEDIA_TYPE &type)
{
    return type.majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

HRESULT AviMux::OutputPin::proposedType(int position, AM_MEDIA_TYPE *type)
{
    // There is a single type to offer, at position 0.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = AM_MEDIA_TYPE{};
    type->majortype = MEDIATYPE_Stream;
    type->subtype = MEDIASUBTYPE_Avi;
    // The stream is declared as fixed samples of one byte, so its data may be cut at any byte.
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = 1;
    type->formattype = FORMAT_None;
    return S_OK;
}

HRESULT AviMux::OutputPin::decideBufferSize(IMemAllocator *allocator,
                                            const ALLOCATOR_PROPERTIES &requirements)
{
    // The file is written through the byte stream; the samples only satisfy the agreement.
    ALLOCATOR_PROPERTIES want = requirements;
    // Requirements left at 0 are raised to 1, since an allocator cannot work with no buffers or a
    // zero alignment. All zeros thus become one buffer of one byte.
    want.cBuffers = std::max<LONG>(want.cBuffers, 1);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, 1);
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&want, &actual);
}

void AviMux::OutputPin::breakConnection()
{
    sink_ = nullptr;
    LayerOutputPin::breakConnection();
}

HRESULT createAviMux(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The local pointer holds the creation reference and QueryInterface adds the caller's. If the
    // interface is unknown, the local one is the last and its release destroys the filter.
    ComPtr<AviMux> mux = AviMux::create();
    if (!mux)
        return E_OUTOFMEMORY;
    return mux->QueryInterface(iid, out);
}

ComPtr<AviMux> AviMux::create()
{
    ComPtr<AviMux> mux;
    // The nothrow form yields null when memory runs out, which createAviMux turns into
    // E_OUTOFMEMORY.
    mux.attach(new (std::nothrow) AviMux());
    return mux;
}

AviMux::AviMux() : LayerFilter(CLSID_AviDest)
{
    // The kit's pin list is fixed, so every input exists from the start; EnumPins shows only the
    // connected ones and the first free one.
    for (int i = 0; i < kMaxInputs; ++i) {
        inputs_[static_cast<std::size_t>(i)] = new InputPin(this, i);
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
    if (iid == IID_IStreamPacing)
        return handOut(static_cast<IStreamPacing *>(this), out);
    if (iid == IID_IOutputContainer)
        return handOut(static_cast<IOutputContainer *>(this), out);
    if (iid == IID_IMediaSeeking)
        return handOut(static_cast<IMediaSeeking *>(this), out);
    return LayerFilter::queryFilterInterface(iid, out);
}

AviMux::InputPin *AviMux::firstFreeInput() const
{
    // The lowest free index wins, so a gap is filled first: with 01 and 03 connected, 02 is
    // returned.
    for (InputPin *pin : inputs_)
        if (!pin->isConnected())
            return pin;
    return nullptr;
}

// A plain increment is enough because ReceiveConnection calls this under the filter lock. Numbers
// are not handed back on disconnect, so they serve for comparing and not as stream indices.
int AviMux::nextConnectionOrder() { return connections_++; }

HRESULT AviMux::EnumPins(IEnumPins **pins)
{
    if (!pins)
        return E_POINTER;
    std::vector<ComPtr<IPin>> visible;
    {
        std::lock_guard lock(filterLock());
        // With 01 and 02 connected the list shows 01, 02, 03 and the output. When every input is
        // taken this is null and no spare pin is shown.
        const InputPin *free = firstFreeInput();
        for (InputPin *pin : inputs_)
            if (pin->isConnected() || pin == free)
                visible.emplace_back(static_cast<IPin *>(pin));
        visible.emplace_back(static_cast<IPin *>(output_));
    }
    // The references taken under the lock keep the listed pins alive for the enumerator after the
    // lock is gone.
    return ListEnumerator<PinListSource>::create(PinListSource{std::move(visible)}, pins);
}

HRESULT AviMux::SetMasterStream(LONG stream)
{
    // -1 stands for no master. There is no upper check here; seekingDurationHns falls back to the
    // first stream when the number exceeds the connected inputs.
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

REFERENCE_TIME AviMux::seekingDurationHns()
{
    IPin *upstream = nullptr;
    {
        std::lock_guard lock(filterLock());
        std::vector<InputPin *> connected;
        for (InputPin *pin : inputs_)
            if (pin->isConnected())
                connected.push_back(pin);
        // Stream numbers follow the order of connection, not the pin index: if input 02 was
        // connected before 01, master 0 means input 02.
        std::sort(connected.begin(), connected.end(),
                  [](const InputPin *a, const InputPin *b) { return a->order() < b->order(); });
        const LONG master = masterStream_.load(std::memory_order_relaxed);
        if (!connected.empty()) {
            const std::size_t which = master >= 0 && master < static_cast<LONG>(connected.size())
                                          ? static_cast<std::size_t>(master)
                                          : 0;
            upstream = connected[which]->connectedPin();
            // The extra reference keeps the upstream pin alive once the lock is released, so that
            // it can be queried without holding the filter lock.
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
            // Only a plain S_OK counts as a known duration; any other result falls through to the
            // length written so far.
            if (seeking->GetDuration(&known) == S_OK)
                return known;
        }
    }
    return writtenLength_.load(std::memory_order_relaxed);
}

} // namespace platform
