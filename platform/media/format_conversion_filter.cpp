// The conversion filters' shared transform filter: pins, type agreement on the output side, and the
// streaming calls passed through to the kind and downstream.
#include "platform/media/format_conversion_filter.h"

#include <algorithm>

#include "platform/graph/graph_codes.h"
#include "platform/graph/sample_interfaces.h"

namespace platform {

// Carries samples through a filter with one input and one output, whose conversion a subclass
// supplies. The input pin hands type checks, samples, flushes and segments to the filter, which
// runs the subclass's streaming hooks under streamLock_; these send their results out through
// outputBuffer and deliver. Output types are judged against the input's, so the input must be
// connected before the output can agree on one. Leaving Stopped with both pins connected calls
// startStream, and until that succeeds samples are refused.
class FormatConversionInputPin final : public LayerInputPin {
public:
    explicit FormatConversionInputPin(FormatConversionFilter *owner)
        : LayerInputPin(owner, u"In"), owner_(owner)
    {}

    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override { return owner_->checkInputType(type); }
    HRESULT receiveSample(IMediaSample *sample) override { return owner_->receive(sample); }
    HRESULT onEndOfStream() override { return owner_->endOfStream(); }
    HRESULT onBeginFlush() override { return owner_->beginFlush(); }
    HRESULT onEndFlush() override { return owner_->endFlush(); }
    // Whatever waits downstream waits here too.
    bool receiveCanBlock() override { return true; }

    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override
    {
        const HRESULT hr = LayerInputPin::NewSegment(start, stop, rate);
        return FAILED(hr) ? hr : owner_->newSegment(start, stop, rate);
    }

private:
    FormatConversionFilter *const owner_;
};

class FormatConversionOutputPin final : public LayerOutputPin {
public:
    explicit FormatConversionOutputPin(FormatConversionFilter *owner)
        : LayerOutputPin(owner, u"Out"), owner_(owner)
    {}

    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override
    {
        if (!owner_->input_->isConnected())
            return S_FALSE;
        // Whatever is not S_OK, an error included, becomes the plain refusal S_FALSE.
        return owner_->checkOutputType(owner_->input_->connectionType(), type) == S_OK ? S_OK : S_FALSE;
    }

    HRESULT proposedType(int position, AM_MEDIA_TYPE *type) override
    {
        if (!owner_->input_->isConnected())
            return VFW_S_NO_MORE_ITEMS;
        return owner_->proposedOutput(owner_->input_->connectionType(), position, type);
    }

    // The kind's first choice (usually the input's own rate, size or layout) goes before
    // anything the downstream pin proposes; only when that is refused do its proposals count.
    HRESULT Connect(IPin *receivePin, const AM_MEDIA_TYPE *type) override
    {
        if (!receivePin)
            return E_POINTER;
        const bool partial = !type || type->majortype == GUID_NULL || type->formattype == GUID_NULL;
        if (partial && owner_->input_->isConnected()) {
            AM_MEDIA_TYPE first{};
            HRESULT hr = proposedType(0, &first);
            if (hr == S_OK) {
                // GUID_NULL in the caller's partial type matches anything, so only a field it does
                // name can rule out the first choice. S_FALSE then leads to the ordinary connect
                // below.
                const bool fits =
                    !type || ((type->majortype == GUID_NULL || type->majortype == first.majortype) &&
                              (type->subtype == GUID_NULL || type->subtype == first.subtype));
                hr = fits ? LayerOutputPin::Connect(receivePin, &first) : S_FALSE;
            }
            // first starts out zeroed, so there is nothing to free when no type was proposed.
            FreeMediaType(first);
            // These two errors do not depend on the type, so another attempt would end the same
            // way. Other refusals go on to the ordinary connect.
            if (hr == S_OK || hr == VFW_E_ALREADY_CONNECTED || hr == VFW_E_NOT_STOPPED)
                return hr;
        }
        return LayerOutputPin::Connect(receivePin, type);
    }

