// The tests' own graph objects: a receiving input pin, a push source, an event-collecting graph
// and a settable clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "filters/media_type_value.h"
#include "filters/push_pin_base.h"
#include "filters/source_filter_base.h"
#include "platform/com/com_ptr.h"
#include "platform/com/ref_counted.h"
#include "platform/graph/filter_interfaces.h"

namespace filters_test {

// Test doubles alive (receiving pins, graphs, clocks, enumerators): leak checks.
long liveDoubles();

// A video type of `width` x `height`, 32-bit RGB, with a VIDEOINFOHEADER block.
filters::MediaTypeValue videoType(int width, int height);
// An audio type: 16-bit stereo PCM at `rate`.
filters::MediaTypeValue audioType(DWORD rate);

struct ReceivedSample {
    HRESULT timeResult;
    REFERENCE_TIME start;
    REFERENCE_TIME end;
    bool syncPoint;
    bool discontinuity;
    LONG length;
    BYTE firstByte;
};

// An input pin with IMemInputPin. Its behaviour is set before connecting or running; what it
// saw is read with the lock-taking accessors, from any thread.
class ReceivingPin final : public platform::RefCounted<IPin, IMemInputPin> {
public:
    ReceivingPin();

    // Set-up (before use).
    std::vector<filters::MediaTypeValue> offeredTypes;        // what its enumerator proposes
    std::function<HRESULT(const AM_MEDIA_TYPE &)> acceptType; // ReceiveConnection's answer; S_OK when unset
    std::optional<ALLOCATOR_PROPERTIES> requirements;
    ComPtr<IMemAllocator> ownAllocator; // offered by GetAllocator when set
    int refuseAt = -1;                  // Receive answers S_FALSE for this sample index
    bool holdSamples = false;           // keep every received sample until releaseHeld()

    // Observations.
    std::vector<filters::MediaTypeValue> connectionOffers(); // every ReceiveConnection type
    std::vector<ReceivedSample> samples();
    int enumCalls();
    int disconnectCalls();
    int endOfStreamCount();
    IMemAllocator *notifiedAllocator();     // no reference added
    bool waitForSamples(std::size_t count); // true when they arrived (gives up after 20 s)
    bool waitForEndOfStream(int count);
    void releaseHeld();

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
    HRESULT QueryAccept(const AM_MEDIA_TYPE *type) override;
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
    HRESULT ReceiveCanBlock() override { return S_FALSE; }

private:
    ~ReceivingPin() override;

    std::mutex lock_;
    std::condition_variable changed_;
    ComPtr<IPin> connector_;
    filters::MediaTypeValue connectedType_;
    std::vector<filters::MediaTypeValue> offers_;
    std::vector<ReceivedSample> samples_;
    std::vector<ComPtr<IMediaSample>> held_;
    ComPtr<IMemAllocator> notified_;
    int enumCalls_ = 0;
    int disconnectCalls_ = 0;
    int endOfStream_ = 0;
};

// A push pin whose fill, start-up and buffer sizing the test controls. Its one type is
// videoType(8, 4).
class TestPushPin final : public filters::PushPinBase {
public:
    TestPushPin(HRESULT *result, filters::SourceFilterBase *filter, LPCWSTR name);

    // Set-up (before activation; read on the worker thread).
    std::function<HRESULT(IMediaSample *, int index)> fill; // default: byte = index, times (index, index + 1)
    HRESULT threadStartResult = S_OK;
    LONG bufferCount = 2;
    LONG bufferSize = 64;

    std::atomic<int> threadStarts{0};
    std::atomic<int> threadEnds{0};
    std::atomic<int> fillCalls{0};
    std::atomic<int> fillReturns{0};
    ALLOCATOR_PROPERTIES lastRequested{}; // what sizeBuffers was given (state lock)
    int sizeBuffersCalls = 0;             // (state lock)
    HRESULT sizeBuffersFailure = S_OK;    // returned instead of sizing when set

    HRESULT singleType(filters::MediaTypeValue *type) override;
    HRESULT sizeBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *requested) override;
    HRESULT fillSample(IMediaSample *sample) override;
    HRESULT onThreadStart() override;
    HRESULT onThreadEnd() override;

private:
    ~TestPushPin() override = default;
};

inline constexpr CLSID CLSID_TestSource = {
    0x6E1D1A10, 0x2B3C, 0x4D5E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};

// A source filter with one TestPushPin named "Out"; addSecondPin adds another.
class TestSource final : public filters::SourceFilterBase {
public:
    TestSource();

    TestPushPin *pin() const { return pin_; }
    IBaseFilter *asFilter() { return static_cast<IBaseFilter *>(this); }
    TestPushPin *addSecondPin();

private:
    ~TestSource() override = default;
    TestPushPin *pin_ = nullptr;
};

// A graph that records the events its filters send.
struct RecordedEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

class TestGraph final : public platform::RefCounted<IFilterGraph, IMediaEventSink> {
public:
    TestGraph();
    HRESULT QueryInterface(REFIID iid, void **out) override;

    HRESULT AddFilter(IBaseFilter *, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter *) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters **) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(LPCWSTR, IBaseFilter **) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin *, IPin *, const AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin *) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin *) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }

    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    std::vector<RecordedEvent> events();
    bool waitForEvents(std::size_t count);

private:
    ~TestGraph() override;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

class TestClock final : public platform::RefCounted<IReferenceClock> {
public:
    TestClock();
    std::atomic<REFERENCE_TIME> now{0};

    HRESULT QueryInterface(REFIID iid, void **out) override;
    HRESULT GetTime(REFERENCE_TIME *time) override;
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR *) override { return E_NOTIMPL; }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR *) override
    {
        return E_NOTIMPL;
    }
    HRESULT Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

private:
    ~TestClock() override;
};

std::u16string toU16(const char *text);

} // namespace filters_test
