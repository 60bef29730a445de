// ComObjectBase: reference counting and interface lookup that an outer object can aggregate,
// and the process-wide count of live framework objects.
#pragma once

#include <atomic>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace filters {

// Every framework object has two IUnknowns:
// - its non-delegating one (nonDelegatingUnknown()), which does the interface lookup and the
//   counting through the three virtual operations below;
// - its owner (ownerUnknown()): the outer object given at construction when the object is
//   aggregated, else its own non-delegating IUnknown. Every interface the object implements
//   forwards QueryInterface, AddRef and Release to the owner (FORWARD_UNKNOWN_TO_OWNER).
//
// The count starts at 0: the creator takes the first reference (a ComPtr built from the new
// object, or a QueryInterface). When Release brings it to 0 the count is set to 1 first, so a
// reference taken and dropped again while the destructor runs cannot destroy twice; the object
// is then deleted through its virtual destructor. Counting is lock-free; any thread may call.
class ComObjectBase {
public:
    ComObjectBase(const char *objectName, IUnknown *outer);
    ComObjectBase(const ComObjectBase &) = delete;
    ComObjectBase &operator=(const ComObjectBase &) = delete;

    // IID_IUnknown gives the non-delegating IUnknown with a reference added; anything else
    // E_NOINTERFACE and a null result. Derived classes add their interfaces and fall back here.
    virtual HRESULT nonDelegatingQueryInterface(REFIID iid, void **out);
    // The new count, at least 1.
    virtual ULONG nonDelegatingAddRef();
    // 0 when the object was destroyed, else the count, at least 1.
    virtual ULONG nonDelegatingRelease();

    IUnknown *ownerUnknown() const { return owner_; }
    IUnknown *nonDelegatingUnknown() { return &inner_; }
    const char *objectName() const { return objectName_; }

    // Framework objects alive in the process (every ComObjectBase and every enumerator): goes
    // up in each constructor and down in each destructor. For leak checks.
    static long liveObjectCount();

protected:
    virtual ~ComObjectBase();

    // Stores `iface` in `out` and adds a reference through it; E_POINTER for a null `out`.
    // `iface` must be an interface pointer of this object (IUnknown-first layout).
    static HRESULT handOut(IUnknown *iface, void **out);

private:
    struct NonDelegatingUnknown final : IUnknown {
        explicit NonDelegatingUnknown(ComObjectBase *self) : self(self) {}
        HRESULT QueryInterface(REFIID iid, void **out) override
        {
            return self->nonDelegatingQueryInterface(iid, out);
        }
        ULONG AddRef() override { return self->nonDelegatingAddRef(); }
        ULONG Release() override { return self->nonDelegatingRelease(); }
        ComObjectBase *const self;
    };

    NonDelegatingUnknown inner_{this};
    IUnknown *const owner_;
    std::atomic<long> count_{0};
    const char *const objectName_; // a static string naming the object for diagnostics
};

// Counts an object in ComObjectBase::liveObjectCount for its lifetime (for the enumerators,
// which are not ComObjectBase objects).
class LiveObjectToken {
public:
    LiveObjectToken();
    LiveObjectToken(const LiveObjectToken &);
    LiveObjectToken &operator=(const LiveObjectToken &) = default;
    ~LiveObjectToken();
};

} // namespace filters

// In a class that implements interfaces on top of a ComObjectBase: the three IUnknown methods
// of all its interfaces, forwarded to the owner.
#define FORWARD_UNKNOWN_TO_OWNER                                                                             \
    HRESULT QueryInterface(REFIID iid, void **out) override                                                  \
    {                                                                                                        \
        return ownerUnknown()->QueryInterface(iid, out);                                                     \
    }                                                                                                        \
    ULONG AddRef() override { return ownerUnknown()->AddRef(); }                                             \
    ULONG Release() override { return ownerUnknown()->Release(); }
