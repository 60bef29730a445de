// Device monikers: an entry's property bag and object; the enumerator over a category's entries.
#include "platform/graph/moniker.h"

#include <mutex>

#include "platform/com/ref_counted.h"

namespace platform {
namespace {

using EntryList = std::shared_ptr<const std::vector<DeviceEntry>>;

class DeviceMoniker final : public RefCounted<IMoniker> {
public:
    DeviceMoniker(EntryList entries, std::size_t index)
        : entries_(std::move(entries)), entry_((*entries_)[index])
    {}

    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMoniker)
            return handOut(static_cast<IMoniker *>(this), out);
        return noInterface(out);
    }

    HRESULT BindToObject(IBindCtx *, IMoniker *, REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!entry_.bindObject)
            return E_NOTIMPL;
        const HRESULT hr = entry_.bindObject(iid, out);
        if (FAILED(hr))
            *out = nullptr;
        return hr;
    }

    HRESULT BindToStorage(IBindCtx *, IMoniker *, REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IPropertyBag)
            return E_NOINTERFACE;
        return createPropertyBag(entry_.properties, iid, out);
    }

private:
    ~DeviceMoniker() override = default;

    const EntryList entries_; // keeps entry_ alive
    const DeviceEntry &entry_;
};

class MonikerEnumerator final : public RefCounted<IEnumMoniker> {
public:
    MonikerEnumerator(EntryList entries, std::size_t position)
        : entries_(std::move(entries)), position_(position)
    {}

    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumMoniker)
            return handOut(static_cast<IEnumMoniker *>(this), out);
        return noInterface(out);
    }

    HRESULT Next(ULONG count, IMoniker **monikers, ULONG *fetched) override
    {
        if (!monikers)
            return E_POINTER;
        if (!fetched && count != 1)
            return E_INVALIDARG;
        std::lock_guard lock(lock_);
        ULONG given = 0;
        while (given < count && position_ < entries_->size()) {
            const HRESULT hr = createDeviceMoniker(entries_, position_, &monikers[given]);
            if (FAILED(hr)) {
                // Hand back nothing rather than a half-filled array the caller cannot tell apart.
                for (ULONG i = 0; i < given; ++i) {
                    monikers[i]->Release();
                    monikers[i] = nullptr;
                }
                position_ -= given;
                if (fetched)
                    *fetched = 0;
                return hr;
            }
            ++given;
            ++position_;
        }
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG count) override
    {
        std::lock_guard lock(lock_);
        const std::size_t left = entries_->size() - position_;
        if (count > left) {
            position_ = entries_->size();
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }

    HRESULT Reset() override
    {
        std::lock_guard lock(lock_);
        position_ = 0;
        return S_OK;
    }

    HRESULT Clone(IEnumMoniker **clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = nullptr;
        std::size_t position;
        {
            std::lock_guard lock(lock_);
            position = position_;
        }
        ComPtr<MonikerEnumerator> copy = makeComObject<MonikerEnumerator>(entries_, position);
        if (!copy)
            return E_OUTOFMEMORY;
        *clone = copy.detach();
        return S_OK;
    }

private:
    ~MonikerEnumerator() override = default;

    const EntryList entries_;
    std::mutex lock_;
    std::size_t position_; // guarded by lock_
};

} // namespace

HRESULT createDeviceMoniker(EntryList entries, std::size_t index, IMoniker **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!entries || index >= entries->size())
        return E_INVALIDARG;
    ComPtr<DeviceMoniker> moniker = makeComObject<DeviceMoniker>(std::move(entries), index);
    if (!moniker)
        return E_OUTOFMEMORY;
    *out = moniker.detach();
    return S_OK;
}

HRESULT createMonikerEnumerator(EntryList entries, IEnumMoniker **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!entries)
        return E_INVALIDARG;
    ComPtr<MonikerEnumerator> enumerator = makeComObject<MonikerEnumerator>(std::move(entries), 0);
    if (!enumerator)
        return E_OUTOFMEMORY;
    *out = enumerator.detach();
    return S_OK;
}

} // namespace platform
