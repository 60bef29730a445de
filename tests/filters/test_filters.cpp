// The tests' own graph objects.
#include "test_filters.h"

#include <chrono>
#include <cstring>

#include "platform/com/class_registry.h"
#include "platform/graph/layer_pin.h"

namespace filters_test {
namespace {

// Plays the parties around a push source and records what it does to each of them. Samples made by
// TestPushPin::fillSample reach ReceivingPin::Receive, which keeps a summary of each, while
// TestGraph keeps the events sent to it and TestClock reports a time the test sets. The pin and
// the graph each guard their records with lock_ and signal changed_, so a test can wait for a
// count and then read a copy. ReceivingPin, TestGraph and TestClock count themselves here as they
// are built and destroyed, so a leaked reference shows as a number that does not fall back.
std::atomic<long> gLiveDoubles{0};
// Upper bound for the waits below. They return as soon as their condition holds, so only a wait
// that fails costs the full time.
constexpr auto kPatience = std::chrono::seconds(20);

} // namespace

long liveDoubles() { return gLiveDoubles.load(); }

// Widens byte by byte without decoding UTF-8, so the text must be ASCII, and it must not be null.
std::u16string toU16(const char *text)
{
    std::u16string out;
    for (; *text; ++text)
        out += static_cast<char16_t>(*text);
    return out;
}

filters::MediaTypeValue videoType(int width, int height)
{
    filters::MediaTypeValue mt;
    mt.setMajorType(MEDIATYPE_Video);
    mt.setSubtype(MEDIASUBTYPE_RGB32);
    mt.setFormatType(FORMAT_VideoInfo);
    mt.setFixedSizeSamples(true);
    // Four bytes a pixel need no row padding: videoType(8, 4) gives 8 * 4 * 4 = 128 bytes.
    mt.setSampleSize(static_cast<ULONG>(width * height * 4));
    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(mt.setFormatBuffer(sizeof(VIDEOINFOHEADER)));
    // Zeroing also sets the fields not written below: the rectangles, the bit rate, the frame
    // time, and biCompression, where 0 is BI_RGB.
    std::memset(vih, 0, sizeof *vih);
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 32;
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 4);
    return mt;
}

filters::MediaTypeValue audioType(DWORD rate)
{
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = 16;
    // Two channels of 16 bits make 4 bytes a frame, so a rate of 44100 gives 176400 bytes a second
    // below.
    wfx.nBlockAlign = 4;
    wfx.nAvgBytesPerSec = rate * 4;
    filters::MediaTypeValue mt;
    filters::createAudioMediaType(&wfx, &mt, true);
    return mt;
}

// ReceivingPin

ReceivingPin::ReceivingPin() { gLiveDoubles.fetch_add(1); }

ReceivingPin::~ReceivingPin() { gLiveDoubles.fetch_sub(1); }

HRESULT ReceivingPin::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    // Both bases derive from IUnknown. IUnknown is answered through IPin each time, because COM
    // identity needs one and the same pointer.
    if (iid == IID_IUnknown || iid == IID_IPin)
        return handOut(static_cast<IPin *>(this), out);
    if (iid == IID_IMemInputPin)
        return handOut(static_cast<IMemInputPin *>(this), out);
    return noInterface(out);
}

HRESULT ReceivingPin::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type)
{
    if (!connector || !type)
        return E_POINTER;
    std::lock_guard lock(lock_);
    filters::MediaTypeValue offer;
    offer.copyFrom(*type);
    // Stored before any check, so connectionOffers() also shows the types that were refused or
    // came while connected.
    offers_.push_back(std::move(offer));
    if (connector_)
        return VFW_E_ALREADY_CONNECTED;
    // acceptType runs with lock_ held, so it must not call this pin's lock-taking accessors: the
    // mutex is not recursive. Any answer but S_OK refuses the connection, S_FALSE included.
    const HRESULT hr = acceptType ? acceptType(*type) : S_OK;
    if (hr != S_OK)
        return hr;
    connector_.reset(connector);
    connectedType_.copyFrom(*type);
    return S_OK;
}

HRESULT ReceivingPin::Disconnect()
{
    std::lock_guard lock(lock_);
    // Counts every call, also one that finds no connection and answers S_FALSE. Offers and samples
    // stay, so they can be read afterwards.
    ++disconnectCalls_;
    notified_.reset();
    if (!connector_)
        return S_FALSE;
    connector_.reset();
    return S_OK;
}

HRESULT ReceivingPin::ConnectedTo(IPin **pin)
{
    std::lock_guard lock(lock_);
    *pin = connector_.get();
    if (!connector_)
        return VFW_E_NOT_CONNECTED;
    // The caller gets a reference of its own and must release it.
    connector_->AddRef();
    return S_OK;
}

HRESULT ReceivingPin::ConnectionMediaType(AM_MEDIA_TYPE *type)
{
    std::lock_guard lock(lock_);
    return CopyMediaType(type, &connectedType_.get());
}

