// The receiving pin, the short allocator and the leak check of the source filters' tests.
#include "test_sink.h"

#include <chrono>
#include <cstring>

#include "platform/graph/graph_codes.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/list_enumerator.h"
#include "platform/graph/memory_allocator.h"

namespace test_sink {
namespace {

// Raised in the constructors and lowered in the destructors of both SinkPin and ShortAllocator. It
// is atomic because a last reference may be dropped on a streaming thread.
std::atomic<long> gLive{0};
constexpr auto kPatience = std::chrono::seconds(20);

class ShortAllocator final : public platform::RefCounted<IMemAllocator> {
public:
    ShortAllocator()
    {
        gLive.fetch_add(1);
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
        // The inner allocator is set up with the full request, so its buffers are real. Just the
        // answer changes: a request for 4096 bytes is reported as 4095, which a caller must notice
        // in `actual`. GetProperties still forwards the inner allocator's own figures.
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
    ~ShortAllocator() override { gLive.fetch_sub(1); }
    ComPtr<IMemAllocator> inner_;
};

} // namespace

long liveSinkObjects() { return gLive.load(); }

ComPtr<SinkPin> SinkPin::create()
{
    ComPtr<SinkPin> pin;
    pin.attach(new SinkPin());
    return pin;
}

SinkPin::SinkPin() { gLive.fetch_add(1); }

SinkPin::~SinkPin() { gLive.fetch_sub(1); }

HRESULT SinkPin::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    // IUnknown is answered through the IPin base in every case. The class has two interface bases,
    // and COM identity needs one pointer whichever of them was asked.
    if (iid == IID_IUnknown || iid == IID_IPin)
        return handOut(static_cast<IPin *>(this), out);
    if (iid == IID_IMemInputPin)
        return handOut(static_cast<IMemInputPin *>(this), out);
    return noInterface(out);
}

// Takes whatever type it is given, without looking at `proposals`. A non-null connector_ is what
// marks the pin as connected, for this method and for the queries below.
HRESULT SinkPin::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type)
{
    if (!connector || !type)
        return E_POINTER;
    std::lock_guard lock(lock_);
    if (connector_)
        return VFW_E_ALREADY_CONNECTED;
    // The type is copied before connector_ is set, so a failed copy leaves the pin unconnected.
    const HRESULT hr = type_.copyFrom(*type);
    if (FAILED(hr))
        return hr;
    connector_.reset(connector);
    return S_OK;
}

HRESULT SinkPin::Disconnect()
{
    std::lock_guard lock(lock_);
    // S_FALSE makes a second Disconnect harmless, which lets Hookup call it without knowing
    // whether a connection was ever made.
    if (!connector_)
        return S_FALSE;
    connector_.reset();
    notified_.reset();
    type_ = filters::MediaTypeValue();
    return S_OK;
}

HRESULT SinkPin::ConnectedTo(IPin **pin)
{
    if (!pin)
        return E_POINTER;
    std::lock_guard lock(lock_);
    *pin = connector_.get();
    if (!*pin)
        return VFW_E_NOT_CONNECTED;
    // The caller receives a reference of its own and has to release it.
    connector_->AddRef();
    return S_OK;
}

HRESULT SinkPin::ConnectionMediaType(AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard lock(lock_);
    // Even on failure the caller's block is filled, with a default type, so that freeing it does
    // not touch uninitialised memory.
    if (!connector_) {
        *type = filters::MediaTypeValue().release();
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &type_.get());
}

HRESULT SinkPin::QueryPinInfo(PIN_INFO *info)
{
    if (!info)
        return E_POINTER;
    info->pFilter = nullptr;
    info->dir = PINDIR_INPUT;
    const char16_t name[] = u"In";
    // The size includes the terminator: two letters and a zero make three characters, or 6 bytes.
    std::memcpy(info->achName, name, sizeof name);
    return S_OK;
}

