// The system device enumerator: category lookup through the category table and its overrides.
#include "platform/graph/device_enumerator.h"

#include <mutex>
#include <optional>

#include "platform/com/ref_counted.h"
#include "platform/graph/moniker.h"

namespace platform {
namespace {

struct CategoryOverride {
    CLSID category;
    DeviceCategoryProvider provider; // empty: the category is unknown
};

std::mutex gOverrideLock;
std::vector<CategoryOverride> gOverrides; // guarded by gOverrideLock

// The category's entries, or nothing when the category is unknown. The provider is copied out
// and called without the lock: it may take its time (a device list) or enumerate in turn.
std::optional<std::vector<DeviceEntry>> entriesOf(REFCLSID category)
{
    std::optional<DeviceCategoryProvider> overridden;
    {
        std::lock_guard lock(gOverrideLock);
        for (const CategoryOverride &o : gOverrides)
            if (o.category == category)
                overridden = o.provider;
    }
    if (overridden) {
        if (!*overridden)
            return std::nullopt;
        return (*overridden)();
    }
    for (const DeviceCategoryEntry &entry : builtInDeviceCategories())
        if (entry.category == category)
            return entry.list();
    return std::nullopt;
}

class SystemDeviceEnum final : public RefCounted<ICreateDevEnum> {
public:
    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ICreateDevEnum)
            return handOut(static_cast<ICreateDevEnum *>(this), out);
        return noInterface(out);
    }

    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker **out, DWORD /*flags*/) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::optional<std::vector<DeviceEntry>> entries = entriesOf(category);
        if (!entries || entries->empty())
            return S_FALSE;
        return createMonikerEnumerator(std::make_shared<const std::vector<DeviceEntry>>(std::move(*entries)),
                                       out);
    }

private:
    ~SystemDeviceEnum() override = default;
};

} // namespace

void overrideDeviceCategory(REFCLSID category, DeviceCategoryProvider provider)
{
    std::lock_guard lock(gOverrideLock);
    for (CategoryOverride &o : gOverrides) {
        if (o.category == category) {
            o.provider = std::move(provider);
            return;
        }
    }
    gOverrides.push_back({category, std::move(provider)});
}

void clearDeviceCategoryOverrides()
{
    std::lock_guard lock(gOverrideLock);
    gOverrides.clear();
}

HRESULT createSystemDeviceEnum(REFIID iid, void **out)
{
    *out = nullptr;
    ComPtr<SystemDeviceEnum> enumerator = makeComObject<SystemDeviceEnum>();
    if (!enumerator)
        return E_OUTOFMEMORY;
    return enumerator->QueryInterface(iid, out);
}

} // namespace platform
