// PinBase: the framework's pin layer on the kit's LayerOutputPin: IQualityControl, the
// connection hooks a derived pin refines, pin ids by number and a live media-type enumerator.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "filters/media_type_value.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/filter_interfaces.h"
#include "platform/graph/layer_pin.h"

namespace filters {

class FilterBase;

// Every pin of the framework is a source's output pin, so this layer sits on the kit's output
// pin. From LayerPin come the name, the direction, the owner, the connected pin and the
// connection media type (and their accessors), AddRef and Release (the filter's: a pin has no
// lifetime of its own; the filter's destructor destroys it), the interface lookup (IUnknown,
// IPin, then IQualityControl and queryObjectInterface here), ConnectedTo, QueryPinInfo,
// QueryDirection, QueryAccept (acceptsType under the state lock; anything but S_OK is S_FALSE)
// and NewSegment. From LayerOutputPin come EndOfStream, BeginFlush and EndFlush (E_UNEXPECTED)
// and Connect: the kit's one type agreement (see LayerOutputPin), whose type check is
// acceptsType, whose undo is dropConnection, and whose other steps are checkPeer, adoptType and
// finishConnection, refined by the layers above.
// The connection state (connected pin, connection media type, quality sink, segment) is guarded
// by the filter's state lock (`lock`, which is the kit's filter lock); the streaming thread
// reads the connection without the lock, which is safe because a connection changes only while
// the filter is stopped, when no streaming thread exists.
class PinBase : public platform::LayerOutputPin, public IQualityControl {
public:
    PinBase(const char *objectName, FilterBase *filter, std::mutex *lock, LPCWSTR name);

    LAYER_PIN_UNKNOWN

    // IPin
    // The checks of Connect, then checkPeer, acceptsType, adoptType and finishConnection; any
    // failure calls dropConnection and drops the connector. An output connector is refused by
    // checkPeer with VFW_E_INVALID_DIRECTION.
    HRESULT ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override;
    // dropConnection's failure is returned (the connection stays).
    HRESULT Disconnect() override;
    // An empty MediaTypeValue and VFW_E_NOT_CONNECTED when not connected.
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE *type) override;
    // The 1-based number of the pin in its filter, in decimal; VFW_E_NOT_FOUND.
    HRESULT QueryId(LPWSTR *id) override;
    // Asks proposedType as the types are handed out; VFW_E_ENUM_OUT_OF_SYNC once the type
    // version changed, until Reset.
    HRESULT EnumMediaTypes(IEnumMediaTypes **types) override;
    // IQualityControl
    HRESULT Notify(IBaseFilter *self, Quality q) override; // E_NOTIMPL
    HRESULT SetSink(IQualityControl *sink) override;

    // The virtual operations, in their order. Called with the state lock held unless said; they
    // must not take it again (it is not recursive).
    // The type version; media-type enumerators compare it.
    virtual int typeVersion();
    // The filter goes from Stopped to Paused (connected pins only). S_OK.
    virtual HRESULT onActivate();
    // The filter stops (connected pins only). Called WITHOUT the state lock (under the filter's
    // state-change lock), so that it may wait for a streaming thread that needs the state lock.
    // S_OK.
    virtual HRESULT onDeactivate();
    // The filter runs from `start`. S_OK.
    virtual HRESULT onRun(REFERENCE_TIME start);
    // S_OK to accept the type; anything else refuses it.
    virtual HRESULT acceptsType(const AM_MEDIA_TYPE &type) = 0;
    // adoptType (copies the type into the connection media type), checkPeer (the peer must be
    // an input pin with IMemInputPin, kept) and finishConnection (the transport) are the kit's.
    // Undoes what checkPeer and finishConnection set up: the kit's release of the allocator and
    // the input pin here, S_OK.
    virtual HRESULT dropConnection();
    // The type this pin proposes at `position` (from 0): S_OK, VFW_S_NO_MORE_ITEMS past the
    // last, E_INVALIDARG below 0. E_UNEXPECTED here: a pin with no types of its own.
    virtual HRESULT proposedType(int position, MediaTypeValue *type);

    FilterBase *filter() const { return filter_; }
    std::mutex &lock() const { return *lock_; }
    const char *objectName() const { return objectName_; }
    void incrementTypeVersion() { typeVersion_.fetch_add(1, std::memory_order_acq_rel); }

    bool runtimeError() const { return runtimeError_.load(std::memory_order_acquire); }
    void setRuntimeError(bool on) { runtimeError_.store(on, std::memory_order_release); }
    bool canReconnectWhenActive() const { return canReconnectWhenActive_; }
    void setCanReconnectWhenActive(bool on) { canReconnectWhenActive_ = on; }

    REFERENCE_TIME segmentStart() const { return segmentStart_; }
    REFERENCE_TIME segmentStop() const { return segmentStop_; }
    double segmentRate() const { return segmentRate_; }

protected:
    ~PinBase() override;

    IPin *asPin() { return static_cast<IPin *>(this); }
    // IQualityControl, then the derived pin's queryObjectInterface.
    HRESULT queryPinInterface(REFIID iid, void **out) override;
    // Other interfaces of the derived pin: handOut, or E_NOINTERFACE with a null result.
    virtual HRESULT queryObjectInterface(REFIID iid, void **out);
    // The kit's type check is acceptsType.
    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override { return acceptsType(type); }

    // The kit's undo of an attempt or a connection is dropConnection.
    void breakConnection() override { dropConnection(); }
    bool connectsWhileActive() const override { return canReconnectWhenActive_; }

private:
    // The kit's proposals at `position` are this layer's, by MediaTypeValue.
    HRESULT proposedType(int position, AM_MEDIA_TYPE *type) override;

    const char *const objectName_; // a static string naming the object for diagnostics
    std::mutex *const lock_;
    std::atomic<bool> runtimeError_{false};
    bool canReconnectWhenActive_ = false;
    FilterBase *const filter_;
    IQualityControl *qualitySink_ = nullptr; // not counted
    std::atomic<int> typeVersion_{1};
};

} // namespace filters
