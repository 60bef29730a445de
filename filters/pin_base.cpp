// The pin layer: its IPin methods beside the kit's, IQualityControl and its proposed types.
#include "filters/pin_base.h"

#include <string>

#include "filters/filter_base.h"
#include "platform/com/class_registry.h"
#include "platform/graph/list_enumerator.h"

namespace filters {
namespace {

// The pin's proposed types, asked for as they are handed out; a change of the pin's type version
// puts the walk out of step until Reset.
struct ProposedTypeSource {
    using Interface = IEnumMediaTypes;
    using Item = AM_MEDIA_TYPE *;
    static constexpr const IID &kIid = IID_IEnumMediaTypes;
    static constexpr platform::ListChange kOnChange = platform::ListChange::OutOfSync;

    // A reference on the pin counts on its filter, so holding this keeps the raw pointer below
    // valid for as long as the enumerator lives.
    ComPtr<IPin> keepAlive;
    PinBase *pin;

    long version() const { return pin->typeVersion(); }
    int count() const
    {
        int n = 0;
        // The number of types is not stored anywhere, so positions are probed from 0 until one
        // does not answer S_OK. With types at 0 and 1, the probe at 2 ends the walk and the count
        // is 2; a pin that fails at 0 counts as having none.
        while (true) {
            MediaTypeValue probe;
            if (proposed(n, &probe) != S_OK)
                return n;
            ++n;
        }
    }
    HRESULT itemAt(int position, Item *out) const
    {
        MediaTypeValue type;
        if (proposed(position, &type) != S_OK)
            return S_FALSE;
        auto *record = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (!record)
            return E_OUTOFMEMORY;
        *record = type.release(); // the record takes over the format block
        *out = record;
        return S_OK;
    }
    static void release(Item item) { DeleteMediaType(item); }
    void refresh() {}

    HRESULT proposed(int position, MediaTypeValue *type) const
    {
        // Held for one proposal at a time. The lock is not recursive, so neither the caller nor
        // proposedType may hold or take it around this.
        std::lock_guard lock(pin->lock());
        return pin->proposedType(position, type);
    }
};

} // namespace

PinBase::PinBase(const char *objectName, FilterBase *filter, std::mutex *lock, LPCWSTR name)
    : LayerOutputPin(filter, name), objectName_(objectName ? objectName : ""), lock_(lock), filter_(filter)
{}

PinBase::~PinBase() = default;

HRESULT PinBase::queryPinInterface(REFIID iid, void **out)
{
    if (iid == IID_IQualityControl)
        return handOut(static_cast<IQualityControl *>(this), out);
    return queryObjectInterface(iid, out);
}

HRESULT PinBase::queryObjectInterface(REFIID, void **out)
{
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT PinBase::proposedType(int position, AM_MEDIA_TYPE *type)
{
    MediaTypeValue value;
    const HRESULT hr = proposedType(position, &value);
    // VFW_S_NO_MORE_ITEMS is also a success code, so the test is for S_OK exactly; on any other
    // result the caller's record is left untouched.
    if (hr == S_OK)
        *type = value.release();
    return hr;
}

HRESULT PinBase::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type)
{
    if (!connector || !type)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    if (isConnected())
        return VFW_E_ALREADY_CONNECTED;
    // An active filter refuses a new connection unless the pin was explicitly marked as able to
    // reconnect.
    if (!filter_->isStopped() && !canReconnectWhenActive_)
        return VFW_E_NOT_STOPPED;
    HRESULT hr = checkPeer(connector);
    if (SUCCEEDED(hr)) {
        hr = acceptsType(*type);
        // S_FALSE, E_FAIL and E_INVALIDARG all mean a plain refusal and become the one code a
        // connecting peer expects. Other failures, such as E_OUTOFMEMORY, pass through so that the
        // real cause is not hidden.
        if (hr != S_OK)
            hr = (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    if (hr == S_OK) {
        setConnectedPin(connector);
        hr = adoptType(*type);
        if (SUCCEEDED(hr))
            hr = finishConnection(connector);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    // Reached from a failure at any step, so the undo has to cope with a partly made connection.
    // hr still holds the failure that led here.
    dropConnection();
    clearConnection();
    return hr;
}

HRESULT PinBase::Disconnect()
{
    std::lock_guard lock(*lock_);
    // Tested before the connection, so an unconnected pin of an active filter answers
    // VFW_E_NOT_STOPPED, not S_FALSE.
    if (!filter_->isStopped())
        return VFW_E_NOT_STOPPED;
    if (!isConnected())
        return S_FALSE;
    const HRESULT hr = dropConnection();
    if (FAILED(hr))
        return hr;
    clearConnection();
    return S_OK;
}

HRESULT PinBase::ConnectionMediaType(AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    if (!isConnected()) {
        // The caller's record is filled even on this failure, so freeing it afterwards does not
        // touch stray pointers.
        MediaTypeValue empty;
        *type = empty.release();
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &connectionType());
}

HRESULT PinBase::QueryId(LPWSTR *id)
{
    if (!id)
        return E_POINTER;
    *id = nullptr;
    int number = -1;
    {
        std::lock_guard lock(*lock_);
        // The position is looked up on each call, so an id can change when pins are added or
        // removed. The pin at index 0 gets "1", the one at index 9 gets "10".
        const int count = filter_->pinCount();
        for (int i = 0; i < count; ++i) {
            if (filter_->pinAt(i) == this) {
                number = i + 1;
                break;
            }
        }
    }
    if (number < 0)
        return VFW_E_NOT_FOUND;
    const std::string digits = std::to_string(number);
    // One extra character for the terminator; the caller frees the string with CoTaskMemFree.
    auto *text = static_cast<WCHAR *>(CoTaskMemAlloc((digits.size() + 1) * sizeof(WCHAR)));
    if (!text)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < digits.size(); ++i)
        text[i] = static_cast<WCHAR>(digits[i]);
    text[digits.size()] = 0;
    *id = text;
    return S_OK;
}

HRESULT PinBase::EnumMediaTypes(IEnumMediaTypes **types)
{
    if (!types)
        return E_POINTER;
    return platform::ListEnumerator<ProposedTypeSource>::create(
        ProposedTypeSource{ComPtr<IPin>(asPin()), this}, types);
}

HRESULT PinBase::Notify(IBaseFilter * /*self*/, Quality /*q*/) { return E_NOTIMPL; }

HRESULT PinBase::SetSink(IQualityControl *sink)
{
    std::lock_guard lock(*lock_);
    qualitySink_ = sink;
    return S_OK;
}

int PinBase::typeVersion() { return typeVersion_.load(std::memory_order_acquire); }

HRESULT PinBase::onActivate() { return S_OK; }

HRESULT PinBase::onDeactivate() { return S_OK; }

HRESULT PinBase::onRun(REFERENCE_TIME /*start*/) { return S_OK; }

HRESULT PinBase::dropConnection()
{
    // The qualified call is essential: breakConnection is overridden in this class to call
    // dropConnection, so a plain virtual call would recurse without end.
    LayerOutputPin::breakConnection();
    return S_OK;
}

HRESULT PinBase::proposedType(int /*position*/, MediaTypeValue * /*type*/) { return E_UNEXPECTED; }

} // namespace filters
