// The compressor filters' shared part: pins, the run's end, packet delivery, the configuration
// interfaces and the factory the compressor monikers bind through.
#include "platform/media/compressor_filter.h"

#include <algorithm>
#include <cstring>

#include "platform/com/class_registry.h"
#include "platform/graph/compressor_factory.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/sample_interfaces.h"
#include "platform/media/compressor_filter_kinds.h"
#include "platform/media/mux_stream_needs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

namespace platform {

class CompressorInputPin final : public LayerInputPin {
public:
    explicit CompressorInputPin(CompressorFilter *owner) : LayerInputPin(owner, u"In"), owner_(owner) {}

    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override { return owner_->checkInputType(type); }

    // The encoder opens with the connection, so a format it refuses is refused here rather than
    // at the first Pause.
    HRESULT ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override
    {
        const HRESULT hr = LayerInputPin::ReceiveConnection(connector, type);
        if (hr != S_OK)
            return hr;
        HRESULT opened;
        {
            std::lock_guard lock(owner_->filterLock());
            opened = owner_->inputConnected();
        }
        if (FAILED(opened)) {
            Disconnect();
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        return S_OK;
    }

    HRESULT receiveSample(IMediaSample *sample) override { return owner_->receive(sample); }
    HRESULT onEndOfStream() override { return owner_->endOfStream(); }

protected:
    void breakConnection() override
    {
        owner_->inputDisconnected();
        LayerInputPin::breakConnection();
    }

private:
    CompressorFilter *const owner_;
};

class CompressorOutputPin final : public LayerOutputPin, public IEncodedStreamInfo {
public:
    explicit CompressorOutputPin(CompressorFilter *owner) : LayerOutputPin(owner, u"Out"), owner_(owner) {}

    HRESULT QueryInterface(REFIID iid, void **out) override { return LayerPin::QueryInterface(iid, out); }
    ULONG AddRef() override { return LayerPin::AddRef(); }
    ULONG Release() override { return LayerPin::Release(); }

    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override
    {
        // The filter lock is held on connection calls but not on QueryAccept, so the proposal is
        // built under streamLock_ alone; the input's connection cannot change meanwhile.
        AM_MEDIA_TYPE own{};
        if (proposedType(0, &own) != S_OK)
            return S_FALSE;
        const bool same = type.majortype == own.majortype && type.subtype == own.subtype &&
                          type.formattype == own.formattype && type.pbFormat && type.cbFormat >= 18;
        FreeMediaType(own);
        return same ? S_OK : S_FALSE;
    }

    HRESULT proposedType(int position, AM_MEDIA_TYPE *type) override
    {
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        std::lock_guard lock(owner_->streamLock_);
        if (!owner_->encoderOpen())
            return VFW_S_NO_MORE_ITEMS;
        return owner_->outputType(owner_->bitRate_, type);
    }

    HRESULT decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements) override
    {
        LONG packetBytes = 0;
        {
            std::lock_guard lock(owner_->streamLock_);
            if (!owner_->encoderOpen())
                return VFW_E_NOT_CONNECTED;
            packetBytes = owner_->maxPacketBytes();
        }
        // A drain hands out several packets at once; a few buffers keep a receiver that holds
        // on to one sample briefly from stalling the delivery.
        ALLOCATOR_PROPERTIES want{std::max<LONG>(requirements.cBuffers, 4),
                                  std::max<LONG>(requirements.cbBuffer, packetBytes),
                                  std::max<LONG>(requirements.cbAlign, 1), requirements.cbPrefix};
        ALLOCATOR_PROPERTIES got{};
        const HRESULT hr = allocator->SetProperties(&want, &got);
        if (FAILED(hr))
            return hr;
        return got.cbBuffer >= packetBytes && got.cBuffers >= 1 ? S_OK : E_FAIL;
    }

    // IEncodedStreamInfo
    const AVCodecParameters *codecParameters() override { return owner_->parameters_.get(); }
    AVRational timeBase() override { return owner_->timeBase_; }

protected:
    HRESULT queryPinInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IEncodedStreamInfo && owner_->parameters_)
            return handOut(static_cast<IEncodedStreamInfo *>(this), out);
        if (iid == IID_IAMStreamConfig || (iid == IID_IAMVideoCompression && owner_->isVideo()))
            return owner_->queryFilterInterface(iid, out);
        if (iid == IID_IMediaSeeking) {
            // A compressor keeps the timeline it is given: positions and the duration are the
            // upstream pin's, so a multiplexer downstream can tell how long the film is.
            ComPtr<IPin> upstream;
            if (owner_->input_->ConnectedTo(upstream.put()) == S_OK)
                return upstream->QueryInterface(iid, out);
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return LayerOutputPin::queryPinInterface(iid, out);
    }

private:
    CompressorFilter *const owner_;
};

CompressorFilter::CompressorFilter(const EncoderEntry &encoder, REFCLSID clsid)
    : LayerFilter(clsid), encoder_(encoder)
{
    input_ = new CompressorInputPin(this);
    addPin(input_);
    output_ = new CompressorOutputPin(this);
    addPin(output_);
}

