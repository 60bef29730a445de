// The pin enumerator.
#include "filters/pin_enumerator.h"

#include <algorithm>
#include <new>

#include "filters/filter_base.h"
#include "filters/pin_base.h"

namespace filters {

// Walks a filter's pins by index while coping with a pin list that changes underneath. Each
// enumerator keeps the pin version and count it last saw, its position, and the pins it has handed
// out. Next compares versions first and restarts on a change, using the handed-out list to leave
// out repeats; Reset clears that list, and Clone copies the whole state.
PinEnumerator *PinEnumerator::create(FilterBase *filter) { return new (std::nothrow) PinEnumerator(filter); }

PinEnumerator::PinEnumerator(FilterBase *filter) : filter_(filter)
{
    static_cast<IBaseFilter *>(filter_)->AddRef();
    version_ = filter_->pinVersion();
    pinCount_ = filter_->pinCount();
}

PinEnumerator::PinEnumerator(const PinEnumerator &other)
    : IEnumPins(), live_(other.live_), position_(other.position_), pinCount_(other.pinCount_),
      filter_(other.filter_), version_(other.version_), handedOut_(other.handedOut_)
{
    // Taken in the body, after the vector has been copied: if that copy throws, the destructor
    // does not run and no filter reference is left over.
    static_cast<IBaseFilter *>(filter_)->AddRef();
}

PinEnumerator::~PinEnumerator() { static_cast<IBaseFilter *>(filter_)->Release(); }

HRESULT PinEnumerator::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumPins) {
        *out = static_cast<IEnumPins *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG PinEnumerator::AddRef()
{
    return static_cast<ULONG>(count_.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG PinEnumerator::Release()
{
    // Acquire-release ordering lets the thread that deletes the object see what other threads
    // wrote before their own releases.
    const long left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left > 1 ? left : 1);
}

bool PinEnumerator::outOfSync() const { return filter_->pinVersion() != version_; }

void PinEnumerator::refresh()
{
    version_ = filter_->pinVersion();
    pinCount_ = filter_->pinCount();
}

HRESULT PinEnumerator::Next(ULONG count, IPin **pins, ULONG *fetched)
{
    if (!pins)
        return E_POINTER;
    // Without fetched the caller could not learn of a partial result, so it may be null only when
    // one pin is asked for.
    if (fetched)
        *fetched = 0;
    else if (count != 1)
        return E_INVALIDARG;

    if (outOfSync()) {
        // Start over, but keep the list: the caller has those pins already.
        refresh();
        position_ = 0;
    }
    ULONG got = 0;
    while (got < count && position_ < pinCount_) {
        PinBase *pin = filter_->pinAt(position_);
        if (!pin) {
            if (fetched)
                *fetched = got;
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        ++position_;
        // Compares addresses only. If A was handed out and the list then becomes A, B, C, Next(2)
        // restarts at 0, passes over A and returns B and C.
        if (std::find(handedOut_.begin(), handedOut_.end(), pin) != handedOut_.end())
            continue;
        try {
            // Recorded before the reference is taken, so running out of memory here leaves no
            // reference that nobody would release.
            handedOut_.push_back(pin);
        } catch (const std::bad_alloc &) {
            break;
        }
        pin->AddRef();
        pins[got++] = static_cast<IPin *>(pin);
    }
    if (fetched)
        *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Skip(ULONG count)
{
    if (outOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    const long left = pinCount_ - position_;
    // All or nothing: at position 2 of 5, Skip(4) answers S_FALSE and stays at 2, while Skip(3)
    // moves to 5. The wide type keeps a huge count from turning negative.
    if (static_cast<long long>(count) > left)
        return S_FALSE;
    position_ += static_cast<int>(count);
    return S_OK;
}

HRESULT PinEnumerator::Reset()
{
    refresh();
    position_ = 0;
    handedOut_.clear();
    return S_OK;
}

HRESULT PinEnumerator::Clone(IEnumPins **clone)
{
    if (!clone)
        return E_POINTER;
    *clone = nullptr;
    if (outOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    PinEnumerator *copy = nullptr;
    try {
        copy = new PinEnumerator(*this);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    *clone = copy;
    return S_OK;
}

} // namespace filters
