// The graph manager's state changes, clock, completion and events, with real streaming threads.
#include "graph_fixture.h"
#include "platform/graph/graph_codes.h"
#include "platform/kernel/event.h"

namespace graph_test {
namespace {

using Log = std::vector<std::string>;

// A fill that delivers `count` samples and then ends the stream.
std::function<HRESULT(IMediaSample *, int)> endAfter(int count)
{
    return [count](IMediaSample *sample, int index) -> HRESULT {
        if (index >= count)
            return S_FALSE;
        REFERENCE_TIME start = index;
        REFERENCE_TIME end = index + 1;
        sample->SetTime(&start, &end);
        return S_OK;
    };
}

// A fill that waits for `release` before ending the stream (it never delivers).
std::function<HRESULT(IMediaSample *, int)> endWhenSet(platform::Event *release)
{
    return [release](IMediaSample *, int) -> HRESULT {
        release->wait();
        return S_FALSE;
    };
}

using GraphStateTest = GraphTest;

TEST_F(GraphStateTest, RunPausesFirstSinksFirstAndStopStopsSourcesFirst)
{
    addConnectedPair();
    source->pin()->fill = endAfter(3);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(log.entries(), (Log{"sink:Pause", "src:Pause", "sink:Run", "src:Run"}));
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);

    log.clear();
    ASSERT_EQ(control->Pause(), S_OK);
    ASSERT_EQ(control->Run(), S_OK); // from Paused: no second pause
    EXPECT_EQ(log.entries(), (Log{"sink:Pause", "src:Pause", "sink:Run", "src:Run"}));

    log.clear();
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(log.entries(), (Log{"src:Stop", "sink:Stop"}));
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(source->state(), State_Stopped);
    EXPECT_EQ(sink->state(), State_Stopped);
}

TEST_F(GraphStateTest, OrderFollowsTheConnectionsNotTheOrderOfAdding)
{
    // Added sink first in one chain and source first in the other.
    ComPtr<RecordingSink> sink2 = makeSink(&log, "sink2");
    ComPtr<StreamingSource> source2 = StreamingSource::create({outputSpec(u"Out")}, &log, "src2");
    ASSERT_EQ(graph->AddFilter(source->asFilter(), u"src"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink2->asFilter(), u"sink2"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink->asFilter(), u"sink"), S_OK);
    ASSERT_EQ(graph->AddFilter(source2->asFilter(), u"src2"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source->pin(), sink->pin, nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source2->pin(), sink2->pin, nullptr), S_OK);
    ASSERT_EQ(control->Pause(), S_OK);
    ASSERT_EQ(control->Stop(), S_OK);
    const Log entries = log.entries();
    auto at = [&](const std::string &e) {
        return std::find(entries.begin(), entries.end(), e) - entries.begin();
    };
    EXPECT_LT(at("sink:Pause"), at("src:Pause"));
    EXPECT_LT(at("sink2:Pause"), at("src2:Pause"));
    EXPECT_LT(at("src:Stop"), at("sink:Stop"));
    EXPECT_LT(at("src2:Stop"), at("sink2:Stop"));
}

TEST_F(GraphStateTest, EveryFilterGetsTheGraphsClockAndTheSameStartTime)
{
    addConnectedPair();
    ASSERT_EQ(control->Run(), S_OK);
    ComPtr<IMediaFilter> asFilter;
    ASSERT_EQ(graph.queryInterface(IID_IMediaFilter, asFilter), S_OK);
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(asFilter->GetSyncSource(clock.put()), S_OK);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clockOf(source->asFilter()), clock.get());
    EXPECT_EQ(clockOf(sink->asFilter()), clock.get());

    // Both filters' stream times count from one start.
    REFERENCE_TIME a = 0;
    REFERENCE_TIME b = 0;
    REFERENCE_TIME before = 0;
    REFERENCE_TIME after = 0;
    clock->GetTime(&before);
    ASSERT_EQ(source->streamTime(&a), S_OK);
    ASSERT_EQ(sink->streamTime(&b), S_OK);
    clock->GetTime(&after);
    EXPECT_LE(b - a, after - before);
    EXPECT_GE(b, a);
    ASSERT_EQ(control->Stop(), S_OK);

    // A filter added later gets the clock at once; a clock set explicitly replaces it.
    ComPtr<RecordingSink> late = makeSink(nullptr, "late");
    ASSERT_EQ(graph->AddFilter(late->asFilter(), u"late"), S_OK);
    EXPECT_EQ(clockOf(late->asFilter()), clock.get());
    ComPtr<test_kit::ManualClock> mine = test_kit::ManualClock::create();
    mine->now = 5'000'000;
    ASSERT_EQ(asFilter->SetSyncSource(mine.get()), S_OK);
    for (IBaseFilter *f : {source->asFilter(), sink->asFilter(), late->asFilter()})
        EXPECT_EQ(clockOf(f), static_cast<IReferenceClock *>(mine.get()));
    ASSERT_EQ(control->Run(), S_OK);
    REFERENCE_TIME t = 0;
    ASSERT_EQ(sink->streamTime(&t), S_OK);
    EXPECT_LT(t, 0) << "the start lies a margin after the clock's time at Run";
    ASSERT_EQ(control->Stop(), S_OK);
}