    HRESULT decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements) override
    {
        // Stays 0 when the upstream allocator is not known or does not answer; outputBufferBytes
        // then has to find a size without it.
        LONG upstreamBytes = 0;
        if (IMemAllocator *upstream = owner_->input_->notifiedAllocator()) {
            ALLOCATOR_PROPERTIES props{};
            if (SUCCEEDED(upstream->GetProperties(&props)))
                upstreamBytes = props.cbBuffer;
        }
        const LONG bytes =
            owner_->outputBufferBytes(owner_->input_->connectionType(), connectionType(), upstreamBytes);
        if (bytes <= 0)
            return E_FAIL;
        ALLOCATOR_PROPERTIES want{std::max<LONG>(requirements.cBuffers, 2),
                                  std::max(requirements.cbBuffer, bytes),
                                  std::max<LONG>(requirements.cbAlign, 1), requirements.cbPrefix};
        ALLOCATOR_PROPERTIES got{};
        const HRESULT hr = allocator->SetProperties(&want, &got);
        if (FAILED(hr))
            return hr;
        // An allocator may grant less than asked. The grant is checked against what the conversion
        // needs, not against a larger size that downstream wished for.
        return got.cbBuffer >= bytes && got.cBuffers >= 1 ? S_OK : E_FAIL;
    }

private:
    FormatConversionFilter *const owner_;
};

FormatConversionFilter::FormatConversionFilter(REFCLSID clsid) : LayerFilter(clsid)
{
    input_ = new FormatConversionInputPin(this);
    addPin(input_);
    output_ = new FormatConversionOutputPin(this);
    addPin(output_);
}

FormatConversionFilter::~FormatConversionFilter() = default;

IPin *FormatConversionFilter::inputPin() const { return input_; }
IPin *FormatConversionFilter::outputPin() const { return output_; }
const AM_MEDIA_TYPE &FormatConversionFilter::inputType() const { return input_->connectionType(); }
const AM_MEDIA_TYPE &FormatConversionFilter::outputType() const { return output_->connectionType(); }

HRESULT FormatConversionFilter::onPause(FILTER_STATE from)
{
    // Going from Running to Paused keeps the conversion state, so a resumed stream goes on where
    // it was.
    if (from != State_Stopped)
        return S_OK;
    std::lock_guard lock(streamLock_);
    started_ = false;
    // An unconnected filter may still pause; started_ stays false and receive turns samples away.
    if (!input_->isConnected() || !output_->isConnected())
        return S_OK;
    const HRESULT hr = startStream(input_->connectionType(), output_->connectionType());
    started_ = SUCCEEDED(hr);
    return hr;
}

// streamLock_ is held through convert, which also delivers downstream, so a blocked delivery keeps
// flush and finish waiting.
HRESULT FormatConversionFilter::receive(IMediaSample *sample)
{
    std::lock_guard lock(streamLock_);
    if (!started_)
        return VFW_E_NOT_CONNECTED;
    return convert(sample);
}

// The tail goes out under the lock, the end of stream after it is released. The end is sent even
// when finish fails, so downstream is not left waiting, and the error from finish is returned in
// preference.
HRESULT FormatConversionFilter::endOfStream()
{
    HRESULT hr = S_OK;
    {
        std::lock_guard lock(streamLock_);
        if (started_)
            hr = finish();
    }
    if (!output_->isConnected())
        return S_OK;
    const HRESULT sent = output_->deliverEndOfStream();
    return FAILED(hr) ? hr : sent;
}

HRESULT FormatConversionFilter::beginFlush()
{
    // Downstream first, so that a Receive of ours held there returns and frees streamLock_.
    const HRESULT hr = output_->isConnected() ? output_->deliverBeginFlush() : S_OK;
    std::lock_guard lock(streamLock_);
    // Without a successful startStream there is no running conversion to reset.
    if (started_)
        flush();
    return hr;
}

HRESULT FormatConversionFilter::endFlush()
{
    return output_->isConnected() ? output_->deliverEndFlush() : S_OK;
}

HRESULT FormatConversionFilter::newSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // The segment goes straight to the connected pin; with none there is nobody to tell, and the
    // call succeeds.
    IPin *peer = output_->connectedPin();
    return peer ? peer->NewSegment(start, stop, rate) : S_OK;
}

HRESULT FormatConversionFilter::outputBuffer(IMediaSample **sample)
{
    return output_->getDeliveryBuffer(sample);
}

HRESULT FormatConversionFilter::deliver(IMediaSample *sample) { return output_->deliver(sample); }

} // namespace platform
