// The tests' kit of filters: the push source, the recording sink and the pin look-ups.
#include "test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/com/ref_counted.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/memory_allocator.h"

namespace test_kit {
namespace {

// A held Receive gives up after this, so that a test that never releases it fails instead of
// hanging.
constexpr auto kHoldBound = std::chrono::seconds(30);

std::atomic<long> gLiveDoubles{0};

class ShortAllocator final : public platform::RefCounted<IMemAllocator> {
public:
    ShortAllocator()
    {
        gLiveDoubles.fetch_add(1);
        platform::createMemoryAllocator(IID_IMemAllocator, reinterpret_cast<void **>(inner_.put()));
    }
    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMemAllocator)
            return handOut(static_cast<IMemAllocator *>(this), out);
        return noInterface(out);
    }
    HRESULT SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) override
    {
        const HRESULT hr = inner_->SetProperties(request, actual);
        if (SUCCEEDED(hr) && actual)
            actual->cbBuffer = request->cbBuffer - 1;
        return hr;
    }
    HRESULT GetProperties(ALLOCATOR_PROPERTIES *props) override { return inner_->GetProperties(props); }
    HRESULT Commit() override { return inner_->Commit(); }
    HRESULT Decommit() override { return inner_->Decommit(); }
    HRESULT GetBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *end, DWORD flags) override
    {
        return inner_->GetBuffer(sample, start, end, flags);
    }
    HRESULT ReleaseBuffer(IMediaSample *sample) override { return inner_->ReleaseBuffer(sample); }

private:
    ~ShortAllocator() override { gLiveDoubles.fetch_sub(1); }
    ComPtr<IMemAllocator> inner_;
};

} // namespace

std::unique_ptr<platform::OwnedMediaType> copyOf(const AM_MEDIA_TYPE &type)
{
    auto owned = std::make_unique<platform::OwnedMediaType>();
    owned->assign(type);
    return owned;
}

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
    for (const AM_MEDIA_TYPE *type : types)
        types_.push_back(copyOf(*type));
}

HRESULT PushPin::checkMediaType(const AM_MEDIA_TYPE &type)
{
    if (match_ == TypeMatch::any)
        return S_OK;
    if (types_.empty())
        return S_FALSE;
    if (match_ == TypeMatch::majorType) {
        const bool known = std::any_of(types_.begin(), types_.end(), [&](const auto &own) {
            return own->get().majortype == type.majortype;
        });
        return known ? S_OK : S_FALSE;
    }
    const AM_MEDIA_TYPE &own = types_.front()->get();
    return type.majortype == own.majortype && type.subtype == own.subtype ? S_OK : S_FALSE;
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

std::unique_ptr<platform::OwnedMediaType> rgb32Type(int width, int height, REFERENCE_TIME frameHns)
{
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = frameHns;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 32;
    vih.bmiHeader.biSizeImage = static_cast<DWORD>(width * std::abs(height) * 4);
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB32;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = vih.bmiHeader.biSizeImage;
    mt.formattype = FORMAT_VideoInfo;
    mt.cbFormat = sizeof(vih);
    mt.pbFormat = reinterpret_cast<BYTE *>(&vih);
    return copyOf(mt);
}

std::unique_ptr<platform::OwnedMediaType> pcmType(DWORD rate, WORD channels, WORD bits)
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = wfx.nBlockAlign;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof(wfx);
    mt.pbFormat = reinterpret_cast<BYTE *>(&wfx);
    return copyOf(mt);
}

StreamingPin::StreamingPin(platform::LayerFilter *filter, const char16_t *name, const AM_MEDIA_TYPE &type,
                           LONG bufferBytes, FillFunction fillFunction, const GUID *category)
    : LayerOutputPin(filter, name), fill(std::move(fillFunction)), bufferBytes_(bufferBytes),
      category_(category ? std::optional<GUID>(*category) : std::nullopt)
{
    type_.assign(type);
}

