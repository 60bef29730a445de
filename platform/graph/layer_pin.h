// The platform layer's own pin bases: LayerPin (IPin), LayerInputPin (with IMemInputPin) and
// LayerOutputPin (connection and allocator agreement with a downstream IMemInputPin, delivery).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/graph/filter_interfaces.h"

namespace platform {

class LayerFilter;

// An AM_MEDIA_TYPE that owns its format block (freed with FreeMediaType when replaced or
// destroyed). Empty (all zero) until assigned.
class OwnedMediaType {
public:
    OwnedMediaType();
    ~OwnedMediaType();
    OwnedMediaType(const OwnedMediaType &) = delete;
    OwnedMediaType &operator=(const OwnedMediaType &) = delete;

    // Deep copy; E_OUTOFMEMORY leaves the record empty.
    HRESULT assign(const AM_MEDIA_TYPE &type);
    void clear();
    const AM_MEDIA_TYPE &get() const { return mt_; }

private:
    AM_MEDIA_TYPE mt_;
};

// A new enumerator into `*out` of copies of `types`, taken now; it holds `keepAlive` (may be
// null) for as long as it lives. E_POINTER, E_OUTOFMEMORY.
HRESULT createTypeEnumerator(const std::vector<const AM_MEDIA_TYPE *> &types, IUnknown *keepAlive,
                             IEnumMediaTypes **out);

// How an output pin sets count and sizes on an allocator from the requirements it is given.
using BufferSizer = std::function<HRESULT(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *requested)>;
// Makes an output pin's own allocator (with a reference) when the input pin offers none.
using AllocatorMaker = std::function<HRESULT(IMemAllocator **allocator)>;
// The allocator agreement of an output pin with `input`: the input pin's requirements (zeroed
// when it has none, alignment 0 taken as 1); its own allocator when it offers one and `size` and
// NotifyAllocator accept it; otherwise `makeOwn`'s, sized and notified the same way. `*allocator`
// receives the agreed one with a reference, or null with the failure.
HRESULT agreeAllocator(IMemInputPin *input, const BufferSizer &size, const AllocatorMaker &makeOwn,
                       IMemAllocator **allocator);

// A type that leaves its major type or its format type open (GUID_NULL).
bool isPartialType(const AM_MEDIA_TYPE &type);
// Whether `candidate` fits `pattern`: each of the pattern's major, sub and format types is
// GUID_NULL or equal to the candidate's, and a set format type brings its format block along
// (same size and bytes).
bool matchesPartialType(const AM_MEDIA_TYPE &candidate, const AM_MEDIA_TYPE &pattern);

// The format block of a type, when it is FORMAT_VideoInfo and large enough; else null.
const VIDEOINFOHEADER *videoInfo(const AM_MEDIA_TYPE &type);

// What a pin shares with every pin of the kit: its name, direction, owner and connection.
// AddRef and Release are the filter's. The connection fields are guarded by the filter lock
// (LayerFilter::filterLock) and change only while the filter is stopped, which is why the
// streaming thread may read them without the lock.
class LayerPin : public IPin {
public:
    LayerPin(const LayerPin &) = delete;
    LayerPin &operator=(const LayerPin &) = delete;

    // IUnknown: IID_IUnknown and IID_IPin, then queryPinInterface.
    HRESULT QueryInterface(REFIID iid, void **out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IPin. Connect and ReceiveConnection belong to the direction's base. Disconnect forgets
    // this side only (S_FALSE when not connected, VFW_E_NOT_STOPPED while not stopped).
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin **pin) override; // VFW_E_NOT_CONNECTED
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE *type) override;
    HRESULT QueryPinInfo(PIN_INFO *info) override;
    HRESULT QueryDirection(PIN_DIRECTION *direction) override;
    HRESULT QueryId(LPWSTR *id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE *type) override; // checkMediaType: S_OK or S_FALSE
    // The types of proposedType, copied when the enumerator is made.
    HRESULT EnumMediaTypes(IEnumMediaTypes **types) override;
    HRESULT QueryInternalConnections(IPin **pins, ULONG *count) override; // E_NOTIMPL
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    const std::u16string &name() const { return name_; }
    PIN_DIRECTION direction() const { return direction_; }
    LayerFilter *filter() const { return filter_; }
    bool isConnected() const { return connected_.get() != nullptr; }
    IPin *connectedPin() const { return connected_.get(); } // no reference added
    const AM_MEDIA_TYPE &connectionType() const { return mt_.get(); }

