// SourceFilterBase: a filter that owns an array of push pins and the state lock they share.
#pragma once

#include <mutex>
#include <vector>

#include "filters/filter_base.h"

namespace filters {

class PushPinBase;

// The pins are created by the derived constructor (each adds itself) and destroyed by this
// destructor (each removes itself). The pin array is guarded by the state lock; adding or
// removing a pin changes the pin version. pinCount and pinAt read it with the state lock held
// by their caller (FilterBase's calls take it).
class SourceFilterBase : public FilterBase {
public:
    SourceFilterBase(const char *objectName, REFCLSID clsid);

    int pinCount() override;
    PinBase *pinAt(int index) override;

    // Take the state lock. E_OUTOFMEMORY when the array cannot grow.
    HRESULT addPin(PushPinBase *pin);
    // S_FALSE when the pin was not there.
    HRESULT removePin(PushPinBase *pin);
    // The pin's index, or -1.
    int pinNumber(PushPinBase *pin);

    std::mutex &sourceStateLock() { return stateLock(); }

protected:
    ~SourceFilterBase() override;

private:
    std::vector<PushPinBase *> pins_; // owned
};

} // namespace filters