CompressorFilter::~CompressorFilter() = default;

IPin *CompressorFilter::inputPin() const { return input_; }
IPin *CompressorFilter::outputPin() const { return output_; }

HRESULT CompressorFilter::queryFilterInterface(REFIID iid, void **out)
{
    if (iid == IID_IAMStreamConfig)
        return handOut(static_cast<IAMStreamConfig *>(this), out);
    if (iid == IID_IAMVideoCompression && isVideo())
        return handOut(static_cast<IAMVideoCompression *>(this), out);
    return noInterface(out);
}

HRESULT CompressorFilter::inputConnected()
{
    std::lock_guard lock(streamLock_);
    const HRESULT hr = openEncoder(input_->connectionType(), bitRate_, keyFrameRate_);
    if (FAILED(hr)) {
        closeEncoder();
        return hr;
    }
    drained_ = false;
    return copyParameters();
}

void CompressorFilter::inputDisconnected()
{
    std::lock_guard lock(streamLock_);
    closeEncoder();
}

HRESULT CompressorFilter::copyParameters()
{
    if (!parameters_)
        parameters_.reset(avcodec_parameters_alloc());
    if (!parameters_ || avcodec_parameters_copy(parameters_.get(), encoderParameters()) < 0)
        return E_OUTOFMEMORY;
    timeBase_ = encoderTimeBase();
    return S_OK;
}

HRESULT CompressorFilter::reopenLocked(int64_t bitRate, int keyFrameRate)
{
    std::lock_guard lock(streamLock_);
    closeEncoder();
    if (SUCCEEDED(openEncoder(input_->connectionType(), bitRate, keyFrameRate))) {
        drained_ = false;
        return copyParameters();
    }
    // The settings that worked before still do; keep the filter usable with them.
    closeEncoder();
    if (SUCCEEDED(openEncoder(input_->connectionType(), bitRate_, keyFrameRate_))) {
        drained_ = false;
        copyParameters();
    }
    return E_FAIL;
}

namespace {

// What the multiplexer input `receiver` asks for; false for any other receiver or none.
bool downstreamWantsGlobalHeader(IPin *receiver)
{
    if (receiver == nullptr)
        return false;
    void *raw = nullptr;
    if (FAILED(receiver->QueryInterface(IID_IMuxStreamNeeds, &raw)) || raw == nullptr)
        return false;
    ComPtr<IMuxStreamNeeds> needs;
    needs.attach(static_cast<IMuxStreamNeeds *>(raw));
    return needs->wantsGlobalHeader();
}

} // namespace

HRESULT CompressorFilter::onPause(FILTER_STATE from)
{
    if (from != State_Stopped)
        return S_OK;
    const bool wantsGlobalHeader = downstreamWantsGlobalHeader(output_->connectedPin());
    std::lock_guard lock(streamLock_);
    endSent_ = false;
    if (!input_->isConnected())
        return S_OK;
    if (drained_ || !encoderOpen() || wantsGlobalHeader != globalHeader_) {
        // A drained encoder takes no more frames: the new run gets a fresh one with the same
        // settings, so the parameters the multiplexer read stay true. The multiplexer reads
        // them when its first packet comes, after this.
        globalHeader_ = wantsGlobalHeader;
        closeEncoder();
        const HRESULT hr = openEncoder(input_->connectionType(), bitRate_, keyFrameRate_);
        if (FAILED(hr))
            return hr;
        drained_ = false;
        return copyParameters();
    }
    return S_OK;
}

HRESULT CompressorFilter::receive(IMediaSample *sample)
{
    std::lock_guard lock(streamLock_);
    if (drained_ || endSent_ || !encoderOpen())
        return VFW_E_WRONG_STATE;
    const HRESULT hr = prepareForSample(sample);
    return FAILED(hr) ? hr : encodeSample(sample);
}

HRESULT CompressorFilter::endOfStream() { return finishRun(); }

HRESULT CompressorFilter::finishRun()
{
    std::lock_guard lock(streamLock_);
    HRESULT hr = S_OK;
    if (!drained_ && encoderOpen()) {
        drained_ = true;
        hr = drainEncoder();
    }
    if (!endSent_) {
        endSent_ = true;
        if (output_->isConnected())
            output_->deliverEndOfStream();
    }
    return hr;
}

HRESULT CompressorFilter::Stop()
{
    // The last packets must reach the multiplexer before this filter's pins stop, and the
    // drain must not run under the filter lock (delivery calls into the next filter).
    if (state() != State_Stopped)
        finishRun();
    return LayerFilter::Stop();
}

