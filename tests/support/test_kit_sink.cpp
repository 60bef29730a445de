// The tests' kit of filters: the recording sink and the hookup.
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

} // namespace

RecordingPin::RecordingPin(RecordingSink *sink, std::function<bool(const AM_MEDIA_TYPE &)> accepts)
    : LayerInputPin(sink, u"In"), sink_(sink), accepts_(std::move(accepts))
{}

HRESULT RecordingPin::checkMediaType(const AM_MEDIA_TYPE &type)
{
    // An empty function takes every type; S_FALSE is the refusal.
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
    // The end is counted before the event goes out, so a test woken by EC_COMPLETE already finds
    // it in endOfStreamCount.
    sink_->ended();
    return sink_->completes ? sink_->notifyEvent(EC_COMPLETE, S_OK, 0) : S_OK;
}

HRESULT RecordingPin::onBeginFlush()
{
    // A flush must get a held Receive to return, or the sender would stay blocked in it. The
    // release is lasting: samples after the flush are not held either.
    sink_->release();
    return S_OK;
}

bool RecordingPin::receiveCanBlock() { return sink_->blocking; }

HRESULT RecordingPin::allocatorRequirements(ALLOCATOR_PROPERTIES *props)
{
    // E_NOTIMPL tells the output pin that there are no requirements, which differs from
    // requirements of zero.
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

// Runs on the sender's thread. The sample is read into a local record before the lock is taken;
// the limits, the hold and the counting then happen under it. The sender sees S_OK for a taken
// sample, S_FALSE from acceptLimit on, and a failure when there is no data pointer or a hold runs
// out.
HRESULT RecordingSink::keep(IMediaSample *sample)
{
    SampleRecord r;
    r.timeResult = sample->GetTime(&r.start, &r.stop);
    r.mediaTimeResult = sample->GetMediaTime(&r.mediaStart, &r.mediaStop);
    r.syncPoint = sample->IsSyncPoint() == S_OK;
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    r.preroll = sample->IsPreroll() == S_OK;
    AM_MEDIA_TYPE *changed = nullptr;
    // GetMediaType answers S_OK when the sample carries a new type, and that copy belongs to the
    // caller, so it is freed here.
    r.typeChanged = sample->GetMediaType(&changed) == S_OK;
    DeleteMediaType(changed);
    r.size = sample->GetSize();
    r.length = sample->GetActualDataLength();
    // Taken before a possible hold, so it tells when the sample came and not when it was let go.
    r.arrivalResult = streamTime(&r.arrivedAt);
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_POINTER;
    // An empty sample keeps uniform false; a sample of one byte is uniform, since nothing is left
    // to compare.
    if (r.length > 0) {
        r.firstByte = data[0];
        r.uniform = std::all_of(data + 1, data + r.length, [&](BYTE b) { return b == data[0]; });
    }

    std::unique_lock lock(lock_);
    const std::size_t index = received_;
    // Refused samples are not counted, so the index stays at the limit: with a limit of 3, samples
    // 0, 1 and 2 are taken and later ones refused until clear.
    if (index >= acceptLimit)
        return S_FALSE;
    if (index < keepBytes)
        r.bytes.assign(data, data + r.length);
    if (index == holdAt.load() && !released_) {
        held_ = true;
        changed_.notify_all();
        // The wait gives up lock_, so the test can call the observers and release meanwhile. The
        // held sample is not counted yet: with holdAt 2, receivedCount stays at 2 until the
        // release.
        if (!changed_.wait_for(lock, kHoldBound, [&] { return released_; })) {
            ADD_FAILURE() << "the held sample " << index
                          << " was released neither by the test nor by a flush";
            return E_FAIL;
        }
    }
    ++received_;
    // Counting goes on past recordLimit, so receivedCount can be larger than the size of
    // samples().
    if (samples_.size() < recordLimit)
        samples_.push_back(std::move(r));
    changed_.notify_all();
    return S_OK;
}

HRESULT RecordingSink::Stop()
{
    // Logged before the base acts, so the log keeps the order of the calls, whatever their
    // results.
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
    // The allocator is part of the pin's connection state, which the filter lock guards; lock_
    // covers the sink's own records.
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
    // Waits on the count and not on the stored records, so it works with a small recordLimit too.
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
    // held_ stays set after the release, so this also answers true for a hold that is already
    // over.
    return changed_.wait_for(lock, bound, [&] { return held_; });
}

// The filter and the pin are kept as plain pointers, so the caller must keep both alive until the
// hookup is destroyed.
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
    // The order matters. The release comes first because stopping a source can mean joining a
    // thread that sits in the held Receive. Both filters stop before the pins part, since a
    // connection is not to be broken while a filter is active. Disconnect clears one side, so it
    // is called on each pin.
    sink_->release();
    filter_->Stop();
    sink_->Stop();
    pin_->Disconnect();
    sink_->pin->Disconnect();
}

} // namespace test_kit
