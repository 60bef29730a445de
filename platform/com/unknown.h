// The root interface of every component object: identity, interface lookup, reference count.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

using ULONG = std::uint32_t;

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Contract for implementers (platform::RefCounted does the counting part):
// - QueryInterface(iid, out): `out` null gives E_POINTER. An interface the object has is
//   stored as `static_cast<void *>(static_cast<Interface *>(object))` with a reference
//   added, and the result is S_OK; otherwise `*out` = nullptr and E_NOINTERFACE. Asking for
//   IID_IUnknown always yields the same pointer for one object (its identity).
// - AddRef and Release may be called from any thread; the returned counts are for
//   diagnostics only. The object destroys itself when the count reaches zero.
// The destructor is protected: an object is ended by Release, never by delete through an
// interface pointer.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void **out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
