// The tests' kit of filters: the push source, the streaming source and the state log.
#include "test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/com/ref_counted.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/memory_allocator.h"

namespace test_kit {

// Feeds samples into a graph in two ways: on the test's own thread, one call for each sample, or
// from a thread per pin that runs between Pause and Stop. Both kinds of pin copy the types they
// are given, settle the buffers when they connect, and then take a buffer, fill it and deliver it.
// The streaming source starts its threads on the way out of Stopped and ends them through a stop
// flag, the base's Stop and a join, in that order. A mutex-guarded log can record the state calls
// of several filters in one sequence.
PushPin::PushPin(platform::LayerFilter *filter, const std::vector<const AM_MEDIA_TYPE *> &types,
                 LONG bufferBytes, TypeMatch match)
    : LayerOutputPin(filter, u"Out"), bufferBytes_(bufferBytes), match_(match)
{
    for (const AM_MEDIA_TYPE *type : types)
        types_.push_back(copyOf(*type));
}

HRESULT PushPin::checkMediaType(const AM_MEDIA_TYPE &type)
{
    // Decided before the list is looked at, so a pin without types still takes everything in this
    // mode. With a video type first and an audio type second, majorType takes either kind and
    // majorAndSubtype just the video one.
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
    // Positions count from 0, so with two types position 2 ends the enumeration.
    if (position < 0 || static_cast<std::size_t>(position) >= types_.size())
        return VFW_S_NO_MORE_ITEMS;
    return CopyMediaType(type, &types_[static_cast<std::size_t>(position)]->get());
}

HRESULT PushPin::decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements)
{
    seenRequirements = requirements;
    // Takes the larger of both sides' wishes: with bufferBytes 4096, a request for 1 buffer of
    // 8192 bytes becomes 2 of 8192. The alignment is at least 1, since a receiving pin without
    // requirements leaves it at zero.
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
    // Measured against the buffer actually lent, which may be larger than bufferBytes. On this
    // early return the smart pointer gives the buffer back.
    if (length > static_cast<std::size_t>(sample->GetSize()))
        return E_INVALIDARG;
    if (length > 0)
        std::memcpy(data, bytes, length);
    // Buffers are reused and may be larger than the data, so the length has to be set for each
    // sample.
    sample->SetActualDataLength(static_cast<LONG>(length));
    // start and stop come as a pair, both set or both null. SetTime wants pointers to non-const
    // values, hence the copies.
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
    // The list holds a pointer to the caller's type; the pin copies the type during construction,
    // so the pointer is not needed after this call.
    return create(std::vector<const AM_MEDIA_TYPE *>{&type}, bufferBytes, match);
}

ComPtr<PushSource> PushSource::create(const std::vector<const AM_MEDIA_TYPE *> &types, LONG bufferBytes,
                                      TypeMatch match)
{
    ComPtr<PushSource> source;
    source.attach(new PushSource(types, bufferBytes, match));
    return source;
}

// The type and the category are copied, so the pointers in a StreamSpec have to stay valid just
// until the source is created.
StreamingPin::StreamingPin(platform::LayerFilter *filter, const char16_t *name, const AM_MEDIA_TYPE &type,
                           LONG bufferBytes, FillFunction fillFunction, const GUID *category)
    : LayerOutputPin(filter, name), fill(std::move(fillFunction)), bufferBytes_(bufferBytes),
      category_(category ? std::optional<GUID>(*category) : std::nullopt)
{
    type_.assign(type);
}

HRESULT StreamingPin::queryPinInterface(REFIID iid, void **out)
{
    // A pin without a category does not offer the property set at all. Get relies on this when it
    // reads category_ without testing it.
    if (iid == IID_IKsPropertySet && category_)
        return handOut(static_cast<IKsPropertySet *>(this), out);
    return LayerOutputPin::queryPinInterface(iid, out);
}

