// Filters for the graph manager's tests.
#include "graph_test_filters.h"

#include "platform/graph/graph_codes.h"

namespace graph_test {

// Filters given the same log append to one list, so the entries show the order of calls across
// filters. The mutex keeps appends from different threads whole.
void StateLog::add(const std::string &entry)
{
    std::lock_guard lock(lock_);
    entries_.push_back(entry);
}

// Returns a copy made under the lock, so the caller can compare it while filters go on logging.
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

LoggingSource::LoggingSource(std::string name, StateLog *log)
    : SourceFilterBase("logging source", CLSID_GraphTestSource), name_(std::move(name)), log_(log)
{
    addPin();
}

// The name depends only on whether a pin exists already: the constructor's pin is "Out", and later
// ones are all "Out2".
filters_test::TestPushPin *LoggingSource::addPin()
{
    HRESULT hr = S_OK;
    auto *pin = new filters_test::TestPushPin(&hr, this, pins_.empty() ? u"Out" : u"Out2");
    pins_.push_back(pin);
    return pin;
}

// The entry is written before the base class acts, so it records the call itself, whatever the
// result. A null log turns recording off.
HRESULT LoggingSource::Stop()
{
    if (log_)
        log_->add(name_ + ":Stop");
    return SourceFilterBase::Stop();
}

HRESULT LoggingSource::Pause()
{
    if (log_)
        log_->add(name_ + ":Pause");
    return SourceFilterBase::Pause();
}

HRESULT LoggingSource::Run(REFERENCE_TIME start)
{
    if (log_)
        log_->add(name_ + ":Run");
    return SourceFilterBase::Run(start);
}

SinkPin::SinkPin(SinkFilter *filter, std::mutex *lock)
    : PinBase("sink pin", filter, lock, u"In", PINDIR_INPUT), sink_(filter)
{}

HRESULT SinkPin::queryObjectInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IMemInputPin)
        return handOut(static_cast<IMemInputPin *>(this), out);
    return PinBase::queryObjectInterface(iid, out);
}

// The flag is read on each call, so clearing it makes the pin refuse even video from then on.
HRESULT SinkPin::acceptsType(const AM_MEDIA_TYPE &type)
{
    return acceptsVideo.load() && type.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT SinkPin::EndOfStream() { return sink_->notifyEvent(EC_COMPLETE, S_OK, 0); }

// Offering no allocator leaves it to the connecting output pin to provide one.
HRESULT SinkPin::GetAllocator(IMemAllocator **allocator)
{
    if (!allocator)
        return E_POINTER;
    *allocator = nullptr;
    return VFW_E_NO_ALLOCATOR;
}

HRESULT SinkPin::NotifyAllocator(IMemAllocator *, BOOL) { return S_OK; }

HRESULT SinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) { return E_NOTIMPL; }

HRESULT SinkPin::Receive(IMediaSample *sample)
{
    if (!sample)
        return E_POINTER;
    // A sample refused here is not counted, so `received` holds only accepted ones.
    if (sink_->isStopped())
        return VFW_E_WRONG_STATE;
    received.fetch_add(1);
    return S_OK;
}

// Stops at the first sample that Receive does not accept. With three samples and a null second
// one, `processed` becomes 1 and E_POINTER is returned; a count of 0 gives S_OK.
HRESULT SinkPin::ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed)
{
    LONG done = 0;
    HRESULT hr = S_OK;
    while (done < count && (hr = Receive(samples[done])) == S_OK)
        ++done;
    if (processed)
        *processed = done;
    return hr;
}

SinkFilter::SinkFilter(std::string name, StateLog *log)
    : FilterBase("sink filter", CLSID_GraphTestSink), name_(std::move(name)), log_(log),
      pin_(new SinkPin(this, &stateLock()))
{}

// The filter owns its pin, so a pointer from pin() is valid only while the filter lives.
SinkFilter::~SinkFilter() { delete pin_; }

HRESULT SinkFilter::Stop()
{
    if (log_)
        log_->add(name_ + ":Stop");
    return FilterBase::Stop();
}

HRESULT SinkFilter::Pause()
{
    if (log_)
        log_->add(name_ + ":Pause");
    return FilterBase::Pause();
}

HRESULT SinkFilter::Run(REFERENCE_TIME start)
{
    if (log_)
        log_->add(name_ + ":Run");
    return FilterBase::Run(start);
}

IReferenceClock *clockOf(IBaseFilter *filter)
{
    IReferenceClock *clock = nullptr;
    if (FAILED(filter->GetSyncSource(&clock)) || !clock)
        return nullptr;
    clock->Release(); // the filter keeps its own reference; only the identity is compared
    return clock;
}

} // namespace graph_test
