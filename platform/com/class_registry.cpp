// Creation by class identifier over the built-in class table, with test overrides.
#include "platform/com/class_registry.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace {

struct Override {
    CLSID clsid;
    platform::ClassCreator create; // null: the class is unavailable
};

std::mutex gOverrideLock;
std::vector<Override> gOverrides; // guarded by gOverrideLock

// The initialisation count of the calling thread.
thread_local int tInitCount = 0;

// The overriding creator for the class, if one is set (possibly null).
std::optional<platform::ClassCreator> findOverride(REFCLSID clsid)
{
    std::lock_guard lock(gOverrideLock);
    for (const Override &o : gOverrides)
        if (o.clsid == clsid)
            return o.create;
    return std::nullopt;
}

platform::ClassCreator findCreator(REFCLSID clsid)
{
    if (const auto overridden = findOverride(clsid))
        return *overridden;
    for (const platform::ClassEntry &entry : platform::builtInClasses())
        if (entry.clsid == clsid)
            return entry.create;
    return nullptr;
}

} // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown *outer, std::uint32_t clsContext, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if ((clsContext & CLSCTX_INPROC) == 0)
        return REGDB_E_CLASSNOTREG;

    // The creator is called without the override lock: creators make other objects in turn
    // (a builder its graph), and a test may change overrides from another thread meanwhile.
    const platform::ClassCreator create = findCreator(clsid);
    if (!create)
        return REGDB_E_CLASSNOTREG;
    // Checked after the lookup so that an unknown class is reported as such first.
    if (outer)
        return CLASS_E_NOAGGREGATION;

    const HRESULT hr = create(iid, out);
    if (FAILED(hr))
        *out = nullptr;
    return hr;
}

HRESULT CoInitialize(void *reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(void * /*reserved*/, std::uint32_t /*coInit*/)
{
    return tInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (tInitCount > 0)
        --tInitCount;
}

void *CoTaskMemAlloc(std::size_t bytes)
{
    // malloc(0) may return null, which callers would take for exhaustion.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void CoTaskMemFree(void *block) { std::free(block); }

namespace platform {

void overrideClass(REFCLSID clsid, ClassCreator creator)
{
    std::lock_guard lock(gOverrideLock);
    for (Override &o : gOverrides) {
        if (o.clsid == clsid) {
            o.create = creator;
            return;
        }
    }
    gOverrides.push_back({clsid, creator});
}

void clearClassOverrides()
{
    std::lock_guard lock(gOverrideLock);
    gOverrides.clear();
}

} // namespace platform
