// The source filters' tests' receiving end: an input pin with IMemInputPin that records what
// arrives, an allocator that grants too little, and a leak-checking fixture.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "filters/media_type_value.h"
#include "platform/com/com_ptr.h"
#include "platform/com/ref_counted.h"
#include "platform/graph/filter_interfaces.h"

namespace test_sink {

// SinkPin and allocator doubles alive, for leak checks.
long liveSinkObjects();

// What one delivered sample carried.
struct SampleRecord {
    HRESULT timeResult = S_OK;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    HRESULT mediaTimeResult = S_OK;
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    bool syncPoint = false;
    bool discontinuity = false;
    bool preroll = false;
    bool typeChanged = false;
    LONG size = 0;
    LONG length = 0;
    bool uniform = false; // every byte of the data equals the first
    BYTE firstByte = 0;
    std::vector<BYTE> bytes; // the data, for the first `keepBytes` samples only
};

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// An input pin, as a renderer's or a compressor's would be. Set the public set-up fields
// before connecting; after that the streaming thread reads them. The observations take the
// pin's lock and may be read from any thread.
class SinkPin final : public platform::RefCounted<IPin, IMemInputPin> {
public:
    static ComPtr<SinkPin> create();

    std::vector<filters::MediaTypeValue> proposals;   // what its type enumerator offers
    std::optional<ALLOCATOR_PROPERTIES> requirements; // E_NOTIMPL when unset
    ComPtr<IMemAllocator> ownAllocator;               // offered by GetAllocator when set
    std::size_t acceptLimit = kNoLimit;               // from this many samples on, Receive answers S_FALSE
    std::size_t recordLimit = 256;                    // samples recorded (all are counted)
    std::size_t keepBytes = 0;                        // samples whose data is copied
    std::size_t holdAt = kNoLimit;                    // Receive of this sample index waits for release()

    std::vector<SampleRecord> samples();
    std::size_t receivedCount();
    int endOfStreamCount();
    ComPtr<IMemAllocator> notifiedAllocator();
    filters::MediaTypeValue connectedType(); // empty when not connected
    bool isConnected();
    // Wait up to 20 s; false when it did not happen.
    bool waitForSamples(std::size_t count);
    bool waitForEndOfStream(int count);
    bool waitUntilHeld();
    // Lets a held Receive return, and every later one pass.
    void release();

    HRESULT QueryInterface(REFIID iid, void **out) override;

    // IPin
    HRESULT Connect(IPin *, const AM_MEDIA_TYPE *) override { return E_UNEXPECTED; }
    HRESULT ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin **pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE *type) override;
    HRESULT QueryPinInfo(PIN_INFO *info) override;
    HRESULT QueryDirection(PIN_DIRECTION *direction) override;
    HRESULT QueryId(LPWSTR *) override { return E_NOTIMPL; }
    HRESULT QueryAccept(const AM_MEDIA_TYPE *) override { return S_OK; }
    HRESULT EnumMediaTypes(IEnumMediaTypes **types) override;
    HRESULT QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
    // IMemInputPin
    HRESULT GetAllocator(IMemAllocator **allocator) override;
    HRESULT NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES *props) override;
    HRESULT Receive(IMediaSample *sample) override;
    HRESULT ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed) override;
    HRESULT ReceiveCanBlock() override { return S_OK; }

private:
    SinkPin();
    ~SinkPin() override;

    std::mutex lock_;
    std::condition_variable changed_;
    ComPtr<IPin> connector_;
    filters::MediaTypeValue type_;
    ComPtr<IMemAllocator> notified_;
    std::vector<SampleRecord> records_;
    std::size_t received_ = 0;
    int endOfStream_ = 0;
    bool held_ = false;
    bool released_ = false;
};

// An allocator that lends real buffers but reports each one a byte smaller than asked for,
// as an allocator with a size limit of its own would.
ComPtr<IMemAllocator> makeShortAllocator();

// Connects `pin` (of `filter`) to a sink and undoes everything at the end, so that a failed
// assertion leaves neither a running thread nor the reference cycle of a connection behind.
class Hookup {
public:
    Hookup(IBaseFilter *filter, IPin *pin, ComPtr<SinkPin> sink = SinkPin::create());
    Hookup(const Hookup &) = delete;
    Hookup &operator=(const Hookup &) = delete;
    ~Hookup();

    HRESULT connect(const AM_MEDIA_TYPE *type = nullptr) { return pin_->Connect(sink_.get(), type); }
    SinkPin &sink() const { return *sink_; }

private:
    IBaseFilter *filter_;
    IPin *pin_;
    ComPtr<SinkPin> sink_;
};

// Fails a test that leaves framework objects, allocators or sink objects alive.
class LeakCheckedTest : public ::testing::Test {
protected:
    void TearDown() override;
};

// A video type of the kind a downstream pin proposes: VIDEOINFOHEADER block, fixed-size samples.
filters::MediaTypeValue videoType(int width, int height, int bits, const GUID &subtype);

} // namespace test_sink