HRESULT ReceivingPin::QueryPinInfo(PIN_INFO *info)
{
    // The pin belongs to no filter, so the caller has no filter reference to release.
    info->pFilter = nullptr;
    info->dir = PINDIR_INPUT;
    info->achName[0] = u'I';
    info->achName[1] = u'n';
    info->achName[2] = 0;
    return S_OK;
}

HRESULT ReceivingPin::QueryDirection(PIN_DIRECTION *direction)
{
    *direction = PINDIR_INPUT;
    return S_OK;
}

HRESULT ReceivingPin::QueryAccept(const AM_MEDIA_TYPE *type)
{
    // Turns every refusal into S_FALSE, even an error code from acceptType. Such queries are not
    // recorded as offers, and acceptType runs here without the lock.
    return acceptType ? (acceptType(*type) == S_OK ? S_OK : S_FALSE) : S_OK;
}

HRESULT ReceivingPin::EnumMediaTypes(IEnumMediaTypes **types)
{
    std::lock_guard lock(lock_);
    ++enumCalls_;
    // Holds pointers into offeredTypes, so that vector must not change during the call.
    std::vector<const AM_MEDIA_TYPE *> list;
    for (const filters::MediaTypeValue &t : offeredTypes)
        list.push_back(&t.get());
    return platform::createTypeEnumerator(list, nullptr, types);
}

HRESULT ReceivingPin::EndOfStream()
{
    std::lock_guard lock(lock_);
    ++endOfStream_;
    changed_.notify_all();
    return S_OK;
}

HRESULT ReceivingPin::GetAllocator(IMemAllocator **allocator)
{
    *allocator = nullptr;
    if (!ownAllocator)
        return VFW_E_NO_ALLOCATOR;
    *allocator = ownAllocator.get();
    ownAllocator->AddRef();
    return S_OK;
}

HRESULT ReceivingPin::NotifyAllocator(IMemAllocator *allocator, BOOL /*readOnly*/)
{
    std::lock_guard lock(lock_);
    notified_.reset(allocator);
    return S_OK;
}

HRESULT ReceivingPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *props)
{
    if (!requirements)
        return E_NOTIMPL;
    *props = *requirements;
    return S_OK;
}

HRESULT ReceivingPin::Receive(IMediaSample *sample)
{
    // Everything is copied out of the sample by value, since its buffer may be refilled once the
    // sender has it back.
    ReceivedSample seen{};
    // The result is kept with the times so that a test can tell a sample without times from one
    // starting at 0.
    seen.timeResult = sample->GetTime(&seen.start, &seen.end);
    seen.syncPoint = sample->IsSyncPoint() == S_OK;
    seen.discontinuity = sample->IsDiscontinuity() == S_OK;
    seen.length = sample->GetActualDataLength();
    BYTE *data = nullptr;
    sample->GetPointer(&data);
    seen.firstByte = (data && sample->GetSize() > 0) ? data[0] : 0;

    std::lock_guard lock(lock_);
    // The index is the position before the push, and a refused sample is stored too. With refuseAt
    // = 2 the first two samples get S_OK, and the third is recorded but answered S_FALSE.
    const int index = static_cast<int>(samples_.size());
    samples_.push_back(seen);
    // A held sample keeps its buffer from going back to the allocator, which lets a test starve
    // the sender.
    if (holdSamples)
        held_.emplace_back(sample);
    changed_.notify_all();
    return index == refuseAt ? S_FALSE : S_OK;
}

HRESULT ReceivingPin::ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed)
{
    *processed = 0;
    for (LONG i = 0; i < count; ++i) {
        // Receive takes lock_ itself, so it must not be held here. The count covers accepted
        // samples only: if the second of three is refused, *processed is 1 although two were
        // recorded.
        const HRESULT hr = Receive(samples[i]);
        if (hr != S_OK)
            return hr;
        ++*processed;
    }
    return S_OK;
}

std::vector<filters::MediaTypeValue> ReceivingPin::connectionOffers()
{
    std::lock_guard lock(lock_);
    std::vector<filters::MediaTypeValue> copies;
    for (const auto &o : offers_) {
        filters::MediaTypeValue c;
        c.copyFrom(o.get());
        copies.push_back(std::move(c));
    }
    return copies;
}

std::vector<ReceivedSample> ReceivingPin::samples()
{
    std::lock_guard lock(lock_);
    return samples_;
}

int ReceivingPin::enumCalls()
{
    std::lock_guard lock(lock_);
    return enumCalls_;
}

int ReceivingPin::disconnectCalls()
{
    std::lock_guard lock(lock_);
    return disconnectCalls_;
}

int ReceivingPin::endOfStreamCount()
{
    std::lock_guard lock(lock_);
    return endOfStream_;
}

IMemAllocator *ReceivingPin::notifiedAllocator()
{
    std::lock_guard lock(lock_);
    // The pointer is good only while the pin keeps the allocator; Disconnect or another
    // NotifyAllocator lets it go.
    return notified_.get();
}

