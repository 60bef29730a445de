// The tests' one kit of filters, on the layer's filter kit: a push source whose pin delivers what
// the test thread hands over, a streaming source with a thread of its own per pin, a sink that
// records every sample and its times, the pin look-ups every graph test needs, the types the
// sources describe, and the doubles around them (an event graph, a manual clock, a short
// allocator) with a leak check.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/com_ptr.h"
#include "platform/com/create_instance.h"
#include "platform/com/ref_counted.h"
#include "platform/graph/capture_graph_builder_interfaces.h"
#include "platform/graph/filter_interfaces.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/layer_pin.h"
#include "platform/kernel/event.h"

namespace test_kit {

// The class identifiers of the kit's filters.
inline constexpr CLSID kPushSourceClsid = {
    0x3A1B2C40, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
inline constexpr CLSID kRecordingSinkClsid = {
    0x3A1B2C41, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
inline constexpr CLSID kStreamingSourceClsid = {
    0x3A1B2C42, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};

// A new object of the class table's `clsid` asked for `iid` (which must name T); a test failure
// and an empty pointer when the table cannot make it.
template <class T>
ComPtr<T> create(REFCLSID clsid, REFIID iid)
{
    ComPtr<T> object = createInProcess<T>(clsid, iid);
    EXPECT_TRUE(object) << "the class table made no object of the class";
    return object;
}

// The pins of `filter` in that direction, in its EnumPins order.
std::vector<ComPtr<IPin>> pinsOf(IBaseFilter *filter, PIN_DIRECTION wanted);
// The first of those pins that is not connected, or empty.
ComPtr<IPin> freePin(IBaseFilter *filter, PIN_DIRECTION wanted);
// The pin FindPin knows by `name`, or empty.
ComPtr<IPin> pinNamed(IBaseFilter *filter, const char16_t *name);

// Which types the source's pin takes when a receiving pin proposes one of its own.
enum class TypeMatch {
    any,             // every type
    majorType,       // the major type of one of its types
    majorAndSubtype, // the major type and subtype of its first type
};

// The output pin of a PushSource: proposes its types in order and delivers what the test hands
// over on the test's own thread, which is the streaming thread. Buffers: two of `bufferBytes`
// at least, more (or larger) when the receiving pin asks for it.
class PushPin final : public platform::LayerOutputPin {
public:
    PushPin(platform::LayerFilter *filter, const std::vector<const AM_MEDIA_TYPE *> &types, LONG bufferBytes,
            TypeMatch match);

    // One sample holding `bytes`, stamped [start, stop), delivered. E_INVALIDARG when it does
    // not fit into a buffer; otherwise the allocator's or the receiving pin's answer.
    HRESULT send(const void *bytes, std::size_t length, REFERENCE_TIME start, REFERENCE_TIME stop);
    HRESULT send(const std::vector<BYTE> &bytes, REFERENCE_TIME start, REFERENCE_TIME stop)
    {
        return send(bytes.data(), bytes.size(), start, stop);
    }
    // The same with no time on the sample.
    HRESULT sendUntimed(const std::vector<BYTE> &bytes);

    // What the receiving pin required of the buffers at the last connection (zero when nothing).
    ALLOCATOR_PROPERTIES seenRequirements{};

    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override;
    HRESULT proposedType(int position, AM_MEDIA_TYPE *type) override;
    HRESULT decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements) override;

private:
    ~PushPin() override = default;
    HRESULT deliverBytes(const void *bytes, std::size_t length, const REFERENCE_TIME *start,
                         const REFERENCE_TIME *stop);

    std::vector<std::unique_ptr<platform::OwnedMediaType>> types_;
    const LONG bufferBytes_;
    const TypeMatch match_;
};

// A source with one PushPin "Out".
class PushSource final : public platform::LayerFilter {
public:
    static ComPtr<PushSource> create(const AM_MEDIA_TYPE &type, LONG bufferBytes,
                                     TypeMatch match = TypeMatch::any);
    static ComPtr<PushSource> create(const std::vector<const AM_MEDIA_TYPE *> &types, LONG bufferBytes,
                                     TypeMatch match = TypeMatch::any);

    PushPin *const pin;

private:
    PushSource(const std::vector<const AM_MEDIA_TYPE *> &types, LONG bufferBytes, TypeMatch match);
    ~PushSource() override = default;
};

// A deep copy of `type`.
std::unique_ptr<platform::OwnedMediaType> copyOf(const AM_MEDIA_TYPE &type);

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// Types as the kit's sources describe them: top-down or bottom-up RGB32 of `width` x `height`
// (fixed-size samples, VIDEOINFOHEADER with `frameHns`), and PCM (16-bit unless told).
std::unique_ptr<platform::OwnedMediaType> rgb32Type(int width, int height, REFERENCE_TIME frameHns = 0);
std::unique_ptr<platform::OwnedMediaType> pcmType(DWORD rate, WORD channels = 2, WORD bits = 16);

// Fills one sample of a StreamingPin: S_OK delivers it, S_FALSE ends the stream, a failure
// ends it and sends EC_ERRORABORT with that failure. `index` counts the calls of the pin's life.
using FillFunction = std::function<HRESULT(IMediaSample *sample, int index)>;

// The output pin of a StreamingSource: proposes and takes exactly its one type, asks for two
// buffers of its size (aligned as the receiving pin requires; a smaller grant fails), and from the
// filter's Pause until its Stop runs a streaming thread of its own that fills and delivers
// samples. A sample the receiving pin refuses (anything but S_OK) ends the pushing until the
// next Pause from Stopped.
//
// With a category it names it through the pin property set (IKsPropertySet), as a capture pin
// does.
class StreamingPin final : public platform::LayerOutputPin, public IKsPropertySet {
public:
    StreamingPin(platform::LayerFilter *filter, const char16_t *name, const AM_MEDIA_TYPE &type,
                 LONG bufferBytes, FillFunction fill, const GUID *category);

    HRESULT QueryInterface(REFIID iid, void **out) override { return LayerPin::QueryInterface(iid, out); }
    ULONG AddRef() override { return LayerPin::AddRef(); }
    ULONG Release() override { return LayerPin::Release(); }

    // IKsPropertySet: AMPROPERTY_PIN_CATEGORY of AMPROPSETID_Pin only.
    HRESULT Set(REFGUID, DWORD, void *, DWORD, void *, DWORD) override { return E_NOTIMPL; }
    HRESULT Get(REFGUID set, DWORD id, void *, DWORD, void *data, DWORD bytes, DWORD *returned) override;
    HRESULT QuerySupported(REFGUID set, DWORD id, DWORD *support) override;

    // Set before the filter leaves Stopped; read by the streaming thread. The default writes
    // the index into the first byte and stamps the sample [index, index + 1).
    FillFunction fill;
    std::atomic<int> fillCalls{0};

    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override;
    HRESULT proposedType(int position, AM_MEDIA_TYPE *type) override;
    HRESULT decideBufferSize(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &requirements) override;

protected:
    HRESULT queryPinInterface(REFIID iid, void **out) override;

private:
    friend class StreamingSource;
    ~StreamingPin() override;
    HRESULT start(); // filter lock held
    void join();     // filter lock not held
    void stream();

    platform::OwnedMediaType type_;
    const LONG bufferBytes_;
    const std::optional<GUID> category_;
    std::atomic<bool> stopping_{false};
    std::thread thread_; // started in Pause, joined in Stop
};

// Records the state changes of the filters that are given it: "name:Pause", "name:Run",
// "name:Stop" in call order; any thread.
class StateLog {
public:
    void add(const std::string &entry);
    std::vector<std::string> entries();
    void clear();

private:
    std::mutex lock_;
    std::vector<std::string> entries_;
};

// What makes one pin of a StreamingSource.
struct StreamSpec {
    const char16_t *name;
    const AM_MEDIA_TYPE *type;
    LONG bufferBytes;
    FillFunction fill;              // empty for the default
    const GUID *category = nullptr; // the pin's category, or none
};

// A source with one StreamingPin for each spec, in order. With a log, its state changes go into
// it under `name`.
class StreamingSource final : public platform::LayerFilter {
public:
    static ComPtr<StreamingSource> create(const std::vector<StreamSpec> &pins, StateLog *log = nullptr,
                                          std::string name = "source");

    StreamingPin *pin(int index = 0) const { return pins_.at(static_cast<std::size_t>(index)); }

    // Stops the pins' threads without the filter lock, which a downstream call may need.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

private:
    StreamingSource(const std::vector<StreamSpec> &pins, StateLog *log, std::string name);
    ~StreamingSource() override;
    HRESULT onPause(FILTER_STATE from) override;

    std::vector<StreamingPin *> pins_;
    StateLog *const log_;
    const std::string name_;
};

// What one received sample said about itself.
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
    std::vector<BYTE> bytes;      // the data, for the first `keepBytes` samples only
    HRESULT arrivalResult = S_OK; // of the sink's stream time when the sample came
    REFERENCE_TIME arrivedAt = 0;
};

// The 16-bit values of every sample's bytes, one after another.
std::vector<int16_t> pcm16(const std::vector<SampleRecord> &samples);

class RecordingSink;

// The input pin "In" of a RecordingSink.
class RecordingPin final : public platform::LayerInputPin {
public:
    RecordingPin(RecordingSink *sink, std::function<bool(const AM_MEDIA_TYPE &)> accepts);

