// ComPtr: a smart pointer that holds one reference of a component object.
#pragma once

#include <concepts>
#include <cstddef>
#include <utility>

#include "platform/com/unknown.h"

// Holds at most one reference; releases it when destroyed or overwritten. Not thread-safe
// itself (like any pointer): one ComPtr is used by one thread at a time, while the object it
// points to may be shared by many.
template <class T>
class ComPtr {
public:
    using element_type = T;

    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}

    // Adds a reference of its own; the caller keeps the reference it had.
    explicit ComPtr(T *object) noexcept : p_(object) { addRef(); }

    ComPtr(const ComPtr &other) noexcept : p_(other.p_) { addRef(); }
    ComPtr(ComPtr &&other) noexcept : p_(std::exchange(other.p_, nullptr)) {}

    template <class U>
    requires std::convertible_to<U *, T *> ComPtr(const ComPtr<U> &other)
    noexcept : p_(other.get()) { addRef(); }
    template <class U>
    requires std::convertible_to<U *, T *> ComPtr(ComPtr<U> &&other)
    noexcept : p_(other.detach()) {}

    ~ComPtr() { release(); }

    ComPtr &operator=(const ComPtr &other) noexcept
    {
        reset(other.p_);
        return *this;
    }
    ComPtr &operator=(ComPtr &&other) noexcept
    {
        if (this != &other)
            attach(std::exchange(other.p_, nullptr));
        return *this;
    }
    ComPtr &operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    T *get() const noexcept { return p_; }
    T *operator->() const noexcept { return p_; }
    T &operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // For out-parameters: drops the reference held, then hands out the slot, which the callee
    // fills with a pointer that already carries a reference (or leaves null).
    T **put() noexcept
    {
        release();
        return &p_;
    }

    // Holds `object` with a reference of its own (added before the old one is released, so
    // resetting to the object already held is safe).
    void reset(T *object = nullptr) noexcept
    {
        if (object)
            object->AddRef();
        T *old = std::exchange(p_, object);
        if (old)
            old->Release();
    }

    // Takes over a reference the caller owns (for example a freshly created object).
    void attach(T *object) noexcept
    {
        T *old = std::exchange(p_, object);
        if (old)
            old->Release();
    }

    // Gives up the reference without releasing it; the caller now owns it.
    [[nodiscard]] T *detach() noexcept { return std::exchange(p_, nullptr); }

    // QueryInterface into another ComPtr: E_POINTER when this one is empty; on failure `out`
    // is left empty.
    template <class U>
    HRESULT queryInterface(REFIID iid, ComPtr<U> &out) const noexcept
    {
        out.reset();
        if (!p_)
            return E_POINTER;
        void *raw = nullptr;
        const HRESULT hr = p_->QueryInterface(iid, &raw);
        if (FAILED(hr)) {
            // A well-behaved object leaves this null on failure; one that does not still
            // must not make us adopt a reference it never promised.
            return hr;
        }
        out.attach(static_cast<U *>(raw));
        return hr;
    }

    void swap(ComPtr &other) noexcept { std::swap(p_, other.p_); }

    friend bool operator==(const ComPtr &a, const ComPtr &b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr &a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    void addRef() noexcept
    {
        if (p_)
            p_->AddRef();
    }
    void release() noexcept
    {
        if (T *old = std::exchange(p_, nullptr))
            old->Release();
    }

    T *p_ = nullptr;
};
