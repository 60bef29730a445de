// Filters for the graph manager's tests: a push source and a sink that record their state
// changes in one shared log, on the filter framework.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "filters/filter_base.h"
#include "filters/pin_base.h"
#include "filters/source_filter_base.h"
#include "test_filters.h"

namespace graph_test {

// "name:Pause", "name:Run", "name:Stop" in call order; any thread.
class StateLog {
public:
    void add(const std::string &entry);
    std::vector<std::string> entries();
    void clear();

private:
    std::mutex lock_;
    std::vector<std::string> entries_;
};

inline constexpr CLSID CLSID_GraphTestSource = {
    0x4A1E0B21, 0x77C2, 0x4E0D, {0x9A, 0x11, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76}};
inline constexpr CLSID CLSID_GraphTestSink = {
    0x4A1E0B22, 0x77C2, 0x4E0D, {0x9A, 0x11, 0x21, 0x32, 0x43, 0x54, 0x65, 0x77}};

// A source with one TestPushPin "Out" (more with addPin); logs its state changes.
class LoggingSource final : public filters::SourceFilterBase {
public:
    LoggingSource(std::string name, StateLog *log);
    filters_test::TestPushPin *pin(int index = 0) const { return pins_.at(static_cast<std::size_t>(index)); }
    filters_test::TestPushPin *addPin();
    IBaseFilter *asFilter() { return static_cast<IBaseFilter *>(this); }

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

private:
    ~LoggingSource() override = default;
    std::string name_;
    StateLog *log_;
    std::vector<filters_test::TestPushPin *> pins_;
};

class SinkFilter;

// An input pin that takes video and counts what it receives; its end of stream makes the
// filter report EC_COMPLETE.
class SinkPin final : public filters::PinBase, public IMemInputPin {
public:
    SinkPin(SinkFilter *filter, std::mutex *lock);
    ~SinkPin() override = default;

    LAYER_PIN_UNKNOWN
    HRESULT queryObjectInterface(REFIID iid, void **out) override;

    HRESULT acceptsType(const AM_MEDIA_TYPE &type) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

    HRESULT GetAllocator(IMemAllocator **allocator) override;
    HRESULT NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES *props) override;
    HRESULT Receive(IMediaSample *sample) override;
    HRESULT ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed) override;
    HRESULT ReceiveCanBlock() override { return S_FALSE; }

    std::atomic<int> received{0};
    std::atomic<bool> acceptsVideo{true}; // set before connecting

private:
    SinkFilter *const sink_;
};

// A filter with one input pin "In"; logs its state changes.
class SinkFilter final : public filters::FilterBase {
public:
    SinkFilter(std::string name, StateLog *log);
    SinkPin *pin() const { return pin_; }
    IBaseFilter *asFilter() { return static_cast<IBaseFilter *>(this); }

    int pinCount() override { return 1; }
    filters::PinBase *pinAt(int index) override { return index == 0 ? pin_ : nullptr; }

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

private:
    ~SinkFilter() override;
    std::string name_;
    StateLog *log_;
    SinkPin *pin_;
};

// The clock a filter holds (no reference kept), or null.
IReferenceClock *clockOf(IBaseFilter *filter);

} // namespace graph_test