    HRESULT checkMediaType(const AM_MEDIA_TYPE &type) override;
    HRESULT proposedType(int position, AM_MEDIA_TYPE *type) override;
    HRESULT receiveSample(IMediaSample *sample) override;
    HRESULT onEndOfStream() override;
    HRESULT onBeginFlush() override;
    bool receiveCanBlock() override;
    HRESULT allocatorRequirements(ALLOCATOR_PROPERTIES *props) override;
    // The sink's ownAllocator when set, else the input pin's own memory allocator.
    HRESULT GetAllocator(IMemAllocator **allocator) override;

private:
    ~RecordingPin() override = default;
    RecordingSink *const sink_;
    const std::function<bool(const AM_MEDIA_TYPE &)> accepts_;
};

// A sink with one input pin that takes what `accepts` takes (every type when empty), keeps every
// sample it receives with its times and bytes, and counts the ends of stream.
//
// Set-up fields are set before connecting; the streaming thread reads them afterwards. The
// observations take the sink's own lock and may be read from any thread.
class RecordingSink final : public platform::LayerFilter {
public:
    static ComPtr<RecordingSink> create(std::function<bool(const AM_MEDIA_TYPE &)> accepts = {});

    // Set-up.
    std::vector<std::unique_ptr<platform::OwnedMediaType>> proposals; // what its pin proposes
    std::optional<ALLOCATOR_PROPERTIES> requirements;                 // E_NOTIMPL when unset
    ComPtr<IMemAllocator> ownAllocator;                               // offered by GetAllocator when set
    bool completes = false;  // an end of stream also sends EC_COMPLETE to the graph
    StateLog *log = nullptr; // where its state changes go, under `name`
    std::string name = "sink";
    bool blocking = false;              // what ReceiveCanBlock says
    std::size_t acceptLimit = kNoLimit; // from this many samples on, Receive answers S_FALSE
    std::size_t recordLimit = kNoLimit; // samples recorded (all are counted)
    std::size_t keepBytes = kNoLimit;   // samples whose data is copied
    // The Receive of the sample of this index (from 0, counted since the last clear) waits
    // until release or a flush; every later sample passes.
    std::atomic<std::size_t> holdAt{kNoLimit};

