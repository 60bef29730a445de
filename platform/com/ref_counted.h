// RefCounted: reference counting and identity for the layer's own component objects.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"

namespace platform {

// Base of an object that implements one or more interfaces (each derived from IUnknown):
//
//     class Builder final : public platform::RefCounted<ICaptureGraphBuilder, IOther> {
//         HRESULT QueryInterface(REFIID iid, void **out) override {
//             if (!out) return E_POINTER;
//             if (iid == IID_IUnknown) return handOut(identity(), out);
//             if (iid == IID_ICaptureGraphBuilder) return handOut(static_cast<ICaptureGraphBuilder *>(this),
//             out); return noInterface(out);
//         }
//     };
//
// - The count starts at 1: the creator owns the first reference (`new` then hand it out, or
//   `makeComObject`, which gives it to a ComPtr). There is no zero-count "floating" state.
// - AddRef and Release are thread-safe and lock-free; Release deletes the object through its
//   virtual destructor when the count reaches zero, on whichever thread released last.
// - The destructor is protected: only Release ends an object.
// The first interface is the object's identity (its IUnknown).
template <class Primary, class... Others>
class RefCounted : public Primary, public Others... {
public:
    RefCounted(const RefCounted &) = delete;
    RefCounted &operator=(const RefCounted &) = delete;

    // One function overrides AddRef and Release of every interface base at once.
    ULONG AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

    ULONG Release() override
    {
        // acq_rel: the last releaser must see every write made by the other owners before
        // their Release, and the destructor must not run ahead of those writes.
        const ULONG left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    // For diagnostics and tests; stale as soon as it is read when other threads hold references.
    ULONG referenceCount() const { return count_.load(std::memory_order_relaxed); }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

    IUnknown *identity() { return static_cast<IUnknown *>(static_cast<Primary *>(this)); }

    // QueryInterface helpers: store `iface` with a reference added, or clear the slot.
    HRESULT handOut(void *iface, void **out)
    {
        *out = iface;
        AddRef();
        return S_OK;
    }
    static HRESULT noInterface(void **out)
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> count_{1};
};

// Creates an object of a RefCounted class and gives its first reference to a ComPtr.
// Empty when memory runs out (no exception leaves the layer).
template <class T, class... Args>
ComPtr<T> makeComObject(Args &&...args)
{
    ComPtr<T> result;
    result.attach(new (std::nothrow) T(std::forward<Args>(args)...));
    return result;
}

} // namespace platform
