// MediaTypeEnumerator: IEnumMediaTypes over the types a pin proposes.
#pragma once

#include <atomic>

#include "filters/com_object_base.h"
#include "platform/graph/filter_interfaces.h"

namespace filters {

class PinBase;

// Created with one reference, held by the caller; keeps a reference on the pin (that is, on its
// filter). Next, Skip and Clone answer VFW_E_ENUM_OUT_OF_SYNC once the pin's type version has
// changed since creation or the last Reset. Each type handed out is a new AM_MEDIA_TYPE in task
// memory, freed by the caller with DeleteMediaType.
class MediaTypeEnumerator final : public IEnumMediaTypes {
public:
    // Null when memory runs out.
    static MediaTypeEnumerator *create(PinBase *pin);

    HRESULT QueryInterface(REFIID iid, void **out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMediaTypes **clone) override;

private:
    explicit MediaTypeEnumerator(PinBase *pin);
    MediaTypeEnumerator(const MediaTypeEnumerator &other);
    ~MediaTypeEnumerator();

    bool outOfSync() const;

    LiveObjectToken live_;
    int position_ = 0;
    PinBase *const pin_; // counted
    int version_ = 0;
    std::atomic<long> count_{1};
};

} // namespace filters