    RecordingPin *const pin;

    std::vector<SampleRecord> samples();
    // Forgets the samples received so far; the counts and `holdAt` start from here again.
    void clear();
    std::size_t receivedCount(); // every sample taken, recorded or not
    int endOfStreamCount();
    ComPtr<IMemAllocator> notifiedAllocator(); // the allocator the sender chose
    // Whether `count` samples (ends of stream, the hold) have come within `bound`.
    bool waitForSamples(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(20));
    bool waitForEndOfStream(int count = 1, std::chrono::milliseconds bound = std::chrono::seconds(20));
    bool waitUntilHeld(std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Lets a held Receive return, and every later one pass. A hold never released fails the
    // test after 30 s.
    void release();

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

private:
    friend class RecordingPin;
    explicit RecordingSink(std::function<bool(const AM_MEDIA_TYPE &)> accepts);
    ~RecordingSink() override = default;
    HRESULT keep(IMediaSample *sample);
    void ended();

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<SampleRecord> samples_; // lock_
    std::size_t received_ = 0;          // lock_
    int ends_ = 0;                      // lock_
    bool held_ = false;                 // lock_
    bool released_ = false;             // lock_
};

// Connects `pin` (of `filter`) to a sink and undoes everything at the end, so that a failed
// assertion leaves neither a running thread nor the reference cycle of a connection behind. The
// sink runs while connected, so it takes samples whatever state the test puts `filter` in.
class Hookup {
public:
    Hookup(IBaseFilter *filter, IPin *pin, ComPtr<RecordingSink> sink = RecordingSink::create());
    Hookup(const Hookup &) = delete;
    Hookup &operator=(const Hookup &) = delete;
    ~Hookup();

    HRESULT connect(const AM_MEDIA_TYPE *type = nullptr);
    RecordingSink &sink() const { return *sink_; }

private:
    IBaseFilter *filter_;
    IPin *pin_;
    ComPtr<RecordingSink> sink_;
};

// An allocator that lends real buffers but reports each one a byte smaller than asked for, as
// an allocator with a size limit of its own would.
ComPtr<IMemAllocator> makeShortAllocator();

// A reference clock that stands still at `now` until the test moves it; it advises nothing.
class ManualClock final : public platform::RefCounted<IReferenceClock> {
public:
    static ComPtr<ManualClock> create();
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
    ManualClock();
    ~ManualClock() override;
};

// What a filter sent to an EventGraph.
struct RecordedEvent {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

// A graph that is nothing but an event sink: a filter joined to it reports its events here,
// in order. The graph operations answer E_NOTIMPL.
class EventGraph final : public platform::RefCounted<IFilterGraph, IMediaEventSink> {
public:
    static ComPtr<EventGraph> create();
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
    // Whether `count` events have come within 20 s.
    bool waitForEvents(std::size_t count);

private:
    EventGraph();
    ~EventGraph() override;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
};

// The kit's doubles alive (short allocators, manual clocks, event graphs), for leak checks.
long liveDoubles();

// Fails a test that leaves objects of the layer's kit (the kit's filters among them),
// allocators or the kit's doubles alive.
class LeakCheckedTest : public ::testing::Test {
protected:
    void TearDown() override;
};

} // namespace test_kit
