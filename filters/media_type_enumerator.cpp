// The media type enumerator.
#include "filters/media_type_enumerator.h"

#include <new>

#include "filters/media_type_value.h"
#include "filters/pin_base.h"
#include "platform/com/class_registry.h"

namespace filters {

MediaTypeEnumerator *MediaTypeEnumerator::create(PinBase *pin)
{
    return new (std::nothrow) MediaTypeEnumerator(pin);
}

MediaTypeEnumerator::MediaTypeEnumerator(PinBase *pin) : pin_(pin)
{
    static_cast<IPin *>(pin_)->AddRef();
    version_ = pin_->typeVersion();
}

MediaTypeEnumerator::MediaTypeEnumerator(const MediaTypeEnumerator &other)
    : IEnumMediaTypes(), live_(other.live_), position_(other.position_), pin_(other.pin_),
      version_(other.version_)
{
    static_cast<IPin *>(pin_)->AddRef();
}

MediaTypeEnumerator::~MediaTypeEnumerator() { static_cast<IPin *>(pin_)->Release(); }

HRESULT MediaTypeEnumerator::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes) {
        *out = static_cast<IEnumMediaTypes *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG MediaTypeEnumerator::AddRef()
{
    return static_cast<ULONG>(count_.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG MediaTypeEnumerator::Release()
{
    const long left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left > 1 ? left : 1);
}

bool MediaTypeEnumerator::outOfSync() const { return pin_->typeVersion() != version_; }

HRESULT MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched)
{
    if (!types)
        return E_POINTER;
    if (fetched)
        *fetched = 0;
    else if (count != 1)
        return E_INVALIDARG;
    if (outOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;

    ULONG got = 0;
    while (got < count) {
        MediaTypeValue proposed;
        if (pin_->proposedType(position_, &proposed) != S_OK)
            break;
        auto *record = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (!record)
            break;
        *record = proposed.release(); // the record takes over the format block
        types[got++] = record;
        ++position_;
    }
    if (fetched)
        *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Skip(ULONG count)
{
    if (outOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    if (count == 0)
        return S_OK;
    position_ += static_cast<int>(count);
    MediaTypeValue last;
    return pin_->proposedType(position_ - 1, &last) == S_OK ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Reset()
{
    position_ = 0;
    version_ = pin_->typeVersion();
    return S_OK;
}

HRESULT MediaTypeEnumerator::Clone(IEnumMediaTypes **clone)
{
    if (!clone)
        return E_POINTER;
    *clone = nullptr;
    if (outOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    auto *copy = new (std::nothrow) MediaTypeEnumerator(*this);
    if (!copy)
        return E_OUTOFMEMORY;
    *clone = copy;
    return S_OK;
}

} // namespace filters
