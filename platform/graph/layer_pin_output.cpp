// The kit's output pin: type agreement, allocator agreement and delivery downstream.
#include <cstring>
#include <mutex>

#include "platform/graph/layer_filter.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/memory_allocator.h"

namespace platform {
namespace {

// A refusal of the type only: the agreement goes on with the next candidate and does not
// report it.
bool isPlainRefusal(HRESULT hr)
{
    return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED;
}

} // namespace

// A null subtype alone does not make a type partial, so such a type is still tried once as it
// stands.
bool isPartialType(const AM_MEDIA_TYPE &type)
{
    return type.majortype == GUID_NULL || type.formattype == GUID_NULL;
}

bool matchesPartialType(const AM_MEDIA_TYPE &candidate, const AM_MEDIA_TYPE &pattern)
{
    auto fits = [](const GUID &want, const GUID &have) { return want == GUID_NULL || want == have; };
    if (!fits(pattern.majortype, candidate.majortype) || !fits(pattern.subtype, candidate.subtype))
        return false;
    if (pattern.formattype == GUID_NULL)
        return true;
    if (pattern.formattype != candidate.formattype || pattern.cbFormat != candidate.cbFormat)
        return false;
    if (pattern.cbFormat == 0)
        return true;
    // Both sizes are equal by now, so one length covers both blocks; a size with a null block on
    // either side does not match.
    return pattern.pbFormat && candidate.pbFormat &&
           std::memcmp(pattern.pbFormat, candidate.pbFormat, pattern.cbFormat) == 0;
}

LayerOutputPin::LayerOutputPin(LayerFilter *filter, const char16_t *name)
    : LayerPin(filter, name, PINDIR_OUTPUT)
{}

LayerOutputPin::~LayerOutputPin() = default;

HRESULT LayerOutputPin::ReceiveConnection(IPin *, const AM_MEDIA_TYPE *) { return E_UNEXPECTED; }

HRESULT LayerOutputPin::EndOfStream() { return E_UNEXPECTED; }

HRESULT LayerOutputPin::BeginFlush() { return E_UNEXPECTED; }

HRESULT LayerOutputPin::EndFlush() { return E_UNEXPECTED; }

// Runs one candidate through the whole handshake: peer, type, own adoption, the peer's
// ReceiveConnection, then the allocator. A failure at any step undoes what was set, so agreeType
// can try the next candidate on the same pin.
HRESULT LayerOutputPin::attempt(IPin *receivePin, const AM_MEDIA_TYPE &type)
{
    HRESULT hr = checkPeer(receivePin);
    if (FAILED(hr)) {
        breakConnection();
        return hr;
    }
    hr = checkMediaType(type);
    if (hr != S_OK) {
        breakConnection();
        // S_FALSE is a success code, so it has to become a failure here; otherwise agreeType would
        // take the refused type for a finished connection.
        return (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    setConnectedPin(receivePin);
    hr = adoptType(type);
    if (SUCCEEDED(hr)) {
        hr = receivePin->ReceiveConnection(this, &type);
        if (SUCCEEDED(hr)) {
            hr = finishConnection(receivePin);
            if (SUCCEEDED(hr))
                return S_OK;
            // Reached only when the peer accepted but the allocator step failed, so the peer has
            // to drop its half of the connection as well.
            receivePin->Disconnect();
        }
    }
    breakConnection();
    clearConnection();
    return hr;
}

HRESULT LayerOutputPin::checkPeer(IPin *peer)
{
    PIN_DIRECTION dir = PINDIR_OUTPUT;
    if (FAILED(peer->QueryDirection(&dir)) || dir != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    return ComPtr<IPin>(peer).queryInterface(IID_IMemInputPin, input_);
}

HRESULT LayerOutputPin::adoptType(const AM_MEDIA_TYPE &type) { return setConnectionType(type); }

// Tries the peer's allocator first and one from makeOwn second. On success *allocator takes over
// the reference held by the local ComPtr; on a failure past the argument check it stays null.
HRESULT agreeAllocator(IMemInputPin *input, const BufferSizer &size, const AllocatorMaker &makeOwn,
                       IMemAllocator **allocator)
{
    if (!input || !allocator)
        return E_POINTER;
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES wanted{};
    // Pins without requirements answer E_NOTIMPL.
    if (FAILED(input->GetAllocatorRequirements(&wanted)))
        wanted = ALLOCATOR_PROPERTIES{};
    if (wanted.cbAlign == 0)
        wanted.cbAlign = 1;
    auto sizeAndNotify = [&](IMemAllocator *candidate) {
        // Each candidate gets a fresh copy, so what size changes for the peer's allocator does not
        // carry over to the second try.
        ALLOCATOR_PROPERTIES requested = wanted;
        const HRESULT hr = size(candidate, &requested);
        return FAILED(hr) ? hr : input->NotifyAllocator(candidate, FALSE);
    };

    ComPtr<IMemAllocator> offered;
    // The peer's allocator counts only when it is non-null, can be sized and is accepted by
    // NotifyAllocator. Failing any of these is not reported; the outcome then rests on our own
    // allocator.
    if (SUCCEEDED(input->GetAllocator(offered.put())) && offered && SUCCEEDED(sizeAndNotify(offered.get()))) {
        *allocator = offered.detach();
        return S_OK;
    }
    ComPtr<IMemAllocator> own;
    HRESULT hr = makeOwn(own.put());
    if (FAILED(hr))
        return hr;
    if (!own)
        return E_OUTOFMEMORY;
    hr = sizeAndNotify(own.get());
    if (FAILED(hr))
        return hr;
    *allocator = own.detach();
    return S_OK;
}

HRESULT LayerOutputPin::finishConnection(IPin * /*peer*/)
{
    return platform::agreeAllocator(
        input_.get(),
        [this](IMemAllocator *allocator, ALLOCATOR_PROPERTIES *requested) {
            return decideBufferSize(allocator, *requested);
        },
        [](IMemAllocator **own) {
            return createMemoryAllocator(IID_IMemAllocator, reinterpret_cast<void **>(own));
        },
        agreedAllocatorSlot());
}

HRESULT LayerOutputPin::Connect(IPin *receivePin, const AM_MEDIA_TYPE *type)
{
    if (!receivePin)
        return E_POINTER;
    std::lock_guard lock(filter()->filterLock());
    if (isConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (filter()->state() != State_Stopped && !connectsWhileActive())
        return VFW_E_NOT_STOPPED;
    const HRESULT hr = agreeType(receivePin, type);
    if (FAILED(hr))
        breakConnection();
    return hr;
}

// A complete type gets a single attempt with no fallback. With a partial type or none, the peer's
// types are tried before our own proposals, and the first that connects wins.
HRESULT LayerOutputPin::agreeType(IPin *receivePin, const AM_MEDIA_TYPE *type)
{
    if (type && !isPartialType(*type))
        return attempt(receivePin, *type);

    // Keeps the first failure that is more than a refusal. If the candidates give
    // VFW_E_TYPE_NOT_ACCEPTED, E_OUTOFMEMORY and VFW_E_INVALID_DIRECTION in turn, E_OUTOFMEMORY is
    // returned; with refusals alone the answer is VFW_E_NO_ACCEPTABLE_TYPES.
    HRESULT firstFailure = S_OK;
    auto tryOne = [&](const AM_MEDIA_TYPE &candidate) {
        if (type && !matchesPartialType(candidate, *type))
            return false;
        const HRESULT hr = attempt(receivePin, candidate);
        if (FAILED(hr) && !isPlainRefusal(hr) && SUCCEEDED(firstFailure))
            firstFailure = hr;
        return SUCCEEDED(hr);
    };

    ComPtr<IEnumMediaTypes> theirs;
    if (SUCCEEDED(receivePin->EnumMediaTypes(theirs.put())) && theirs) {
        theirs->Reset();
        AM_MEDIA_TYPE *candidate = nullptr;
        ULONG fetched = 0;
        while (theirs->Next(1, &candidate, &fetched) == S_OK && fetched == 1 && candidate) {
            const bool ok = tryOne(*candidate);
            DeleteMediaType(candidate);
            // Without this the DeleteMediaType after the loop would free the same record again
            // when Next hands back nothing.
            candidate = nullptr;
            if (ok)
                return S_OK;
        }
        DeleteMediaType(candidate);
    }
    // The loop has no bound of its own: proposedType ends it by answering anything but S_OK for a
    // position past its last type.
    for (int position = 0;; ++position) {
        AM_MEDIA_TYPE own{};
        if (proposedType(position, &own) != S_OK) {
            FreeMediaType(own);
            break;
        }
        const bool ok = tryOne(own);
        FreeMediaType(own);
        if (ok)
            return S_OK;
    }
    return FAILED(firstFailure) ? firstFailure : VFW_E_NO_ACCEPTABLE_TYPES;
}

void LayerOutputPin::breakConnection()
{
    if (allocator_)
        allocator_->Decommit();
    allocator_.reset();
    input_.reset();
}

HRESULT LayerOutputPin::activate()
{
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    return allocator_->Commit();
}

HRESULT LayerOutputPin::deactivate()
{
    if (!allocator_)
        return S_OK;
    return allocator_->Decommit();
}

HRESULT LayerOutputPin::getDeliveryBuffer(IMediaSample **sample, DWORD flags)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    if (!allocator_)
        return VFW_E_NOT_CONNECTED;
    return allocator_->GetBuffer(sample, nullptr, nullptr, flags);
}

// The peer's answer is passed back unchanged. A LayerInputPin that is flushing answers S_FALSE,
// which SUCCEEDED accepts, so callers have to compare with S_OK to notice it.
HRESULT LayerOutputPin::deliver(IMediaSample *sample)
{
    if (!input_)
        return VFW_E_NOT_CONNECTED;
    return input_->Receive(sample);
}

// End of stream and flushes go to the peer's IPin, while samples go through input_.
HRESULT LayerOutputPin::deliverEndOfStream()
{
    IPin *peer = connectedPin();
    return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT LayerOutputPin::deliverBeginFlush()
{
    IPin *peer = connectedPin();
    return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT LayerOutputPin::deliverEndFlush()
{
    IPin *peer = connectedPin();
    return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

} // namespace platform
