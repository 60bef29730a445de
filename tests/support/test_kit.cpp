// The tests' kit of filters: the push source, the recording sink and the pin look-ups.
#include "test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/graph/graph_codes.h"

namespace test_kit {
namespace {

constexpr CLSID kPushSourceClsid = {
    0x3A1B2C40, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
constexpr CLSID kRecordingSinkClsid = {
    0x3A1B2C41, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};

// A held Receive gives up after this, so that a test that never releases it fails instead of
// hanging.
constexpr std::uint32_t kHoldBoundMs = 30000;

} // namespace

std::vector<ComPtr<IPin>> pinsOf(IBaseFilter *filter, PIN_DIRECTION wanted)
{
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> list;
    if (!filter || FAILED(filter->EnumPins(list.put())) || !list)
        return pins;
    IPin *pin = nullptr;
    while (list->Next(1, &pin, nullptr) == S_OK) {
        ComPtr<IPin> held;
        held.attach(pin);
        PIN_DIRECTION direction{};
        if (SUCCEEDED(held->QueryDirection(&direction)) && direction == wanted)
            pins.push_back(held);
    }
    return pins;
}

ComPtr<IPin> freePin(IBaseFilter *filter, PIN_DIRECTION wanted)
{
    for (ComPtr<IPin> &pin : pinsOf(filter, wanted)) {
        ComPtr<IPin> peer;
        if (pin->ConnectedTo(peer.put()) != S_OK)
            return pin;
    }
    return {};
}

ComPtr<IPin> pinNamed(IBaseFilter *filter, const char16_t *name)
{
    ComPtr<IPin> pin;
    if (filter)
        filter->FindPin(name, pin.put());
    return pin;
}

PushPin::PushPin(platform::LayerFilter *filter, const std::vector<const AM_MEDIA_TYPE *> &types,
                 LONG bufferBytes, TypeMatch match)
    : LayerOutputPin(filter, u"Out"), bufferBytes_(bufferBytes), match_(match)
{
    for (const AM_MEDIA_TYPE *type : types) {
        auto owned = std::make_unique<platform::OwnedMediaType>();
        owned->assign(*type);
        types_.push_back(std::move(owned));
    }
}

HRESULT PushPin::checkMediaType(const AM_MEDIA_TYPE &type)
{
    if (match_ == TypeMatch::any)
        return S_OK;
    if (types_.empty())
        return S_FALSE;
    const AM_MEDIA_TYPE &own = types_.front()->get();
    if (type.majortype != own.majortype)
        return S_FALSE;
    return match_ == TypeMatch::majorType || type.subtype == own.subtype ? S_OK : S_FALSE;
}

HRESULT PushPin::proposedType(int position, AM_MEDIA_TYPE *type)
{
    if (position < 0 || static_cast<std::size_t>(position) >= types_.size())
        return VFW_S_NO_MORE_ITEMS;
    return CopyMediaType(type, &types_[static_cast<std::size_t>(position)]->get());
}

HRESULT PushPin::decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements)
{
    seenRequirements = requirements;
    ALLOCATOR_PROPERTIES want{std::max<LONG>(requirements.cBuffers, 2),
                              std::max<LONG>(requirements.cbBuffer, bufferBytes_),
                              std::max<LONG>(requirements.cbAlign, 1), requirements.cbPrefix};
    ALLOCATOR_PROPERTIES got{};
    return allocator->SetProperties(&want, &got);
}

HRESULT PushPin::deliverBytes(const void *bytes, std::size_t length, const REFERENCE_TIME *start,
                              const REFERENCE_TIME *stop)
{
    ComPtr<IMediaSample> sample;
    HRESULT hr = getDeliveryBuffer(sample.put());
    if (FAILED(hr))
        return hr;
    BYTE *data = nullptr;
    hr = sample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    if (length > static_cast<std::size_t>(sample->GetSize()))
        return E_INVALIDARG;
    if (length > 0)
        std::memcpy(data, bytes, length);
    sample->SetActualDataLength(static_cast<LONG>(length));
    if (start) {
        REFERENCE_TIME s = *start, e = *stop;
        sample->SetTime(&s, &e);
    }
    return deliver(sample.get());
}

HRESULT PushPin::send(const void *bytes, std::size_t length, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    return deliverBytes(bytes, length, &start, &stop);
}

HRESULT PushPin::sendUntimed(const std::vector<BYTE> &bytes)
{
    return deliverBytes(bytes.data(), bytes.size(), nullptr, nullptr);
}

PushSource::PushSource(const std::vector<const AM_MEDIA_TYPE *> &types, LONG bufferBytes, TypeMatch match)
    : LayerFilter(kPushSourceClsid), pin(new PushPin(this, types, bufferBytes, match))
{
    addPin(pin);
}

ComPtr<PushSource> PushSource::create(const AM_MEDIA_TYPE &type, LONG bufferBytes, TypeMatch match)
{
    return create(std::vector<const AM_MEDIA_TYPE *>{&type}, bufferBytes, match);
}

ComPtr<PushSource> PushSource::create(const std::vector<const AM_MEDIA_TYPE *> &types, LONG bufferBytes,
                                      TypeMatch match)
{
    ComPtr<PushSource> source;
    source.attach(new PushSource(types, bufferBytes, match));
    return source;
}

std::vector<int16_t> pcm16(const std::vector<SampleRecord> &samples)
{
    std::vector<int16_t> values;
    for (const SampleRecord &s : samples) {
        const std::size_t at = values.size();
        values.resize(at + s.bytes.size() / 2);
        std::memcpy(values.data() + at, s.bytes.data(), (s.bytes.size() / 2) * 2);
    }
    return values;
}

RecordingPin::RecordingPin(RecordingSink *sink, std::function<bool(const AM_MEDIA_TYPE &)> accepts)
    : LayerInputPin(sink, u"In"), sink_(sink), accepts_(std::move(accepts))
{}

HRESULT RecordingPin::checkMediaType(const AM_MEDIA_TYPE &type)
{
    return !accepts_ || accepts_(type) ? S_OK : S_FALSE;
}

HRESULT RecordingPin::proposedType(int position, AM_MEDIA_TYPE *type)
{
    if (position < 0 || static_cast<std::size_t>(position) >= sink_->proposals.size())
        return VFW_S_NO_MORE_ITEMS;
    return CopyMediaType(type, &sink_->proposals[static_cast<std::size_t>(position)]->get());
}

HRESULT RecordingPin::receiveSample(IMediaSample *sample) { return sink_->keep(sample); }

HRESULT RecordingPin::onEndOfStream()
{
    sink_->ended();
    return sink_->completes ? sink_->notifyEvent(EC_COMPLETE, S_OK, 0) : S_OK;
}

HRESULT RecordingPin::onBeginFlush()
{
    sink_->release();
    return S_OK;
}

bool RecordingPin::receiveCanBlock() { return sink_->blocking; }

RecordingSink::RecordingSink(std::function<bool(const AM_MEDIA_TYPE &)> accepts)
    : LayerFilter(kRecordingSinkClsid), pin(new RecordingPin(this, std::move(accepts)))
{
    addPin(pin);
}

ComPtr<RecordingSink> RecordingSink::create(std::function<bool(const AM_MEDIA_TYPE &)> accepts)
{
    ComPtr<RecordingSink> sink;
    sink.attach(new RecordingSink(std::move(accepts)));
    return sink;
}

HRESULT RecordingSink::keep(IMediaSample *sample)
{
    SampleRecord r;
    r.timeResult = sample->GetTime(&r.start, &r.stop);
    r.mediaTimeResult = sample->GetMediaTime(&r.mediaStart, &r.mediaStop);
    r.syncPoint = sample->IsSyncPoint() == S_OK;
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    r.arrivalResult = streamTime(&r.arrivedAt);
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_POINTER;
    r.bytes.assign(data, data + sample->GetActualDataLength());
    std::size_t number = 0;
    {
        std::lock_guard lock(lock_);
        samples_.push_back(std::move(r));
        number = samples_.size();
        changed_.notify_all();
    }
    if (static_cast<int>(number) == holdAt.load()) {
        held.set();
        if (!release_.wait(kHoldBoundMs)) {
            ADD_FAILURE() << "the held sample " << number
                          << " was released neither by the test nor by a flush";
            return E_FAIL;
        }
    }
    return S_OK;
}

void RecordingSink::ended()
{
    std::lock_guard lock(lock_);
    ++ends_;
    changed_.notify_all();
}

std::vector<SampleRecord> RecordingSink::samples()
{
    std::lock_guard lock(lock_);
    return samples_;
}

void RecordingSink::clear()
{
    std::lock_guard lock(lock_);
    samples_.clear();
}

std::size_t RecordingSink::sampleCount()
{
    std::lock_guard lock(lock_);
    return samples_.size();
}

int RecordingSink::endOfStreamCount()
{
    std::lock_guard lock(lock_);
    return ends_;
}

bool RecordingSink::waitForSamples(std::size_t count, std::chrono::milliseconds bound)
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, bound, [&] { return samples_.size() >= count; });
}

bool RecordingSink::waitForEndOfStream(int count, std::chrono::milliseconds bound)
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, bound, [&] { return ends_ >= count; });
}

} // namespace test_kit
