// ListEnumerator: the one IEnumPins / IEnumMediaTypes / IEnumFilters / IEnumMoniker of the kit,
// walking a list that a small source class describes.
#pragma once

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/com/ref_counted.h"
#include "platform/graph/filter_interfaces.h"

namespace platform {

// Filters, pins and enumerators of the kit alive in the process, for leak checks in tests.
long liveLayerObjects();
// Kept by every object of the kit (and of filters built on it) from construction to destruction.
void layerObjectCreated();
void layerObjectDestroyed();

// What a list changes into when its owner changes it under a running enumerator.
enum class ListChange {
    // Next, Skip and Clone answer VFW_E_ENUM_OUT_OF_SYNC until Reset.
    OutOfSync,
    // Next starts over at the new list's beginning but leaves out the items it handed out
    // already (a pin enumerator over a filter that gained a pin); Skip and Clone answer
    // VFW_E_ENUM_OUT_OF_SYNC. Reset forgets the items handed out.
    Restart,
};

// `Source` is a copyable value (a clone copies it) that describes the list:
//
//     struct PinSource {
//         using Interface = IEnumPins;           // the enumerator interface
//         using Item = IPin *;                   // what Next hands out
//         static constexpr const IID &kIid = IID_IEnumPins;
//         static constexpr ListChange kOnChange = ListChange::OutOfSync;
//         long version();                         // changes when the list changes
//         int count();                            // items in the list now
//         HRESULT itemAt(int position, Item *out); // S_OK with the item handed out (a
//                                                  // reference added, or a new record the
//                                                  // caller frees); S_FALSE past the end;
//                                                  // else a failure
//         static void release(Item item);          // undoes one handed-out item
//         void refresh();                          // Reset: look at the owner again
//     };
//
// Next, Skip and Skip past the end: Next hands out what is left and answers S_FALSE; Skip of
// more than are left does not move and answers S_FALSE. A failure of itemAt hands back nothing
// (the items of that call are released) and is returned. Any thread may call; one lock private
// to the enumerator orders the calls. The enumerator counts in liveLayerObjects.
template <class Source>
class ListEnumerator final : public RefCounted<typename Source::Interface> {
public:
    using Interface = typename Source::Interface;
    using Item = typename Source::Item;

    // A new enumerator over `source` into `*out`: S_OK, E_POINTER, E_OUTOFMEMORY.
    static HRESULT create(Source source, Interface **out)
    {
        if (!out)
            return E_POINTER;
        *out = new (std::nothrow) ListEnumerator(std::move(source));
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == Source::kIid)
            return this->handOut(static_cast<Interface *>(this), out);
        return this->noInterface(out);
    }

    HRESULT Next(ULONG count, Item *items, ULONG *fetched) override
    {
        if (!items)
            return E_POINTER;
        if (fetched)
            *fetched = 0;
        else if (count != 1)
            return E_INVALIDARG;
        std::lock_guard lock(lock_);
        if (changed()) {
            if constexpr (Source::kOnChange == ListChange::OutOfSync) {
                return VFW_E_ENUM_OUT_OF_SYNC;
            } else {
                version_ = source_.version();
                position_ = 0;
            }
        }
        ULONG got = 0;
        while (got < count) {
            Item item{};
            const HRESULT hr = source_.itemAt(position_, &item);
            if (hr == S_FALSE)
                break;
            if (FAILED(hr)) {
                // Nothing half-filled: the caller cannot tell which slots would be valid.
                for (ULONG i = 0; i < got; ++i) {
                    Source::release(items[i]);
                    items[i] = Item{};
                }
                return hr;
            }
            ++position_;
            if constexpr (Source::kOnChange == ListChange::Restart) {
                const void *identity = static_cast<const void *>(item);
                if (std::find(handedOut_.begin(), handedOut_.end(), identity) != handedOut_.end()) {
                    Source::release(item);
                    continue;
                }
                try {
                    handedOut_.push_back(identity);
                } catch (const std::bad_alloc &) {
                    Source::release(item);
                    --position_;
                    break;
                }
            }
            items[got++] = item;
        }
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG count) override
    {
        std::lock_guard lock(lock_);
        if (changed())
            return VFW_E_ENUM_OUT_OF_SYNC;
        const long long left = static_cast<long long>(source_.count()) - position_;
        if (static_cast<long long>(count) > left)
            return S_FALSE;
        position_ += static_cast<int>(count);
        return S_OK;
    }

    HRESULT Reset() override
    {
        std::lock_guard lock(lock_);
        source_.refresh();
        version_ = source_.version();
        position_ = 0;
        handedOut_.clear();
        return S_OK;
    }

    HRESULT Clone(Interface **clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = nullptr;
        std::lock_guard lock(lock_);
        if (changed())
            return VFW_E_ENUM_OUT_OF_SYNC;
        ListEnumerator *copy = nullptr;
        try {
            copy = new ListEnumerator(source_);
            copy->version_ = version_;
            copy->position_ = position_;
            copy->handedOut_ = handedOut_;
        } catch (const std::bad_alloc &) {
            if (copy)
                copy->Release();
            return E_OUTOFMEMORY;
        }
        *clone = copy;
        return S_OK;
    }

private:
    explicit ListEnumerator(Source source) : source_(std::move(source))
    {
        version_ = source_.version();
        layerObjectCreated();
    }
    ~ListEnumerator() override { layerObjectDestroyed(); }

    bool changed() { return source_.version() != version_; }

    std::mutex lock_;
    Source source_;                       // lock_
    long version_ = 0;                    // lock_; the source's version when last looked at
    int position_ = 0;                    // lock_
    std::vector<const void *> handedOut_; // lock_; ListChange::Restart only, identities only
};

// A source over a list copied when the enumerator is made: interface pointers (each with a
// reference) that never change.
template <class EnumInterface, class T, const IID &Iid>
struct SnapshotSource {
    using Interface = EnumInterface;
    using Item = T *;
    static constexpr const IID &kIid = Iid;
    static constexpr ListChange kOnChange = ListChange::OutOfSync;

    std::vector<ComPtr<T>> items;

    long version() const { return 0; }
    int count() const { return static_cast<int>(items.size()); }
    HRESULT itemAt(int position, Item *out) const
    {
        if (position >= count())
            return S_FALSE;
        *out = items[static_cast<std::size_t>(position)].get();
        (*out)->AddRef();
        return S_OK;
    }
    static void release(Item item)
    {
        if (item)
            item->Release();
    }
    void refresh() {}
};

} // namespace platform
