// What every pin of the kit shares: identity, connection fields, pin information and the
// enumerator of proposed media types.
#include "platform/graph/layer_pin.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/graph/layer_filter.h"

namespace platform {
namespace {

// Records taken from proposedType when an enumerator is made; clones share them.
class TypeList {
public:
    TypeList() = default;
    TypeList(const TypeList &) = delete;
    TypeList &operator=(const TypeList &) = delete;
    // Runs when the last enumerator sharing the list goes.
    ~TypeList()
    {
        for (AM_MEDIA_TYPE *t : types)
            DeleteMediaType(t);
    }
    std::vector<AM_MEDIA_TYPE *> types; // owned
};

// Holds its own copies of the types, so it never needs the pin's lock.
struct LayerTypeSource {
    using Interface = IEnumMediaTypes;
    using Item = AM_MEDIA_TYPE *;
    static constexpr const IID &kIid = IID_IEnumMediaTypes;
    static constexpr ListChange kOnChange = ListChange::OutOfSync;

    ComPtr<IUnknown> keepAlive; // a pin keeps its filter alive for as long as its enumerator
    std::shared_ptr<const TypeList> list;

    long version() const { return 0; }
    int count() const { return static_cast<int>(list->types.size()); }
    HRESULT itemAt(int position, Item *out) const
    {
        // Running past the last type is the normal end, reported as S_FALSE.
        if (position >= count())
            return S_FALSE;
        *out = CreateMediaType(list->types[static_cast<std::size_t>(position)]);
        // Each call makes a fresh copy that the receiver owns, so changing or freeing it leaves
        // the shared list intact.
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static void release(Item item) { DeleteMediaType(item); }
    void refresh() {}
};

} // namespace

HRESULT createTypeEnumerator(const std::vector<const AM_MEDIA_TYPE *> &types, IUnknown *keepAlive,
                             IEnumMediaTypes **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto list = std::make_shared<TypeList>();
    for (const AM_MEDIA_TYPE *t : types) {
        AM_MEDIA_TYPE *copy = CreateMediaType(t);
        // The copies made so far are freed with the list, and the caller's pointer stays null.
        if (!copy)
            return E_OUTOFMEMORY;
        list->types.push_back(copy);
    }
    return ListEnumerator<LayerTypeSource>::create(
        LayerTypeSource{ComPtr<IUnknown>(keepAlive), std::move(list)}, out);
}

OwnedMediaType::OwnedMediaType() : mt_{} {}

OwnedMediaType::~OwnedMediaType() { FreeMediaType(mt_); }

// Copies before freeing the old block, so a type whose format block is the one held here can still
// be read. On failure the old type is lost too.
HRESULT OwnedMediaType::assign(const AM_MEDIA_TYPE &type)
{
    AM_MEDIA_TYPE copy{};
    const HRESULT hr = CopyMediaType(&copy, &type);
    if (FAILED(hr)) {
        clear();
        return hr;
    }
    FreeMediaType(mt_);
    // A plain record copy hands the format block over to mt_; `copy` must not be freed as well.
    mt_ = copy;
    return S_OK;
}

void OwnedMediaType::clear()
{
    FreeMediaType(mt_);
    // Zeroed so that the destructor or the next assign does not free the same block twice.
    mt_ = AM_MEDIA_TYPE{};
}

// The result points into the type's own format block, so it is valid only while that block lives.
// The size check comes before the cast because cbFormat may be smaller than the header.
const VIDEOINFOHEADER *videoInfo(const AM_MEDIA_TYPE &type)
{
    if (type.formattype != FORMAT_VideoInfo || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER *>(type.pbFormat);
}

// The filter is kept as a plain pointer: a counted one would keep the filter's count from reaching
// zero. A null name becomes an empty one.
LayerPin::LayerPin(LayerFilter *filter, const char16_t *name, PIN_DIRECTION direction)
    : filter_(filter), name_(name ? name : u""), direction_(direction)
{
    layerObjectCreated();
}

LayerPin::~LayerPin() { layerObjectDestroyed(); }

HRESULT LayerPin::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPin)
        return handOut(static_cast<IPin *>(this), out);
    return queryPinInterface(iid, out);
}

HRESULT LayerPin::queryPinInterface(REFIID, void **out)
{
    *out = nullptr;
    return E_NOINTERFACE;
}

// A reference to one pin therefore keeps the filter and all its other pins alive, and releasing a
// pin can destroy the whole filter.
ULONG LayerPin::AddRef() { return filter_->AddRef(); }

ULONG LayerPin::Release() { return filter_->Release(); }

// The type goes first because only it can fail. On failure the connected pin is unchanged, but the
// stored type is empty.
HRESULT LayerPin::setConnection(IPin *peer, const AM_MEDIA_TYPE &type)
{
    const HRESULT hr = mt_.assign(type);
    if (FAILED(hr))
        return hr;
    connected_.reset(peer);
    return S_OK;
}

void LayerPin::clearConnection()
{
    connected_.reset();
    mt_.clear();
}

void LayerPin::breakConnection() {}

HRESULT LayerPin::Disconnect()
{
    std::lock_guard lock(filter_->filterLock());
    // Checked before the connection, so an unconnected pin of a running filter answers
    // VFW_E_NOT_STOPPED, not S_FALSE.
    if (filter_->state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (!connected_)
        return S_FALSE;
    // Runs while the connected pin and type are still set, so an override can use them for its
    // clean-up.
    breakConnection();
    clearConnection();
    return S_OK;
}

// When not connected, the caller's pointer is set to null along with the error.
HRESULT LayerPin::ConnectedTo(IPin **pin)
{
    if (!pin)
        return E_POINTER;
    std::lock_guard lock(filter_->filterLock());
    *pin = connected_.get();
    if (!*pin)
        return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

HRESULT LayerPin::ConnectionMediaType(AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard lock(filter_->filterLock());
    // The record is zeroed, so the caller can pass it to FreeMediaType even after this failure.
    if (!connected_) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    // A deep copy: the caller owns the format block and frees it.
    return CopyMediaType(type, &mt_.get());
}

// Takes no lock, since the filter, direction and name are fixed at construction. The caller must
// release pFilter.
HRESULT LayerPin::QueryPinInfo(PIN_INFO *info)
{
    if (!info)
        return E_POINTER;
    info->pFilter = filter_;
    filter_->AddRef();
    info->dir = direction_;
    const std::size_t n = std::min<std::size_t>(name_.size(), MAX_PIN_NAME - 1);
    std::copy_n(name_.begin(), n, info->achName);
    info->achName[n] = 0;
    return S_OK;
}

HRESULT LayerPin::QueryDirection(PIN_DIRECTION *direction)
{
    if (!direction)
        return E_POINTER;
    *direction = direction_;
    return S_OK;
}

HRESULT LayerPin::QueryId(LPWSTR *id)
{
    if (!id)
        return E_POINTER;
    // Counts the terminator: a two-unit name takes (2 + 1) * 2 = 6 bytes. The caller frees the
    // block with CoTaskMemFree.
    const std::size_t bytes = (name_.size() + 1) * sizeof(WCHAR);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*id)
        return E_OUTOFMEMORY;
    std::memcpy(*id, name_.c_str(), bytes);
    return S_OK;
}

HRESULT LayerPin::QueryAccept(const AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard lock(filter_->filterLock());
    // Errors and success codes other than S_OK alike become S_FALSE.
    return checkMediaType(*type) == S_OK ? S_OK : S_FALSE;
}

HRESULT LayerPin::proposedType(int, AM_MEDIA_TYPE *) { return VFW_S_NO_MORE_ITEMS; }

// Works in two stages: proposedType is asked for everything under the filter lock, then
// createTypeEnumerator copies the result without it. Later changes to the proposals do not reach
// an enumerator already made.
HRESULT LayerPin::EnumMediaTypes(IEnumMediaTypes **types)
{
    if (!types)
        return E_POINTER;
    *types = nullptr;
    std::vector<AM_MEDIA_TYPE> proposed;
    struct FreeAll {
        std::vector<AM_MEDIA_TYPE> &types;
        // Frees the collected format blocks on every way out; the enumerator has its own copies.
        ~FreeAll()
        {
            for (AM_MEDIA_TYPE &t : types)
                FreeMediaType(t);
        }
    } freeAll{proposed};
    {
        std::lock_guard lock(filter_->filterLock());
        // Only a result other than S_OK ends the loop, so an override of proposedType must report
        // the end at some position.
        for (int position = 0;; ++position) {
            AM_MEDIA_TYPE t{};
            const HRESULT hr = proposedType(position, &t);
            if (hr != S_OK) {
                // An override may have filled part of the record before it ended or failed.
                FreeMediaType(t);
                if (FAILED(hr))
                    return hr;
                break;
            }
            // Moves ownership of the format block into the vector, so `t` is not freed here.
            proposed.push_back(t);
        }
    }
    std::vector<const AM_MEDIA_TYPE *> list;
    // The addresses are taken only now, when the vector no longer grows and its records stay in
    // place.
    for (const AM_MEDIA_TYPE &t : proposed)
        list.push_back(&t);
    // The reference taken through this pin is counted on the filter, which therefore outlives the
    // enumerator.
    return createTypeEnumerator(list, static_cast<IPin *>(this), types);
}

HRESULT LayerPin::QueryInternalConnections(IPin **, ULONG *) { return E_NOTIMPL; }

HRESULT LayerPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // The lock keeps the three values together for readers that hold it. They are stored without a
    // range check.
    std::lock_guard lock(filter_->filterLock());
    segmentStart_ = start;
    segmentStop_ = stop;
    segmentRate_ = rate;
    return S_OK;
}

HRESULT LayerPin::activate() { return S_OK; }

HRESULT LayerPin::deactivate() { return S_OK; }

} // namespace platform
