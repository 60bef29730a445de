// Counting, lookup and the live-object count of framework objects.
#include "filters/com_object_base.h"

#include "platform/graph/list_enumerator.h"

namespace filters {

ComObjectBase::ComObjectBase(const char *objectName) : objectName_(objectName ? objectName : "")
{
    platform::layerObjectCreated();
}

ComObjectBase::~ComObjectBase() { platform::layerObjectDestroyed(); }

HRESULT ComObjectBase::queryObjectInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown)
        return handOut(identity(), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG ComObjectBase::addObjectRef()
{
    const long now = count_.fetch_add(1, std::memory_order_relaxed) + 1;
    return static_cast<ULONG>(now > 1 ? now : 1);
}

ULONG ComObjectBase::releaseObject()
{
    // acq_rel: the thread that destroys must see what every other owner wrote before letting go.
    const long left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        count_.store(1, std::memory_order_relaxed);
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left > 1 ? left : 1);
}

long ComObjectBase::liveObjectCount() { return platform::liveLayerObjects(); }

HRESULT ComObjectBase::handOut(IUnknown *iface, void **out)
{
    if (!out)
        return E_POINTER;
    *out = iface;
    iface->AddRef();
    return S_OK;
}

} // namespace filters
