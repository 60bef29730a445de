// The tests' one kit of filters, on the layer's filter kit: a source whose output pin delivers what
// the test hands over (pictures or sound), a sink that records every sample and its times, and the
// pin look-ups every graph test needs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/graph/filter_interfaces.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/layer_pin.h"
#include "platform/kernel/event.h"

namespace test_kit {

// The pins of `filter` in that direction, in its EnumPins order.
std::vector<ComPtr<IPin>> pinsOf(IBaseFilter *filter, PIN_DIRECTION wanted);
// The first of those pins that is not connected, or empty.
ComPtr<IPin> freePin(IBaseFilter *filter, PIN_DIRECTION wanted);
// The pin FindPin knows by `name`, or empty.
ComPtr<IPin> pinNamed(IBaseFilter *filter, const char16_t *name);

// Which types the source's pin takes when a receiving pin proposes one of its own.
enum class TypeMatch {
    any,             // every type
    majorType,       // the major type of its first type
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
    std::vector<BYTE> bytes;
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
    bool completes = false;     // an end of stream also sends EC_COMPLETE to the graph
    bool blocking = false;      // what ReceiveCanBlock says
    std::atomic<int> holdAt{0}; // Receive of the sample number `holdAt` (from 1) waits for release

    RecordingPin *const pin;

    std::vector<SampleRecord> samples();
    // Forgets the samples kept so far; `holdAt` counts from here again.
    void clear();
    std::size_t sampleCount();
    int endOfStreamCount();
    // Whether `count` samples (ends of stream) have come within `bound`.
    bool waitForSamples(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(20));
    bool waitForEndOfStream(int count = 1, std::chrono::milliseconds bound = std::chrono::seconds(20));

    // Set while the sample number `holdAt` is held; release (or a flush) lets it return, and
    // every later sample pass. A hold never released fails the test after 30 s.
    platform::Event held{true, false};
    void release() { release_.set(); }

private:
    friend class RecordingPin;
    explicit RecordingSink(std::function<bool(const AM_MEDIA_TYPE &)> accepts);
    ~RecordingSink() override = default;
    HRESULT keep(IMediaSample *sample);
    void ended();

    platform::Event release_{true, false};
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<SampleRecord> samples_; // lock_
    int ends_ = 0;                      // lock_
};

} // namespace test_kit