bool ReceivingPin::waitForSamples(std::size_t count)
{
    std::unique_lock lock(lock_);
    // Counts every sample since the pin was built, not those arriving after the call, so it
    // returns at once if enough are already there.
    return changed_.wait_for(lock, kPatience, [&] { return samples_.size() >= count; });
}

bool ReceivingPin::waitForEndOfStream(int count)
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, kPatience, [&] { return endOfStream_ >= count; });
}

void ReceivingPin::releaseHeld()
{
    // Declared outside the locked block so that the samples are released after lock_ is free. A
    // release can run allocator code and wake a sender that then calls Receive.
    std::vector<ComPtr<IMediaSample>> held;
    {
        std::lock_guard lock(lock_);
        held.swap(held_);
    }
}

// TestPushPin

TestPushPin::TestPushPin(HRESULT *result, filters::SourceFilterBase *filter, LPCWSTR name)
    : PushPinBase("test push pin", result, filter, name)
{}

HRESULT TestPushPin::singleType(filters::MediaTypeValue *type)
{
    filters::MediaTypeValue mine = videoType(8, 4);
    *type = std::move(mine);
    return S_OK;
}

HRESULT TestPushPin::sizeBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *requested)
{
    // Counted and recorded before the forced failure, so a test sees the call in either case.
    ++sizeBuffersCalls;
    lastRequested = *requested;
    if (FAILED(sizeBuffersFailure))
        return sizeBuffersFailure;
    // Starts from the request to keep its alignment and prefix; only count and size are replaced.
    ALLOCATOR_PROPERTIES want = *requested;
    want.cBuffers = bufferCount;
    want.cbBuffer = bufferSize;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    // The allocator may grant other values than asked. A larger buffer passes, but 32 bytes
    // granted for a bufferSize of 64 fails.
    return actual.cbBuffer < bufferSize ? E_FAIL : S_OK;
}

HRESULT TestPushPin::fillSample(IMediaSample *sample)
{
    // The index runs on for the life of the pin and does not restart with a new run.
    const int index = fillCalls.fetch_add(1);
    HRESULT hr = S_OK;
    if (fill) {
        hr = fill(sample, index);
    } else {
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        // The byte wraps: index 256 writes 0 again. The buffer must hold at least one byte.
        data[0] = static_cast<BYTE>(index);
        // Reference time counts 100 ns units, so sample 5 runs from 500 to 600 ns and each sample
        // starts where the last one ended.
        REFERENCE_TIME start = index;
        REFERENCE_TIME end = index + 1;
        sample->SetTime(&start, &end);
    }
    // Raised only after the fill is done, so fillCalls is ahead of fillReturns while a fill is
    // still running or blocked.
    fillReturns.fetch_add(1);
    return hr;
}

HRESULT TestPushPin::onThreadStart()
{
    // Counted even when threadStartResult makes the start fail.
    threadStarts.fetch_add(1);
    return threadStartResult;
}

HRESULT TestPushPin::onThreadEnd()
{
    threadEnds.fetch_add(1);
    return S_OK;
}

// TestSource

TestSource::TestSource() : SourceFilterBase("test source", CLSID_TestSource)
{
    HRESULT hr = S_OK;
    pin_ = new TestPushPin(&hr, this, u"Out");
}

TestPushPin *TestSource::addSecondPin()
{
    HRESULT hr = S_OK;
    // pin_ is left alone, so pin() still gives the "Out" pin.
    return new TestPushPin(&hr, this, u"Second");
}

// TestGraph

TestGraph::TestGraph() { gLiveDoubles.fetch_add(1); }

TestGraph::~TestGraph() { gLiveDoubles.fetch_sub(1); }

HRESULT TestGraph::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IFilterGraph)
        return handOut(static_cast<IFilterGraph *>(this), out);
    if (iid == IID_IMediaEventSink)
        return handOut(static_cast<IMediaEventSink *>(this), out);
    return noInterface(out);
}

HRESULT TestGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    std::lock_guard lock(lock_);
    // The parameters are kept as plain numbers. One that carries a pointer can be compared, but no
    // reference is held on what it points to.
    events_.push_back({code, param1, param2});
    changed_.notify_all();
    return S_OK;
}

std::vector<RecordedEvent> TestGraph::events()
{
    std::lock_guard lock(lock_);
    return events_;
}

bool TestGraph::waitForEvents(std::size_t count)
{
    std::unique_lock lock(lock_);
    // Like the pin's waits, this counts all events since the graph was built.
    return changed_.wait_for(lock, kPatience, [&] { return events_.size() >= count; });
}

// TestClock

TestClock::TestClock() { gLiveDoubles.fetch_add(1); }

TestClock::~TestClock() { gLiveDoubles.fetch_sub(1); }

HRESULT TestClock::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IReferenceClock)
        return handOut(static_cast<IReferenceClock *>(this), out);
    return noInterface(out);
}

HRESULT TestClock::GetTime(REFERENCE_TIME *time)
{
    *time = now.load();
    // Time stands still until the test stores a new value in now.
    return S_OK;
}

} // namespace filters_test
