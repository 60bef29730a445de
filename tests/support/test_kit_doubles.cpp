// The tests' kit of filters: the short allocator, the manual clock, the event graph and the leak
// check.
#include "test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/com/ref_counted.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/memory_allocator.h"

namespace test_kit {

namespace {

// Stands in for the allocator, the clock and the graph around a filter under test, and checks at
// the end of a test that nothing was left alive. Each double adds itself to one shared atomic
// count when it is constructed and takes itself off when its last reference goes. The fixture's
// tear-down expects that count, and the layer's own two counts, to be zero. The event graph also
// has a lock and a condition variable, so a test can wait for events that a streaming thread
// reports.
std::atomic<long> gLiveDoubles{0};

class ShortAllocator final : public platform::RefCounted<IMemAllocator> {
public:
    ShortAllocator()
    {
        gLiveDoubles.fetch_add(1);
        platform::createMemoryAllocator(IID_IMemAllocator, reinterpret_cast<void **>(inner_.put()));
    }
    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMemAllocator)
            return handOut(static_cast<IMemAllocator *>(this), out);
        return noInterface(out);
    }
    HRESULT SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) override
    {
        // The inner allocator gets the full request, and the reported size alone is lowered: asked
        // for 4096 bytes, it reports 4095. A StreamingPin then refuses the connection, while a
        // PushPin does not compare the sizes. GetProperties still passes on the inner allocator's
        // own figures.
        const HRESULT hr = inner_->SetProperties(request, actual);
        if (SUCCEEDED(hr) && actual)
            actual->cbBuffer = request->cbBuffer - 1;
        return hr;
    }
    HRESULT GetProperties(ALLOCATOR_PROPERTIES *props) override { return inner_->GetProperties(props); }
    HRESULT Commit() override { return inner_->Commit(); }
    HRESULT Decommit() override { return inner_->Decommit(); }
    HRESULT GetBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *end, DWORD flags) override
    {
        return inner_->GetBuffer(sample, start, end, flags);
    }
    HRESULT ReleaseBuffer(IMediaSample *sample) override { return inner_->ReleaseBuffer(sample); }

private:
    ~ShortAllocator() override { gLiveDoubles.fetch_sub(1); }
    ComPtr<IMemAllocator> inner_;
};

} // namespace

ComPtr<IMemAllocator> makeShortAllocator()
{
    ComPtr<IMemAllocator> allocator;
    // attach takes over the reference the new object starts with, so the caller ends up as its one
    // owner.
    allocator.attach(new ShortAllocator());
    return allocator;
}

ManualClock::ManualClock() { gLiveDoubles.fetch_add(1); }

ManualClock::~ManualClock() { gLiveDoubles.fetch_sub(1); }

ComPtr<ManualClock> ManualClock::create()
{
    ComPtr<ManualClock> clock;
    clock.attach(new ManualClock());
    return clock;
}

HRESULT ManualClock::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IReferenceClock)
        return handOut(static_cast<IReferenceClock *>(this), out);
    return noInterface(out);
}

HRESULT ManualClock::GetTime(REFERENCE_TIME *time)
{
    if (!time)
        return E_POINTER;
    *time = now.load();
    return S_OK;
}

EventGraph::EventGraph() { gLiveDoubles.fetch_add(1); }

EventGraph::~EventGraph() { gLiveDoubles.fetch_sub(1); }

ComPtr<EventGraph> EventGraph::create()
{
    ComPtr<EventGraph> graph;
    graph.attach(new EventGraph());
    return graph;
}

HRESULT EventGraph::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    // Both bases derive from IUnknown. Answering IUnknown through the IFilterGraph base each time
    // keeps the object's COM identity the same whichever interface was asked.
    if (iid == IID_IUnknown || iid == IID_IFilterGraph)
        return handOut(static_cast<IFilterGraph *>(this), out);
    if (iid == IID_IMediaEventSink)
        return handOut(static_cast<IMediaEventSink *>(this), out);
    return noInterface(out);
}

HRESULT EventGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    // Events can come from a streaming thread while the test reads, so the list is changed under
    // the lock and waiters are woken for each event.
    std::lock_guard lock(lock_);
    events_.push_back({code, param1, param2});
    changed_.notify_all();
    return S_OK;
}

std::vector<RecordedEvent> EventGraph::events()
{
    // Returns a copy, which later events do not change.
    std::lock_guard lock(lock_);
    return events_;
}

bool EventGraph::waitForEvents(std::size_t count)
{
    std::unique_lock lock(lock_);
    // The condition is tested before the first wait, so events that came earlier count too. A
    // timeout gives false if there are still too few.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
}

long liveDoubles() { return gLiveDoubles.load(); }

void LeakCheckedTest::TearDown()
{
    // Runs after the test body, whose local pointers are gone by then; members of the fixture
    // still live here and would be counted. The checks are EXPECTs, so one leak does not hide the
    // others.
    EXPECT_EQ(platform::liveLayerObjects(), 0) << "objects of the layer's kit leaked";
    EXPECT_EQ(platform::liveMemoryAllocators(), 0) << "allocators leaked";
    EXPECT_EQ(gLiveDoubles.load(), 0) << "short allocators, manual clocks or event graphs leaked";
}

} // namespace test_kit
