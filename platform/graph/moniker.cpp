// Device monikers: an entry's property bag and object; the enumerator over a category's entries.
#include "platform/graph/moniker.h"

#include <mutex>

#include "platform/com/ref_counted.h"
#include "platform/graph/list_enumerator.h"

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

// The entries of a category, fixed when the enumerator was made; a moniker is made for each
// entry as it is handed out.
struct MonikerSource {
    using Interface = IEnumMoniker;
    using Item = IMoniker *;
    static constexpr const IID &kIid = IID_IEnumMoniker;
    static constexpr ListChange kOnChange = ListChange::OutOfSync;

    EntryList entries;

    long version() const { return 0; }
    int count() const { return static_cast<int>(entries->size()); }
    HRESULT itemAt(int position, Item *out) const
    {
        if (position >= count())
            return S_FALSE;
        return createDeviceMoniker(entries, static_cast<std::size_t>(position), out);
    }
    static void release(Item item) { item->Release(); }
    void refresh() {}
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
    return ListEnumerator<MonikerSource>::create(MonikerSource{std::move(entries)}, out);
}

} // namespace platform
