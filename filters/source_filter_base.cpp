// The source-filter layer: its pin array and state lock.
#include "filters/source_filter_base.h"

#include <algorithm>
#include <new>

#include "filters/push_pin_base.h"

namespace filters {

// Keeps the pins in the order they were added and changes the pin version on each successful add
// or remove. addPin, removePin and pinNumber take the state lock, a plain mutex, so a thread that
// already holds it must not call them. Destruction works back from the newest pin.
SourceFilterBase::SourceFilterBase(const char *objectName, REFCLSID clsid) : FilterBase(objectName, clsid) {}

SourceFilterBase::~SourceFilterBase()
{
    // Each pin's destructor removes it from the array.
    for (;;) {
        PushPinBase *last = nullptr;
        {
            // Held just for the look at the array: the pin's destructor reaches removePin, which
            // locks the same mutex and would deadlock if this were still held.
            std::lock_guard lock(stateLock());
            if (pins_.empty())
                break;
            last = pins_.back();
        }
        const std::size_t before = pins_.size();
        delete last;
        if (pins_.size() == before) // a pin that did not remove itself must not loop forever
            pins_.pop_back();
    }
}

int SourceFilterBase::pinCount() { return static_cast<int>(pins_.size()); }

PinBase *SourceFilterBase::pinAt(int index)
{
    if (index < 0 || index >= static_cast<int>(pins_.size()))
        return nullptr;
    return pins_[static_cast<std::size_t>(index)];
}

HRESULT SourceFilterBase::addPin(PushPinBase *pin)
{
    std::lock_guard lock(stateLock());
    try {
        pins_.push_back(pin);
    } catch (const std::bad_alloc &) {
        // A failed push_back leaves the vector as it was, so the pin version stays too.
        return E_OUTOFMEMORY;
    }
    incrementPinVersion();
    return S_OK;
}

HRESULT SourceFilterBase::removePin(PushPinBase *pin)
{
    std::lock_guard lock(stateLock());
    const auto found = std::find(pins_.begin(), pins_.end(), pin);
    if (found == pins_.end())
        return S_FALSE;
    // Later pins move down one index, so a result of pinNumber may be stale after any removal.
    pins_.erase(found);
    incrementPinVersion();
    return S_OK;
}

int SourceFilterBase::pinNumber(PushPinBase *pin)
{
    std::lock_guard lock(stateLock());
    const auto found = std::find(pins_.begin(), pins_.end(), pin);
    return found == pins_.end() ? -1 : static_cast<int>(found - pins_.begin());
}

} // namespace filters
