// A fixture that makes a graph manager and fails a test that leaves graphs, clocks, filters or
// allocators alive.
#pragma once

#include <gtest/gtest.h>

#include "graph_test_filters.h"
#include "leak_check.h"
#include "platform/com/class_registry.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/reference_clock.h"
#include "platform/kernel/event.h"

namespace graph_test {

class GraphTest : public filters_test::LeakCheckedTest {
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
        filters_test::LeakCheckedTest::TearDown();
    }

    // A source "src" and a sink "sink" in the graph, connected.
    void addConnectedPair()
    {
        ASSERT_EQ(graph->AddFilter(source->asFilter(), u"src"), S_OK);
        ASSERT_EQ(graph->AddFilter(sink->asFilter(), u"sink"), S_OK);
        ASSERT_EQ(graph->ConnectDirect(source->pin(), sink->pin(), nullptr), S_OK);
    }

    platform::Event release{true, false}; // for fills that wait (endWhenSet)
    StateLog log;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<LoggingSource> source{new LoggingSource("src", &log)};
    ComPtr<SinkFilter> sink{new SinkFilter("sink", &log)};
};

} // namespace graph_test