HRESULT StreamingPin::Get(REFGUID set, DWORD id, void *, DWORD, void *data, DWORD bytes, DWORD *returned)
{
    if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY)
        return E_NOTIMPL;
    // The buffer must hold a whole GUID; nothing is written for a smaller one.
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
    // The format blocks must match byte for byte, so an RGB32 type that differs in its frame time
    // alone is refused. The sizes are compared first, which keeps memcmp inside both blocks; an
    // empty block needs no pointer.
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
    // The receiving pin's wishes for number and size are left out on purpose of the fixed two
    // buffers; its alignment and prefix are honoured.
    ALLOCATOR_PROPERTIES want{2, bufferBytes_, std::max<LONG>(requirements.cbAlign, 1),
                              requirements.cbPrefix};
    ALLOCATOR_PROPERTIES got{};
    const HRESULT hr = allocator->SetProperties(&want, &got);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less: 4095 bytes for a wish of 4096 fails the
    // connection here.
    return got.cbBuffer < bufferBytes_ ? E_FAIL : S_OK;
}

HRESULT StreamingPin::start()
{
    // Assigning to a std::thread that is still joinable would terminate the process. A thread
    // whose function has returned stays joinable until join.
    if (thread_.joinable())
        return E_UNEXPECTED; // the last run's thread was not joined
    // Cleared before the thread exists; a flag left over from the last stop would end the loop at
    // once.
    stopping_.store(false);
    thread_ = std::thread([this] { stream(); });
    return S_OK;
}

void StreamingPin::join()
{
    // Sets the flag itself, so it also works without a Stop before it, and a second call does
    // nothing more. The wait can last as long as a delivery in progress.
    stopping_.store(true);
    if (thread_.joinable())
        thread_.join();
}

void StreamingPin::stream()
{
    while (!stopping_.load()) {
        ComPtr<IMediaSample> sample;
        // Waits while all buffers are in use downstream.
        if (FAILED(getDeliveryBuffer(sample.put())) || !sample)
            return; // the allocator was decommitted: the filter stops
        // The count goes on over Stop and Pause, so a second run continues the numbering instead
        // of starting at 0.
        const int index = fillCalls.fetch_add(1);
        HRESULT hr = S_OK;
        if (fill) {
            hr = fill(sample.get(), index);
        } else {
            BYTE *data = nullptr;
            sample->GetPointer(&data);
            // The index wraps in one byte: sample 256 carries 0 again. Its times do not wrap;
            // sample 5 is stamped from 5 to 6.
            data[0] = static_cast<BYTE>(index);
            REFERENCE_TIME start = index, end = index + 1;
            sample->SetTime(&start, &end);
        }
        // The sample just filled is not delivered; it goes back to the allocator when the pointer
        // leaves scope.
        if (hr == S_FALSE) {
            deliverEndOfStream();
            return;
        }
        if (FAILED(hr)) {
            // The end of stream goes downstream before the event reaches the graph, with the fill
            // function's failure as its first parameter.
            deliverEndOfStream();
            filter()->notifyEvent(EC_ERRORABORT, hr, 0);
            return;
        }
        // A refusal, S_FALSE included, ends the thread without an end of stream or an event.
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
    // Returns a copy, so the caller can look through it while filters go on logging.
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
    // The threads use the pins and the filter, so they must be finished before the base's part of
    // the object is destroyed.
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
    // Going from Running back to Paused keeps the threads that are already there; a second start
    // would fail.
    if (from != State_Stopped)
        return S_OK;
    for (StreamingPin *pin : pins_) {
        // An unconnected pin has nobody to deliver to and gets no thread.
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
    // Every pin is told to stop before any is waited for, so they wind down together.
    for (StreamingPin *pin : pins_)
        pin->stopping_.store(true);
    // Decommits the allocators, which wakes a thread waiting for a buffer.
    const HRESULT hr = LayerFilter::Stop();
    // Comes after the base's Stop: a thread waiting for a buffer does not look at its flag, and
    // joining it earlier could wait forever.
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

} // namespace test_kit