TEST_F(GraphStateTest, WaitForCompletionTimesOutUntilEverySinkHasEnded)
{
    // Two streams from one source into two sinks; the second ends only when the test says so.
    ComPtr<RecordingSink> sink2 = makeSink(nullptr, "sink2");
    source = makeSource(&log, 2);
    StreamingPin *second = source->pin(1);
    addConnectedPair();
    ASSERT_EQ(graph->AddFilter(sink2->asFilter(), u"sink2"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(second, sink2->pin, nullptr), S_OK);
    source->pin()->fill = endAfter(4);
    second->fill = endWhenSet(&release);

    LONG code = -1;
    EXPECT_EQ(events->WaitForCompletion(0, &code), VFW_E_WRONG_STATE) << "not running";
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(events->WaitForCompletion(100, &code), E_ABORT);
    EXPECT_EQ(code, 0);
    // The first sink has ended by now, or soon: still no completion while the second runs.
    EXPECT_EQ(events->WaitForCompletion(100, &code), E_ABORT);

    release.set();
    ASSERT_EQ(events->WaitForCompletion(20'000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(static_cast<int>(sink->receivedCount()), 4);

    // One EC_COMPLETE in the queue for the whole graph, not one per sink.
    LONG ev = 0;
    LONG_PTR p1 = -1;
    LONG_PTR p2 = -1;
    OAEVENT handle = 0;
    ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
    EXPECT_TRUE(reinterpret_cast<HEVENT>(handle)->wait(0));
    ASSERT_EQ(events->GetEvent(&ev, &p1, &p2, 0), S_OK);
    EXPECT_EQ(ev, EC_COMPLETE);
    EXPECT_EQ(p1, S_OK);
    EXPECT_EQ(events->GetEvent(&ev, &p1, &p2, 0), E_ABORT);
    EXPECT_FALSE(reinterpret_cast<HEVENT>(handle)->wait(0));

    // Completion holds until the next run from stopped, which counts again.
    EXPECT_EQ(events->WaitForCompletion(0, &code), S_OK);
    ASSERT_EQ(control->Stop(), S_OK);
    release.reset();
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(events->WaitForCompletion(50, &code), E_ABORT);
    release.set();
    EXPECT_EQ(events->WaitForCompletion(20'000, &code), S_OK);
    ASSERT_EQ(control->Stop(), S_OK);
}

TEST_F(GraphStateTest, AnErrorEventEndsTheWaitWithItsCode)
{
    ComPtr<RecordingSink> sink2 = makeSink(nullptr, "sink2");
    source = makeSource(&log, 2);
    StreamingPin *second = source->pin(1);
    addConnectedPair();
    ASSERT_EQ(graph->AddFilter(sink2->asFilter(), u"sink2"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(second, sink2->pin, nullptr), S_OK);
    constexpr HRESULT kFailure = static_cast<HRESULT>(0x80070070u);
    source->pin()->fill = [](IMediaSample *, int) -> HRESULT { return kFailure; };
    second->fill = endWhenSet(&release);

    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(20'000, &code), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    LONG ev = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    ASSERT_EQ(events->GetEvent(&ev, &p1, &p2, 1000), S_OK);
    EXPECT_EQ(ev, EC_ERRORABORT);
    EXPECT_EQ(p1, kFailure);
    release.set();
    // Releasing the graph while it runs stops it and frees everything (the fixture checks).
}

TEST_F(GraphStateTest, WithDefaultHandlingCancelledEachSinksCompletionIsQueued)
{
    addConnectedPair();
    source->pin()->fill = endAfter(2);
    ASSERT_EQ(events->CancelDefaultHandling(EC_COMPLETE), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    LONG ev = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    ASSERT_EQ(events->GetEvent(&ev, &p1, &p2, 20'000), S_OK);
    EXPECT_EQ(ev, EC_COMPLETE);
    EXPECT_EQ(p2, reinterpret_cast<LONG_PTR>(sink->asFilter()));
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(20'000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    ASSERT_EQ(control->Stop(), S_OK);
}

TEST_F(GraphStateTest, StopFromAnotherThreadEndsAWait)
{
    addConnectedPair();
    source->pin()->fill = endWhenSet(&release);
    ASSERT_EQ(control->Run(), S_OK);
    std::atomic<HRESULT> waited{S_FALSE};
    std::thread waiter([&] {
        LONG code = 0;
        waited = events->WaitForCompletion(INFINITE_TIMEOUT_MS, &code);
    });
    release.set(); // lets the push thread see the stop
    ASSERT_EQ(control->Stop(), S_OK);
    waiter.join();
    // Either the stream's end was counted first or the stop ended the wait.
    EXPECT_TRUE(waited == S_OK || waited == VFW_E_WRONG_STATE) << std::hex << waited.load();
}

} // namespace
} // namespace graph_test
