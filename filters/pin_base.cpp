// The pin layer: the IPin methods and the agreement of a connection's media type.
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

    ComPtr<IPin> keepAlive;
    PinBase *pin;
    bool lockHeld; // made inside Connect, whose caller holds the state lock throughout

    long version() const { return pin->typeVersion(); }
    int count() const
    {
        int n = 0;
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
        if (lockHeld)
            return pin->proposedType(position, type);
        std::lock_guard lock(pin->lock());
        return pin->proposedType(position, type);
    }
};

} // namespace
namespace {

// Refusals that only say "not this type": the agreement goes on with the next type and does
// not report them.
bool isPlainRefusal(HRESULT hr)
{
    return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED;
}

} // namespace

PinBase::PinBase(const char *objectName, FilterBase *filter, std::mutex *lock, LPCWSTR name,
                 PIN_DIRECTION direction)
    : LayerPin(filter, name, direction), objectName_(objectName ? objectName : ""), lock_(lock),
      filter_(filter)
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
    if (hr == S_OK)
        *type = value.release();
    return hr;
}

HRESULT PinBase::Connect(IPin *receivePin, const AM_MEDIA_TYPE *type)
{
    if (!receivePin)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    if (isConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (!filter_->isStopped() && !canReconnectWhenActive_)
        return VFW_E_NOT_STOPPED;
    const HRESULT hr = agreeMediaType(receivePin, type);
    if (FAILED(hr)) {
        dropConnection();
        return hr;
    }
    return S_OK;
}

HRESULT PinBase::agreeMediaType(IPin *receivePin, const AM_MEDIA_TYPE *type)
{
    if (type && !filters::isPartiallySpecified(*type))
        return attemptConnection(receivePin, *type);

    HRESULT firstFailure = S_OK;
    for (int pass = 0; pass < 2; ++pass) {
        const bool ownTypes = (pass == 0) == tryOwnTypesFirst_;
        ComPtr<IEnumMediaTypes> types;
        // Our own list is walked with the state lock this call already holds.
        const HRESULT enumerated =
            ownTypes ? platform::ListEnumerator<ProposedTypeSource>::create(
                           ProposedTypeSource{ComPtr<IPin>(asPin()), this, true}, types.put())
                     : receivePin->EnumMediaTypes(types.put());
        if (FAILED(enumerated) || !types)
            continue;
        if (SUCCEEDED(tryTypes(receivePin, type, types.get(), firstFailure)))
            return S_OK;
    }
    return FAILED(firstFailure) ? firstFailure : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT PinBase::tryTypes(IPin *receivePin, const AM_MEDIA_TYPE *partial, IEnumMediaTypes *types,
                          HRESULT &firstFailure)
{
    types->Reset();
    for (;;) {
        AM_MEDIA_TYPE *candidate = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &candidate, &fetched) != S_OK || fetched != 1 || !candidate) {
            DeleteMediaType(candidate);
            return VFW_E_NO_ACCEPTABLE_TYPES;
        }
        if (!partial || filters::matchesPartial(*candidate, *partial)) {
            const HRESULT hr = attemptConnection(receivePin, *candidate);
            if (SUCCEEDED(hr)) {
                DeleteMediaType(candidate);
                return S_OK;
            }
            if (SUCCEEDED(firstFailure) && !isPlainRefusal(hr))
                firstFailure = hr;
        }
        DeleteMediaType(candidate);
    }
}

HRESULT PinBase::checkAndAccept(IPin *peer, const AM_MEDIA_TYPE &type)
{
    HRESULT hr = checkPeer(peer);
    if (FAILED(hr)) {
        dropConnection();
        return hr;
    }
    hr = acceptsType(type);
    if (hr != S_OK) {
        dropConnection();
        return (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    return S_OK;
}

HRESULT PinBase::attemptConnection(IPin *receivePin, const AM_MEDIA_TYPE &type)
{
    HRESULT hr = checkAndAccept(receivePin, type);
    if (FAILED(hr))
        return hr;
    setConnectedPin(receivePin);
    hr = adoptType(type);
    if (SUCCEEDED(hr)) {
        hr = receivePin->ReceiveConnection(asPin(), &type);
        if (SUCCEEDED(hr)) {
            hr = finishConnection(receivePin);
            if (SUCCEEDED(hr))
                return S_OK;
            receivePin->Disconnect();
        }
    }
    dropConnection();
    forgetPeer();
    return hr;
}

HRESULT PinBase::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type)
{
    if (!connector || !type)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    if (isConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (!filter_->isStopped() && !canReconnectWhenActive_)
        return VFW_E_NOT_STOPPED;
    HRESULT hr = checkAndAccept(connector, *type);
    if (FAILED(hr))
        return hr;
    setConnectedPin(connector);
    hr = adoptType(*type);
    if (SUCCEEDED(hr)) {
        hr = finishConnection(connector);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    dropConnection();
    forgetPeer();
    return hr;
}

HRESULT PinBase::Disconnect()
{
    std::lock_guard lock(*lock_);
    if (!filter_->isStopped())
        return VFW_E_NOT_STOPPED;
    if (!isConnected())
        return S_FALSE;
    const HRESULT hr = dropConnection();
    if (FAILED(hr))
        return hr;
    forgetPeer();
    return S_OK;
}

HRESULT PinBase::ConnectionMediaType(AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard lock(*lock_);
    if (!isConnected()) {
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
        ProposedTypeSource{ComPtr<IPin>(asPin()), this, false}, types);
}

HRESULT PinBase::EndOfStream() { return E_UNEXPECTED; }

HRESULT PinBase::BeginFlush() { return E_UNEXPECTED; }

HRESULT PinBase::EndFlush() { return E_UNEXPECTED; }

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

HRESULT PinBase::adoptType(const AM_MEDIA_TYPE &type) { return setConnectionType(type); }

HRESULT PinBase::checkPeer(IPin *peer)
{
    PIN_DIRECTION theirs = PINDIR_INPUT;
    const HRESULT hr = peer->QueryDirection(&theirs);
    if (FAILED(hr))
        return hr;
    return theirs == direction() ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT PinBase::dropConnection() { return S_OK; }

HRESULT PinBase::finishConnection(IPin * /*peer*/) { return S_OK; }

HRESULT PinBase::proposedType(int /*position*/, MediaTypeValue * /*type*/) { return E_UNEXPECTED; }

} // namespace filters