    // Hooks.
    // S_OK when the pin takes `type`; anything else refuses it. Filter lock held on connection
    // calls, not on QueryAccept (which takes it).
    virtual HRESULT checkMediaType(const AM_MEDIA_TYPE &type) = 0;
    // The type proposed at `position` (from 0) into `type` (which the caller frees with
    // FreeMediaType): S_OK, or VFW_S_NO_MORE_ITEMS past the last. None here.
    virtual HRESULT proposedType(int position, AM_MEDIA_TYPE *type);
    // The filter leaves Stopped (connected pins only; filter lock held). S_OK here.
    virtual HRESULT activate();
    // The filter stops (connected pins only; filter lock held). Must not wait for the
    // streaming thread. S_OK here.
    virtual HRESULT deactivate();

protected:
    LayerPin(LayerFilter *filter, const char16_t *name, PIN_DIRECTION direction);
    friend class LayerFilter; // destroys its pins
    virtual ~LayerPin();

    virtual HRESULT queryPinInterface(REFIID iid, void **out);
    // Drops what the connection set up (allocators, peer interfaces). Filter lock held.
    virtual void breakConnection();

    // Sets the connection fields; filter lock held.
    HRESULT setConnection(IPin *peer, const AM_MEDIA_TYPE &type);
    void clearConnection();
    // The two halves of setConnection, for a pin that keeps the peer before it adopts the type
    // (filters/PinBase); filter lock held.
    void setConnectedPin(IPin *peer) { connected_.reset(peer); }
    HRESULT setConnectionType(const AM_MEDIA_TYPE &type) { return mt_.assign(type); }

    HRESULT handOut(void *iface, void **out)
    {
        *out = iface;
        AddRef();
        return S_OK;
    }

    REFERENCE_TIME segmentStart_ = 0;                 // filter lock
    REFERENCE_TIME segmentStop_ = 0x7FFFFFFFFFFFFFFF; // filter lock
    double segmentRate_ = 1.0;                        // filter lock

private:
    LayerFilter *const filter_;
    const std::u16string name_;
    const PIN_DIRECTION direction_;
    ComPtr<IPin> connected_;
    OwnedMediaType mt_;
};

// An input pin. Receive, EndOfStream, BeginFlush and EndFlush run on the streaming thread (the
// flush calls also on the graph's threads) and never take the filter lock themselves; a hook
// that needs the clock uses LayerFilter::clockAndStart. Flushing is an atomic flag.
class LayerInputPin : public LayerPin, public IMemInputPin {
public:
    LayerInputPin(LayerFilter *filter, const char16_t *name);

    HRESULT QueryInterface(REFIID iid, void **out) override { return LayerPin::QueryInterface(iid, out); }
    ULONG AddRef() override { return LayerPin::AddRef(); }
    ULONG Release() override { return LayerPin::Release(); }

    HRESULT Connect(IPin *receivePin, const AM_MEDIA_TYPE *type) override; // E_UNEXPECTED
    // VFW_E_NOT_STOPPED, VFW_E_ALREADY_CONNECTED, VFW_E_INVALID_DIRECTION for an input
    // connector, VFW_E_TYPE_NOT_ACCEPTED when checkMediaType refuses the type.
    HRESULT ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override;
    // onEndOfStream unless stopped or flushing (then S_OK and ignored).
    HRESULT EndOfStream() override;
    // Sets the flushing flag, then onBeginFlush; EndFlush clears it after onEndFlush.
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // IMemInputPin. GetAllocator: a memory allocator made on first request and kept while
    // connected. NotifyAllocator keeps the one the output pin chose. GetAllocatorRequirements:
    // allocatorRequirements.
    HRESULT GetAllocator(IMemAllocator **allocator) override;
    HRESULT NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES *props) override;
    // VFW_E_WRONG_STATE when stopped, S_FALSE while flushing, VFW_E_NOT_CONNECTED, E_POINTER;
    // otherwise receiveSample.
    HRESULT Receive(IMediaSample *sample) override;
    HRESULT ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed) override;
    HRESULT ReceiveCanBlock() override; // receiveCanBlock

    bool isFlushing() const { return flushing_.load(std::memory_order_acquire); }
    IMemAllocator *notifiedAllocator() const { return allocator_.get(); } // filter lock

    // Hooks (streaming thread unless said).
    virtual HRESULT receiveSample(IMediaSample *sample) = 0;
    virtual HRESULT onEndOfStream(); // S_OK here
    virtual HRESULT onBeginFlush();  // any thread; S_OK here
    virtual HRESULT onEndFlush();    // any thread; S_OK here
    virtual bool receiveCanBlock() { return false; }
    // Filter lock held. E_NOTIMPL here: no requirements.
    virtual HRESULT allocatorRequirements(ALLOCATOR_PROPERTIES *props);

    // Decommits the allocator, so that a sender waiting for a buffer wakes when this filter
    // stops first.
    HRESULT deactivate() override;

protected:
    ~LayerInputPin() override;
    HRESULT queryPinInterface(REFIID iid, void **out) override;
    void breakConnection() override;

private:
    std::atomic<bool> flushing_{false};
    ComPtr<IMemAllocator> allocator_; // filter lock
    bool readOnly_ = false;           // filter lock
};