HRESULT SinkPin::QueryDirection(PIN_DIRECTION *direction)
{
    if (!direction)
        return E_POINTER;
    *direction = PINDIR_INPUT;
    return S_OK;
}

HRESULT SinkPin::EnumMediaTypes(IEnumMediaTypes **types)
{
    if (!types)
        return E_POINTER;
    std::vector<const AM_MEDIA_TYPE *> list;
    for (const filters::MediaTypeValue &t : proposals)
        list.push_back(&t.get());
    return platform::createTypeEnumerator(list, nullptr, types);
}

HRESULT SinkPin::EndOfStream()
{
    std::lock_guard lock(lock_);
    ++endOfStream_;
    changed_.notify_all();
    return S_OK;
}

HRESULT SinkPin::GetAllocator(IMemAllocator **allocator)
{
    if (!allocator)
        return E_POINTER;
    *allocator = ownAllocator.get();
    // With no allocator set, the connecting side has to bring its own.
    if (!*allocator)
        return VFW_E_NO_ALLOCATOR;
    ownAllocator->AddRef();
    return S_OK;
}

HRESULT SinkPin::NotifyAllocator(IMemAllocator *allocator, BOOL /*readOnly*/)
{
    if (!allocator)
        return E_POINTER;
    std::lock_guard lock(lock_);
    notified_.reset(allocator);
    return S_OK;
}

HRESULT SinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *props)
{
    if (!props)
        return E_POINTER;
    if (!requirements)
        return E_NOTIMPL;
    *props = *requirements;
    return S_OK;
}

// Reads everything from the sample before taking the lock, then decides under the lock whether to
// refuse, hold or count it.
HRESULT SinkPin::Receive(IMediaSample *sample)
{
    if (!sample)
        return E_POINTER;
    SampleRecord record;
    record.timeResult = sample->GetTime(&record.start, &record.stop);
    record.mediaTimeResult = sample->GetMediaTime(&record.mediaStart, &record.mediaStop);
    record.syncPoint = sample->IsSyncPoint() == S_OK;
    record.discontinuity = sample->IsDiscontinuity() == S_OK;
    record.preroll = sample->IsPreroll() == S_OK;
    AM_MEDIA_TYPE *changed = nullptr;
    record.typeChanged = sample->GetMediaType(&changed) == S_OK;
    // A type handed out by GetMediaType belongs to the caller. When the type did not change the
    // pointer stays null, which DeleteMediaType accepts.
    DeleteMediaType(changed);
    record.size = sample->GetSize();
    record.length = sample->GetActualDataLength();
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    // Without data `uniform` stays false, so an empty sample cannot pass for silence.
    if (data && record.length > 0) {
        record.firstByte = data[0];
        record.uniform = true;
        for (LONG i = 1; i < record.length && record.uniform; ++i)
            record.uniform = data[i] == data[0];
    }

    std::unique_lock lock(lock_);
    const std::size_t index = received_;
    // A refused sample is neither counted nor recorded. With a limit of 3, indices 0 to 2 are
    // taken and each later call gets S_FALSE while received_ stays at 3, so tests can expect exact
    // counts.
    if (index >= acceptLimit)
        return S_FALSE;
    if (data && index < keepBytes)
        record.bytes.assign(data, data + record.length);
    if (index == holdAt && !released_) {
        held_ = true;
        changed_.notify_all();
        // Waiting gives up the lock, so release() and the observations still work meanwhile. The
        // held sample is counted afterwards, so receivedCount() does not include it yet.
        changed_.wait(lock, [&] { return released_; });
    }
    ++received_;
    // Counting goes on past recordLimit, so long runs can be waited for without storing every
    // sample.
    if (records_.size() < recordLimit)
        records_.push_back(std::move(record));
    changed_.notify_all();
    return S_OK;
}

