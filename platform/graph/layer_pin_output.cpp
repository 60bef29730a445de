// The kit's output pin: type agreement, allocator agreement and delivery downstream.
#include <mutex>

#include "platform/graph/layer_filter.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/memory_allocator.h"

namespace platform {
namespace {

bool isComplete(const AM_MEDIA_TYPE &type)
{
    return type.majortype != GUID_NULL && type.formattype != GUID_NULL;
}

// A set field of the partial type must be matched; GUID_NULL matches anything.
bool matchesPartial(const AM_MEDIA_TYPE &candidate, const AM_MEDIA_TYPE *partial)
{
    if (!partial)
        return true;
    auto fits = [](const GUID &want, const GUID &have) { return want == GUID_NULL || want == have; };
    return fits(partial->majortype, candidate.majortype) && fits(partial->subtype, candidate.subtype) &&
           fits(partial->formattype, candidate.formattype);
}

// A refusal of the type only: the agreement goes on with the next candidate.
bool isRefusal(HRESULT hr)
{
    return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED || hr == S_FALSE;
}

} // namespace

LayerOutputPin::LayerOutputPin(LayerFilter *filter, const char16_t *name)
    : LayerPin(filter, name, PINDIR_OUTPUT)
{}

LayerOutputPin::~LayerOutputPin() = default;

HRESULT LayerOutputPin::ReceiveConnection(IPin *, const AM_MEDIA_TYPE *) { return E_UNEXPECTED; }

HRESULT LayerOutputPin::EndOfStream() { return E_UNEXPECTED; }

HRESULT LayerOutputPin::BeginFlush() { return E_UNEXPECTED; }

HRESULT LayerOutputPin::EndFlush() { return E_UNEXPECTED; }

HRESULT LayerOutputPin::attempt(IPin *receivePin, const AM_MEDIA_TYPE &type)
{
    HRESULT hr = checkMediaType(type);
    if (hr != S_OK)
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    hr = setConnection(receivePin, type);
    if (FAILED(hr))
        return hr;
    hr = receivePin->ReceiveConnection(this, &connectionType());
    if (FAILED(hr)) {
        clearConnection();
        return hr;
    }
    hr = agreeAllocator();
    if (FAILED(hr)) {
        receivePin->Disconnect();
        breakConnection();
        clearConnection();
        return hr;
    }
    return S_OK;
}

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
        ALLOCATOR_PROPERTIES requested = wanted;
        const HRESULT hr = size(candidate, &requested);
        return FAILED(hr) ? hr : input->NotifyAllocator(candidate, FALSE);
    };

    ComPtr<IMemAllocator> offered;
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

HRESULT LayerOutputPin::agreeAllocator()
{
    return platform::agreeAllocator(
        input_.get(),
        [this](IMemAllocator *allocator, ALLOCATOR_PROPERTIES *requested) {
            return decideBufferSize(allocator, *requested);
        },
        [](IMemAllocator **own) {
            return createMemoryAllocator(IID_IMemAllocator, reinterpret_cast<void **>(own));
        },
        allocator_.put());
}

HRESULT LayerOutputPin::Connect(IPin *receivePin, const AM_MEDIA_TYPE *type)
{
    if (!receivePin)
        return E_POINTER;
    std::lock_guard lock(filter()->filterLock());
    if (filter()->state() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (isConnected())
        return VFW_E_ALREADY_CONNECTED;
    PIN_DIRECTION dir = PINDIR_OUTPUT;
    if (FAILED(receivePin->QueryDirection(&dir)) || dir != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    {
        void *raw = nullptr;
        if (FAILED(receivePin->QueryInterface(IID_IMemInputPin, &raw)) || !raw)
            return E_NOINTERFACE;
        input_.attach(static_cast<IMemInputPin *>(raw));
    }

    HRESULT firstFailure = S_OK;
    auto tryOne = [&](const AM_MEDIA_TYPE &candidate) {
        const HRESULT hr = attempt(receivePin, candidate);
        if (FAILED(hr) && !isRefusal(hr) && SUCCEEDED(firstFailure))
            firstFailure = hr;
        return SUCCEEDED(hr);
    };

    if (type && isComplete(*type)) {
        if (tryOne(*type))
            return S_OK;
    } else {
        ComPtr<IEnumMediaTypes> theirs;
        if (SUCCEEDED(receivePin->EnumMediaTypes(theirs.put())) && theirs) {
            AM_MEDIA_TYPE *candidate = nullptr;
            while (theirs->Next(1, &candidate, nullptr) == S_OK && candidate) {
                const bool ok = matchesPartial(*candidate, type) && tryOne(*candidate);
                DeleteMediaType(candidate);
                candidate = nullptr;
                if (ok)
                    return S_OK;
            }
        }
        for (int position = 0;; ++position) {
            AM_MEDIA_TYPE own{};
            if (proposedType(position, &own) != S_OK) {
                FreeMediaType(own);
                break;
            }
            const bool ok = matchesPartial(own, type) && tryOne(own);
            FreeMediaType(own);
            if (ok)
                return S_OK;
        }
    }
    input_.reset();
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

HRESULT LayerOutputPin::deliver(IMediaSample *sample)
{
    if (!input_)
        return VFW_E_NOT_CONNECTED;
    return input_->Receive(sample);
}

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