// An output pin. Connect agrees a type and an allocator; Deliver and the other send calls run
// on the streaming thread without any lock (the connection does not change while running).
//
// Type agreement: a complete type (major type and format type set) is tried alone and its
// attempt's result is the answer; otherwise the receiving pin's proposals, then proposedType's,
// each skipped unless it matches the partial type (matchesPartialType), are tried in turn until
// one succeeds. A failed agreement reports the first failure that is not a plain refusal
// (E_FAIL, E_INVALIDARG, VFW_E_TYPE_NOT_ACCEPTED), else VFW_E_NO_ACCEPTABLE_TYPES.
//
// An attempt runs the connection steps in order: checkPeer; checkMediaType (a success other
// than S_OK, E_FAIL and E_INVALIDARG become VFW_E_TYPE_NOT_ACCEPTED); the peer becomes the
// connected pin and adoptType keeps the type; the peer's ReceiveConnection; finishConnection
// (on its failure the peer is told to Disconnect). Any failure undoes the attempt
// (breakConnection, connected pin and type dropped) before it is reported.
//
// Allocator (finishConnection here): agreeAllocator with the input pin, decideBufferSize and a
// memory allocator of the layer.
class LayerOutputPin : public LayerPin {
public:
    LayerOutputPin(LayerFilter *filter, const char16_t *name);

    // E_POINTER; then, under the filter lock, VFW_E_ALREADY_CONNECTED, VFW_E_NOT_STOPPED (unless
    // connectsWhileActive), then the agreement's result. A failure calls breakConnection.
    HRESULT Connect(IPin *receivePin, const AM_MEDIA_TYPE *type) override;
    HRESULT ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override; // E_UNEXPECTED
    // Output pins are not sent these: E_UNEXPECTED.
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // Streaming thread: an empty sample from the agreed allocator (VFW_E_NOT_CONNECTED), the
    // downstream Receive, EndOfStream, BeginFlush and EndFlush.
    HRESULT getDeliveryBuffer(IMediaSample **sample, DWORD flags = 0);
    HRESULT deliver(IMediaSample *sample);
    HRESULT deliverEndOfStream();
    HRESULT deliverBeginFlush();
    HRESULT deliverEndFlush();

    IMemAllocator *allocator() const { return allocator_.get(); }
    IMemInputPin *inputPin() const { return input_.get(); }

    // Sets count and sizes on the allocator from the downstream requirements (zeroed when it
    // has none). Filter lock held.
    virtual HRESULT decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements) = 0;
    // Commits the allocator. VFW_E_NO_ALLOCATOR without one.
    HRESULT activate() override;
    // Decommits it, which wakes a streaming thread waiting for a buffer.
    HRESULT deactivate() override;

    // The connection steps of an attempt, filter lock held, in their order.
    // The peer must be an input pin (VFW_E_INVALID_DIRECTION) with IMemInputPin (E_NOINTERFACE),
    // which is kept as inputPin.
    virtual HRESULT checkPeer(IPin *peer);
    // Copies the type into the connection type.
    virtual HRESULT adoptType(const AM_MEDIA_TYPE &type);
    // The peer took the connection: agree the allocator.
    virtual HRESULT finishConnection(IPin *peer);

protected:
    ~LayerOutputPin() override;
    // Decommits and drops the allocator, drops the input pin.
    void breakConnection() override;
    // Whether Connect may run while the filter is not stopped. Never here.
    virtual bool connectsWhileActive() const { return false; }
    // Where finishConnection puts the agreed allocator (emptied first).
    IMemAllocator **agreedAllocatorSlot()
    {
        allocator_.reset();
        return allocator_.put();
    }
    // Where checkPeer keeps the peer's IMemInputPin; emptied by breakConnection.
    ComPtr<IMemInputPin> &inputPinSlot() { return input_; }

private:
    HRESULT attempt(IPin *receivePin, const AM_MEDIA_TYPE &type);
    HRESULT agreeType(IPin *receivePin, const AM_MEDIA_TYPE *type);

    ComPtr<IMemInputPin> input_;      // filter lock; set while connected
    ComPtr<IMemAllocator> allocator_; // filter lock; set while connected
};

} // namespace platform

// For a pin that adds interfaces of its own beside IPin: one set of IUnknown methods that
// overrides every base's and forwards to LayerPin (whose count is its filter's).
#define LAYER_PIN_UNKNOWN                                                                                    \
    HRESULT QueryInterface(REFIID iid, void **out) override                                                  \
    {                                                                                                        \
        return platform::LayerPin::QueryInterface(iid, out);                                                 \
    }                                                                                                        \
    ULONG AddRef() override { return platform::LayerPin::AddRef(); }                                         \
    ULONG Release() override { return platform::LayerPin::Release(); }