HRESULT StreamingPin::queryPinInterface(REFIID iid, void **out)
{
    if (iid == IID_IKsPropertySet && category_)
        return handOut(static_cast<IKsPropertySet *>(this), out);
    return LayerOutputPin::queryPinInterface(iid, out);
}

HRESULT StreamingPin::Get(REFGUID set, DWORD id, void *, DWORD, void *data, DWORD bytes, DWORD *returned)
{
    if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY)
        return E_NOTIMPL;
    if (!data || !returned || bytes < sizeof(GUID))
        return E_POINTER;
    std::memcpy(data, &*category_, sizeof(GUID));
    *returned = sizeof(GUID);
    return S_OK;
}

HRESULT StreamingPin::QuerySupported(REFGUID set, DWORD id, DWORD *support)
{
    if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY)
        return E_NOTIMPL;
    *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

StreamingPin::~StreamingPin() { join(); }

HRESULT StreamingPin::checkMediaType(const AM_MEDIA_TYPE &type)
{
    const AM_MEDIA_TYPE &own = type_.get();
    const bool same =
        type.majortype == own.majortype && type.subtype == own.subtype && type.formattype == own.formattype &&
        type.cbFormat == own.cbFormat &&
        (own.cbFormat == 0 || (type.pbFormat && std::memcmp(type.pbFormat, own.pbFormat, own.cbFormat) == 0));
    return same ? S_OK : S_FALSE;
}

HRESULT StreamingPin::proposedType(int position, AM_MEDIA_TYPE *type)
{
    return position == 0 ? CopyMediaType(type, &type_.get()) : VFW_S_NO_MORE_ITEMS;
}

HRESULT StreamingPin::decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements)
{
    ALLOCATOR_PROPERTIES want{2, bufferBytes_, 1, requirements.cbPrefix};
    ALLOCATOR_PROPERTIES got{};
    const HRESULT hr = allocator->SetProperties(&want, &got);
    if (FAILED(hr))
        return hr;
    return got.cbBuffer < bufferBytes_ ? E_FAIL : S_OK;
}

HRESULT StreamingPin::start()
{
    if (thread_.joinable())
        return E_UNEXPECTED; // the last run's thread was not joined
    stopping_.store(false);
    thread_ = std::thread([this] { stream(); });
    return S_OK;
}

void StreamingPin::join()
{
    stopping_.store(true);
    if (thread_.joinable())
        thread_.join();
}

void StreamingPin::stream()
{
    while (!stopping_.load()) {
        ComPtr<IMediaSample> sample;
        if (FAILED(getDeliveryBuffer(sample.put())) || !sample)
            return; // the allocator was decommitted: the filter stops
        const int index = fillCalls.fetch_add(1);
        HRESULT hr = S_OK;
        if (fill) {
            hr = fill(sample.get(), index);
        } else {
            BYTE *data = nullptr;
            sample->GetPointer(&data);
            data[0] = static_cast<BYTE>(index);
            REFERENCE_TIME start = index, end = index + 1;
            sample->SetTime(&start, &end);
        }
        if (hr == S_FALSE) {
            deliverEndOfStream();
            return;
        }
        if (FAILED(hr)) {
            deliverEndOfStream();
            filter()->notifyEvent(EC_ERRORABORT, hr, 0);
            return;
        }
        if (deliver(sample.get()) != S_OK)
            return;
    }
}

void StateLog::add(const std::string &entry)
{
    std::lock_guard lock(lock_);
    entries_.push_back(entry);
}

std::vector<std::string> StateLog::entries()
{
    std::lock_guard lock(lock_);
    return entries_;
}

void StateLog::clear()
{
    std::lock_guard lock(lock_);
    entries_.clear();
}

StreamingSource::StreamingSource(const std::vector<StreamSpec> &pins, StateLog *log, std::string name)
    : LayerFilter(kStreamingSourceClsid), log_(log), name_(std::move(name))
{
    for (const StreamSpec &spec : pins) {
        auto *pin = new StreamingPin(this, spec.name, *spec.type, spec.bufferBytes, spec.fill, spec.category);
        pins_.push_back(pin);
        addPin(pin);
    }
}