HRESULT SinkPin::ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed)
{
    if (!samples || !processed)
        return E_POINTER;
    *processed = 0;
    for (LONG i = 0; i < count; ++i) {
        const HRESULT hr = Receive(samples[i]);
        // Any answer but S_OK ends the batch, S_FALSE included. Five samples against an
        // acceptLimit of 3 give S_FALSE with *processed at 3.
        if (hr != S_OK)
            return hr;
        ++*processed;
    }
    return S_OK;
}

std::vector<SampleRecord> SinkPin::samples()
{
    std::lock_guard lock(lock_);
    return records_;
}

std::size_t SinkPin::receivedCount()
{
    std::lock_guard lock(lock_);
    return received_;
}

int SinkPin::endOfStreamCount()
{
    std::lock_guard lock(lock_);
    return endOfStream_;
}

ComPtr<IMemAllocator> SinkPin::notifiedAllocator()
{
    std::lock_guard lock(lock_);
    return notified_;
}

filters::MediaTypeValue SinkPin::connectedType()
{
    std::lock_guard lock(lock_);
    filters::MediaTypeValue copy;
    if (connector_)
        copy.copyFrom(type_.get());
    return copy;
}

bool SinkPin::isConnected()
{
    std::lock_guard lock(lock_);
    return connector_.get() != nullptr;
}

// `count` is a total since the pin was created, as neither Disconnect nor a new run resets
// received_. To wait for two more samples, add 2 to receivedCount().
bool SinkPin::waitForSamples(std::size_t count)
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, kPatience, [&] { return received_ >= count; });
}

bool SinkPin::waitForEndOfStream(int count)
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, kPatience, [&] { return endOfStream_ >= count; });
}

// held_ is not cleared by release(), so this tells that a hold has happened, not that it still
// lasts.
bool SinkPin::waitUntilHeld()
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, kPatience, [&] { return held_; });
}

void SinkPin::release()
{
    std::lock_guard lock(lock_);
    // Stays set for good, so a hold that has not been reached yet will not block either.
    released_ = true;
    changed_.notify_all();
}

ComPtr<IMemAllocator> makeShortAllocator()
{
    ComPtr<IMemAllocator> allocator;
    allocator.attach(new ShortAllocator());
    return allocator;
}

Hookup::Hookup(IBaseFilter *filter, IPin *pin, ComPtr<SinkPin> sink)
    : filter_(filter), pin_(pin), sink_(std::move(sink))
{}

Hookup::~Hookup()
{
    // The order matters. A Receive still held would keep the streaming thread from ending and Stop
    // waiting for it, so the hold goes first. The filter is stopped before the pins part. Both raw
    // pointers are used here, so the filter must outlive this object.
    sink_->release();
    filter_->Stop();
    pin_->Disconnect();
    sink_->Disconnect();
}

// A derived fixture has to drop its own objects before calling this, or they count as leaks.
void LeakCheckedTest::TearDown()
{
    EXPECT_EQ(platform::liveLayerObjects(), 0) << "framework objects leaked";
    EXPECT_EQ(platform::liveMemoryAllocators(), 0) << "allocators leaked";
    EXPECT_EQ(liveSinkObjects(), 0) << "sink objects leaked";
}

filters::MediaTypeValue videoType(int width, int height, int bits, const GUID &subtype)
{
    filters::MediaTypeValue type;
    type.setMajorType(MEDIATYPE_Video);
    type.setSubtype(subtype);
    type.setFormatType(FORMAT_VideoInfo);
    type.setFixedSizeSamples(true);
    auto *info = reinterpret_cast<VIDEOINFOHEADER *>(type.setFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(info, 0, sizeof *info);
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = static_cast<WORD>(bits);
    // Computed last, because bitmapSize reads the header fields set above. The same figure becomes
    // the sample size of the type.
    info->bmiHeader.biSizeImage = filters::bitmapSize(info->bmiHeader);
    type.setSampleSize(info->bmiHeader.biSizeImage);
    return type;
}

} // namespace test_sink
