// ComObjectBase: reference counting and interface lookup of the framework's objects, and the
// process-wide count of live framework objects.
#pragma once

#include <atomic>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace filters {

// The object's interfaces all answer QueryInterface, AddRef and Release with the three virtual
// operations below (COM_OBJECT_UNKNOWN in the derived class), so every interface of one object
// shares one count and one identity (identity(), the object's IUnknown).
//
// The count starts at 0: the creator takes the first reference (a ComPtr built from the new
// object, or a QueryInterface). When Release brings it to 0 the count is set to 1 first, so a
// reference taken and dropped again while the destructor runs cannot destroy twice; the object
// is then deleted through its virtual destructor. Counting is lock-free; any thread may call.
class ComObjectBase {
public:
    explicit ComObjectBase(const char *objectName);
    ComObjectBase(const ComObjectBase &) = delete;
    ComObjectBase &operator=(const ComObjectBase &) = delete;

    // IID_IUnknown gives identity() with a reference added; anything else E_NOINTERFACE and a
    // null result. Derived classes add their interfaces and fall back here.
    virtual HRESULT queryObjectInterface(REFIID iid, void **out);
    // The new count, at least 1.
    virtual ULONG addObjectRef();
    // 0 when the object was destroyed, else the count, at least 1.
    virtual ULONG releaseObject();

    const char *objectName() const { return objectName_; }

    // Objects of the kit alive in the process (platform::liveLayerObjects: every filter, pin and
    // enumerator, the framework's included). For leak checks.
    static long liveObjectCount();

protected:
    virtual ~ComObjectBase();

    // The object's IUnknown: its first interface.
    virtual IUnknown *identity() = 0;
    // Stores `iface` in `out` and adds a reference through it; E_POINTER for a null `out`.
    // `iface` must be an interface pointer of this object (IUnknown-first layout).
    static HRESULT handOut(IUnknown *iface, void **out);

private:
    std::atomic<long> count_{0};
    const char *const objectName_; // a static string naming the object for diagnostics
};

} // namespace filters

// In a class that implements interfaces on top of a ComObjectBase: the three IUnknown methods
// of all its interfaces, answered by the object's own counting and lookup.
#define COM_OBJECT_UNKNOWN                                                                                   \
    HRESULT QueryInterface(REFIID iid, void **out) override { return queryObjectInterface(iid, out); }       \
    ULONG AddRef() override { return addObjectRef(); }                                                       \
    ULONG Release() override { return releaseObject(); }