StreamingSource::~StreamingSource()
{
    for (StreamingPin *pin : pins_)
        pin->join();
}

ComPtr<StreamingSource> StreamingSource::create(const std::vector<StreamSpec> &pins, StateLog *log,
                                                std::string name)
{
    ComPtr<StreamingSource> source;
    source.attach(new StreamingSource(pins, log, std::move(name)));
    return source;
}

HRESULT StreamingSource::onPause(FILTER_STATE from)
{
    if (from != State_Stopped)
        return S_OK;
    for (StreamingPin *pin : pins_) {
        if (!pin->isConnected())
            continue;
        const HRESULT hr = pin->start();
        if (FAILED(hr))
            return hr; // the base stops again, and Stop joins what started
    }
    return S_OK;
}

HRESULT StreamingSource::Stop()
{
    if (log_)
        log_->add(name_ + ":Stop");
    for (StreamingPin *pin : pins_)
        pin->stopping_.store(true);
    // Decommits the allocators, which wakes a thread waiting for a buffer.
    const HRESULT hr = LayerFilter::Stop();
    for (StreamingPin *pin : pins_)
        pin->join();
    return hr;
}

HRESULT StreamingSource::Pause()
{
    if (log_)
        log_->add(name_ + ":Pause");
    return LayerFilter::Pause();
}

HRESULT StreamingSource::Run(REFERENCE_TIME start)
{
    if (log_)
        log_->add(name_ + ":Run");
    return LayerFilter::Run(start);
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

HRESULT RecordingPin::allocatorRequirements(ALLOCATOR_PROPERTIES *props)
{
    if (!sink_->requirements)
        return E_NOTIMPL;
    *props = *sink_->requirements;
    return S_OK;
}

HRESULT RecordingPin::GetAllocator(IMemAllocator **allocator)
{
    if (!sink_->ownAllocator)
        return LayerInputPin::GetAllocator(allocator);
    if (!allocator)
        return E_POINTER;
    *allocator = sink_->ownAllocator.get();
    (*allocator)->AddRef();
    return S_OK;
}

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
    r.preroll = sample->IsPreroll() == S_OK;
    AM_MEDIA_TYPE *changed = nullptr;
    r.typeChanged = sample->GetMediaType(&changed) == S_OK;
    DeleteMediaType(changed);
    r.size = sample->GetSize();
    r.length = sample->GetActualDataLength();
    r.arrivalResult = streamTime(&r.arrivedAt);
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_POINTER;
    if (r.length > 0) {
        r.firstByte = data[0];
        r.uniform = std::all_of(data + 1, data + r.length, [&](BYTE b) { return b == data[0]; });
    }

    std::unique_lock lock(lock_);
    const std::size_t index = received_;
    if (index >= acceptLimit)
        return S_FALSE;
    if (index < keepBytes)
        r.bytes.assign(data, data + r.length);
    if (index == holdAt.load() && !released_) {
        held_ = true;
        changed_.notify_all();
        if (!changed_.wait_for(lock, kHoldBound, [&] { return released_; })) {
            ADD_FAILURE() << "the held sample " << index
                          << " was released neither by the test nor by a flush";
            return E_FAIL;
        }
    }
    ++received_;
    if (samples_.size() < recordLimit)
        samples_.push_back(std::move(r));
    changed_.notify_all();
    return S_OK;
}

HRESULT RecordingSink::Stop()
{
    if (log)
        log->add(name + ":Stop");
    return LayerFilter::Stop();
}

HRESULT RecordingSink::Pause()
{
    if (log)
        log->add(name + ":Pause");
    return LayerFilter::Pause();
}

HRESULT RecordingSink::Run(REFERENCE_TIME start)
{
    if (log)
        log->add(name + ":Run");
    return LayerFilter::Run(start);
}

