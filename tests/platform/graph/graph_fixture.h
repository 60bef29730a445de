// A fixture that makes a graph manager around a streaming source and a recording sink of the test
// kit that log their state changes, and fails a test that leaves graphs, clocks, filters or
// allocators alive.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "platform/com/class_registry.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/reference_clock.h"
#include "platform/kernel/event.h"
#include "test_kit.h"

namespace graph_test {

using test_kit::RecordingSink;
using test_kit::StateLog;
using test_kit::StreamingPin;
using test_kit::StreamingSource;

// The source's pins: 8 x 4 RGB32 in buffers of 64 bytes, filled by the kit's default fill unless
// the test sets one.
inline test_kit::StreamSpec outputSpec(const char16_t *name)
{
    static const auto type = test_kit::rgb32Type(8, 4);
    return {name, &type->get(), 64, {}};
}

inline ComPtr<StreamingSource> makeSource(StateLog *log, int pins = 1)
{
    std::vector<test_kit::StreamSpec> specs{outputSpec(u"Out")};
    if (pins > 1)
        specs.push_back(outputSpec(u"Out2"));
    return StreamingSource::create(specs, log, "src");
}

// A sink of video (while `*acceptsVideo` says so, when given) whose end of stream reports
// EC_COMPLETE to the graph.
inline ComPtr<RecordingSink> makeSink(StateLog *log, const char *name,
                                      const std::atomic<bool> *acceptsVideo = nullptr)
{
    ComPtr<RecordingSink> sink = RecordingSink::create([acceptsVideo](const AM_MEDIA_TYPE &type) {
        return (!acceptsVideo || acceptsVideo->load()) && type.majortype == MEDIATYPE_Video;
    });
    sink->completes = true;
    sink->log = log;
    sink->name = name;
    return sink;
}

// The clock a filter holds (no reference kept), or null.
inline IReferenceClock *clockOf(IBaseFilter *filter)
{
    IReferenceClock *clock = nullptr;
    if (FAILED(filter->GetSyncSource(&clock)) || !clock)
        return nullptr;
    clock->Release(); // the filter keeps its own reference; only the identity is compared
    return clock;
}

class GraphTest : public test_kit::LeakCheckedTest {
protected:
    void SetUp() override
    {
        void *raw = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &raw),
                  S_OK);
        graph.attach(static_cast<IGraphBuilder *>(raw));
        ASSERT_EQ(graph.queryInterface(IID_IMediaControl, control), S_OK);
        ASSERT_EQ(graph.queryInterface(IID_IMediaEvent, events), S_OK);
    }

    void TearDown() override
    {
        release.set(); // a stream still waiting for it ends, so the graph can stop
        control = nullptr;
        events = nullptr;
        graph = nullptr;
        source = nullptr;
        sink = nullptr;
        platform::clearGraphFilterOverride();
        EXPECT_EQ(platform::liveFilterGraphs(), 0) << "graphs leaked";
        EXPECT_EQ(platform::liveSystemClocks(), 0) << "clocks leaked";
        test_kit::LeakCheckedTest::TearDown();
    }

    // A source "src" and a sink "sink" in the graph, connected.
    void addConnectedPair()
    {
        ASSERT_EQ(graph->AddFilter(source->asFilter(), u"src"), S_OK);
        ASSERT_EQ(graph->AddFilter(sink->asFilter(), u"sink"), S_OK);
        ASSERT_EQ(graph->ConnectDirect(source->pin(), sink->pin, nullptr), S_OK);
    }

    platform::Event release{true, false}; // for fills that wait (endWhenSet)
    StateLog log;
    std::atomic<bool> sinkAcceptsVideo{true};
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<StreamingSource> source = makeSource(&log);
    ComPtr<RecordingSink> sink = makeSink(&log, "sink", &sinkAcceptsVideo);
};

} // namespace graph_test
