// PinEnumerator: IEnumPins over a filter's pins.
#pragma once

#include <atomic>
#include <vector>

#include "filters/com_object_base.h"
#include "platform/graph/filter_interfaces.h"

namespace filters {

class FilterBase;
class PinBase;

// Created with one reference, held by the caller; keeps a reference on the filter. When the
// filter's pin version changes, Next starts over from the first pin but never hands out again
// a pin it already handed out (until Reset); Skip and Clone then answer VFW_E_ENUM_OUT_OF_SYNC.
// One enumerator is used by one thread at a time, as any enumerator.
class PinEnumerator final : public IEnumPins {
public:
    // Null when memory runs out.
    static PinEnumerator *create(FilterBase *filter);

    HRESULT QueryInterface(REFIID iid, void **out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Next(ULONG count, IPin **pins, ULONG *fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumPins **clone) override;

private:
    explicit PinEnumerator(FilterBase *filter);
    PinEnumerator(const PinEnumerator &other);
    ~PinEnumerator();

    bool outOfSync() const;
    void refresh();

    LiveObjectToken live_;
    int position_ = 0;
    int pinCount_ = 0;
    FilterBase *const filter_; // counted
    int version_ = 0;
    std::atomic<long> count_{1};
    std::vector<PinBase *> handedOut_;
};

} // namespace filters