void RecordingSink::release()
{
    std::lock_guard lock(lock_);
    released_ = true;
    changed_.notify_all();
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
    received_ = 0;
}

std::size_t RecordingSink::receivedCount()
{
    std::lock_guard lock(lock_);
    return received_;
}

ComPtr<IMemAllocator> RecordingSink::notifiedAllocator()
{
    std::lock_guard lock(filterLock());
    return ComPtr<IMemAllocator>(pin->notifiedAllocator());
}

int RecordingSink::endOfStreamCount()
{
    std::lock_guard lock(lock_);
    return ends_;
}

bool RecordingSink::waitForSamples(std::size_t count, std::chrono::milliseconds bound)
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, bound, [&] { return received_ >= count; });
}

bool RecordingSink::waitForEndOfStream(int count, std::chrono::milliseconds bound)
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, bound, [&] { return ends_ >= count; });
}

bool RecordingSink::waitUntilHeld(std::chrono::milliseconds bound)
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, bound, [&] { return held_; });
}

Hookup::Hookup(IBaseFilter *filter, IPin *pin, ComPtr<RecordingSink> sink)
    : filter_(filter), pin_(pin), sink_(std::move(sink))
{}

HRESULT Hookup::connect(const AM_MEDIA_TYPE *type)
{
    const HRESULT hr = pin_->Connect(sink_->pin, type);
    if (SUCCEEDED(hr))
        sink_->Run(0);
    return hr;
}

Hookup::~Hookup()
{
    sink_->release();
    filter_->Stop();
    sink_->Stop();
    pin_->Disconnect();
    sink_->pin->Disconnect();
}

ComPtr<IMemAllocator> makeShortAllocator()
{
    ComPtr<IMemAllocator> allocator;
    allocator.attach(new ShortAllocator());
    return allocator;
}

ManualClock::ManualClock() { gLiveDoubles.fetch_add(1); }

ManualClock::~ManualClock() { gLiveDoubles.fetch_sub(1); }

ComPtr<ManualClock> ManualClock::create()
{
    ComPtr<ManualClock> clock;
    clock.attach(new ManualClock());
    return clock;
}

HRESULT ManualClock::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IReferenceClock)
        return handOut(static_cast<IReferenceClock *>(this), out);
    return noInterface(out);
}

HRESULT ManualClock::GetTime(REFERENCE_TIME *time)
{
    if (!time)
        return E_POINTER;
    *time = now.load();
    return S_OK;
}

EventGraph::EventGraph() { gLiveDoubles.fetch_add(1); }

EventGraph::~EventGraph() { gLiveDoubles.fetch_sub(1); }

ComPtr<EventGraph> EventGraph::create()
{
    ComPtr<EventGraph> graph;
    graph.attach(new EventGraph());
    return graph;
}

HRESULT EventGraph::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IFilterGraph)
        return handOut(static_cast<IFilterGraph *>(this), out);
    if (iid == IID_IMediaEventSink)
        return handOut(static_cast<IMediaEventSink *>(this), out);
    return noInterface(out);
}

HRESULT EventGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    std::lock_guard lock(lock_);
    events_.push_back({code, param1, param2});
    changed_.notify_all();
    return S_OK;
}

std::vector<RecordedEvent> EventGraph::events()
{
    std::lock_guard lock(lock_);
    return events_;
}

bool EventGraph::waitForEvents(std::size_t count)
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
}

long liveDoubles() { return gLiveDoubles.load(); }

void LeakCheckedTest::TearDown()
{
    EXPECT_EQ(platform::liveLayerObjects(), 0) << "objects of the layer's kit leaked";
    EXPECT_EQ(platform::liveMemoryAllocators(), 0) << "allocators leaked";
    EXPECT_EQ(gLiveDoubles.load(), 0) << "short allocators, manual clocks or event graphs leaked";
}

} // namespace test_kit