HRESULT CompressorFilter::deliverPacket(const AVPacket &packet)
{
    ComPtr<IMediaSample> sample;
    HRESULT hr = output_->getDeliveryBuffer(sample.put());
    if (FAILED(hr))
        return hr;
    BYTE *buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || sample->GetSize() < packet.size)
        return VFW_E_BUFFER_OVERFLOW;
    if (packet.size > 0)
        std::memcpy(buffer, packet.data, static_cast<std::size_t>(packet.size));
    sample->SetActualDataLength(packet.size);

    const AVRational hns{1, 10'000'000};
    REFERENCE_TIME start = av_rescale_q(packet.pts, timeBase_, hns);
    REFERENCE_TIME stop = av_rescale_q(packet.pts + packet.duration, timeBase_, hns);
    sample->SetTime(&start, &stop);
    LONGLONG mediaStart = packet.pts;
    LONGLONG mediaEnd = packet.dts;
    sample->SetMediaTime(&mediaStart, &mediaEnd);
    sample->SetSyncPoint((packet.flags & AV_PKT_FLAG_KEY) != 0);

    hr = output_->deliver(sample.get());
    // S_FALSE is the receiver declining further samples, which ends nothing here: the run's
    // end still comes from the source or from Stop.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CompressorFilter::SetFormat(AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard lock(filterLock());
    if (state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    int64_t rate = 0;
    const HRESULT hr = bitRateOf(*type, &rate);
    if (FAILED(hr))
        return hr;
    if (input_->isConnected()) {
        const HRESULT reopened = reopenLocked(rate, keyFrameRate_);
        if (FAILED(reopened))
            return reopened;
    }
    bitRate_ = rate;
    return S_OK;
}

HRESULT CompressorFilter::GetFormat(AM_MEDIA_TYPE **type)
{
    if (!type)
        return E_POINTER;
    *type = nullptr;
    std::lock_guard lock(filterLock());
    std::lock_guard stream(streamLock_);
    if (!encoderOpen())
        return VFW_E_NOT_CONNECTED;
    AM_MEDIA_TYPE mt{};
    const HRESULT hr = outputType(bitRate_, &mt);
    if (FAILED(hr))
        return hr;
    *type = CreateMediaType(&mt);
    FreeMediaType(mt);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CompressorFilter::GetNumberOfCapabilities(int *, int *) { return E_NOTIMPL; }
HRESULT CompressorFilter::GetStreamCaps(int, AM_MEDIA_TYPE **, BYTE *) { return E_NOTIMPL; }

HRESULT CompressorFilter::put_KeyFrameRate(long keyFrameRate)
{
    std::lock_guard lock(filterLock());
    if (state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    const int rate = keyFrameRate < 0 ? 0 : static_cast<int>(std::min<long>(keyFrameRate, 1 << 20));
    if (input_->isConnected()) {
        const HRESULT reopened = reopenLocked(bitRate_, rate);
        if (FAILED(reopened))
            return reopened;
    }
    keyFrameRate_ = rate;
    return S_OK;
}

HRESULT CompressorFilter::get_KeyFrameRate(long *keyFrameRate)
{
    if (!keyFrameRate)
        return E_POINTER;
    std::lock_guard lock(filterLock());
    *keyFrameRate = keyFrameRate_;
    return S_OK;
}

HRESULT CompressorFilter::GetInfo(LPWSTR version, int *versionBytes, LPWSTR description,
                                  int *descriptionBytes, long *defaultKeyFrameRate,
                                  long *defaultPFramesPerKey, double *defaultQuality, long *capabilities)
{
    // Strings are copied as far as the caller's byte counts allow, always terminated; the counts
    // come back as the bytes the whole string needs.
    auto copyText = [](const std::u16string &text, LPWSTR target, int *bytes) {
        if (!bytes)
            return;
        const int needed = static_cast<int>((text.size() + 1) * sizeof(char16_t));
        if (target && *bytes >= static_cast<int>(sizeof(char16_t))) {
            const std::size_t room = static_cast<std::size_t>(*bytes) / sizeof(char16_t) - 1;
            const std::size_t n = std::min(room, text.size());
            std::copy_n(text.begin(), n, target);
            target[n] = u'\0';
        }
        *bytes = needed;
    };
    copyText(u"", version, versionBytes);
    copyText(std::u16string(encoder_.friendlyName.begin(), encoder_.friendlyName.end()), description,
             descriptionBytes);
    if (defaultKeyFrameRate)
        *defaultKeyFrameRate = 0;
    if (defaultPFramesPerKey)
        *defaultPFramesPerKey = 0;
    if (defaultQuality)
        *defaultQuality = -1.0; // no quality setting
    if (capabilities)
        *capabilities = CompressionCaps_CanKeyFrame;
    return S_OK;
}

HRESULT makeCompressorFilter(const EncoderEntry &encoder, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CompressorFilter *filter = encoder.kind == EncoderKind::Video ? newVideoCompressorFilter(encoder)
                                                                  : newAudioCompressorFilter(encoder);
    if (!filter)
        return E_OUTOFMEMORY;
    const HRESULT hr = filter->QueryInterface(iid, out);
    filter->Release();
    return hr;
}

void installCompressorFilters() { setCompressorFilterFactory(&makeCompressorFilter); }

} // namespace platform
