// Tests of the layer's filter kit: its output pin against the framework's receiving pin, its
// input pin fed by the framework's push source, state changes, pin lookup and leaks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/memory_allocator.h"
#include "test_filters.h"
#include "test_kit.h"

namespace {

using filters_test::ReceivingPin;
using filters_test::TestGraph;
using filters_test::TestSource;
using test_kit::PushSource;
using test_kit::RecordingSink;

// A source proposing the framework's videoType(8, 4) and, second, an audio type; it takes
// either major type.
ComPtr<PushSource> kitSource()
{
    // The order is part of the contract with the tests: proposal 0 is video and is what a plain
    // Connect ends with, proposal 1 is audio and is reached only when the first one does not fit.
    const filters::MediaTypeValue video = filters_test::videoType(8, 4);
    const filters::MediaTypeValue audio = filters_test::audioType(44100);
    // Matching on the major type alone lets a peer's 22050 Hz audio pass although the source
    // itself proposes 44100 Hz. The 128 is the buffer size that the allocator checks count on.
    return PushSource::create({&video.get(), &audio.get()}, 128, test_kit::TypeMatch::majorType);
}

// A sink that takes video only, records what it is sent and reports its end of stream.
ComPtr<RecordingSink> kitSink()
{
    // Only the major type is looked at, so any video format, size or subtype passes.
    ComPtr<RecordingSink> sink =
        RecordingSink::create([](const AM_MEDIA_TYPE &type) { return type.majortype == MEDIATYPE_Video; });
    // With this set, an end of stream goes on to the graph as EC_COMPLETE, and a sink that has
    // joined no graph answers it with E_NOTIMPL.
    sink->completes = true;
    return sink;
}

// Reduces the records to their start times, in the order received, so that a test can compare a
// whole run in one expectation.
std::vector<REFERENCE_TIME> startsOf(RecordingSink *sink)
{
    std::vector<REFERENCE_TIME> starts;
    for (const test_kit::SampleRecord &r : sink->samples())
        starts.push_back(r.start);
    return starts;
}

class LayerKitTest : public ::testing::Test {
protected:
    // Runs after the test body has returned and its ComPtr locals are gone, so a count above zero
    // means a reference that was never given back. Tests therefore release raw pointers by hand
    // and disconnect both pins.
    void TearDown() override
    {
        EXPECT_EQ(platform::liveLayerObjects(), 0) << "kit objects leaked";
        EXPECT_EQ(platform::liveMemoryAllocators(), 0) << "allocators leaked";
        EXPECT_EQ(filters_test::liveDoubles(), 0) << "test doubles leaked";
    }
};

TEST_F(LayerKitTest, OutputPinAgreesTypeAndAllocatorWithAReceivingPin)
{
    struct Case {
        const char *what;
        GUID partialMajor;        // GUID_NULL: no type given
        bool receiverOffersAudio; // the receiving pin's own proposal comes first
        bool receiverHasAllocator;
        GUID expectMajor;
    };
    // Each later row changes one thing against the first, so a failing row names the rule that
    // broke.
    const Case cases[] = {
        {"own first proposal", GUID_NULL, false, false, MEDIATYPE_Video},
        {"partial type picks the second proposal", MEDIATYPE_Audio, false, false, MEDIATYPE_Audio},
        {"receiver's proposal wins", GUID_NULL, true, false, MEDIATYPE_Audio},
        {"receiver's allocator is used", GUID_NULL, false, true, MEDIATYPE_Video},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<PushSource> source = kitSource();
        ComPtr<ReceivingPin> receiver = platform::makeComObject<ReceivingPin>();
        // Three buffers of 96 bytes, aligned to 16. The 96 is below the source's 128 on purpose:
        // the granted size must satisfy the larger of the two.
        receiver->requirements = ALLOCATOR_PROPERTIES{3, 96, 16, 0};
        if (c.receiverOffersAudio)
            receiver->offeredTypes.push_back(filters_test::audioType(22050));
        if (c.receiverHasAllocator) {
            void *raw = nullptr;
            // The call hands over a counted reference and attach takes it without adding another;
            // an ordinary assignment would leave one too many and fail the leak check.
            ASSERT_EQ(platform::createMemoryAllocator(IID_IMemAllocator, &raw), S_OK);
            receiver->ownAllocator.attach(static_cast<IMemAllocator *>(raw));
        }
        AM_MEDIA_TYPE partial{};
        // Only the major type is filled in. The null format type marks the request as partial, so
        // the pin searches the proposals for a match instead of offering this type as it stands.
        partial.majortype = c.partialMajor;
        ASSERT_EQ(source->pin->Connect(receiver.get(), c.partialMajor == GUID_NULL ? nullptr : &partial),
                  S_OK);

        EXPECT_EQ(source->pin->connectionType().majortype, c.expectMajor);
        // One offer in each row: in the partial audio row the video proposal is skipped without
        // the receiver being asked about it.
        ASSERT_EQ(receiver->connectionOffers().size(), 1u);
        EXPECT_EQ(receiver->connectionOffers()[0].get().majortype, c.expectMajor);
        EXPECT_EQ(source->pin->seenRequirements.cBuffers, 3);
        EXPECT_EQ(source->pin->seenRequirements.cbAlign, 16);
        ASSERT_NE(source->pin->allocator(), nullptr);
        // Both ends must name the same allocator, whichever side supplied it, or samples would
        // come from a pool the receiver was not told about.
        EXPECT_EQ(receiver->notifiedAllocator(), source->pin->allocator());
        if (c.receiverHasAllocator) {
            EXPECT_EQ(source->pin->allocator(), receiver->ownAllocator.get());
        }
        ALLOCATOR_PROPERTIES granted{};
        source->pin->allocator()->GetProperties(&granted);
        EXPECT_EQ(granted.cBuffers, 3);
        EXPECT_GE(granted.cbBuffer, 128);

        ComPtr<IPin> peer;
        EXPECT_EQ(source->pin->ConnectedTo(peer.put()), S_OK);
        EXPECT_EQ(peer.get(), static_cast<IPin *>(receiver.get()));
        EXPECT_EQ(source->pin->Connect(receiver.get(), nullptr), VFW_E_ALREADY_CONNECTED);
        EXPECT_EQ(source->pin->Disconnect(), S_OK);
        // S_FALSE says there was nothing left to undo; it is not a failure.
        EXPECT_EQ(source->pin->Disconnect(), S_FALSE);
        EXPECT_EQ(source->pin->allocator(), nullptr);
        // The source's Disconnect clears its own half only, so the receiver is told separately.
        receiver->Disconnect();
    }
}

TEST_F(LayerKitTest, OutputPinRefusalsAreReportedAndUndone)
{
    ComPtr<PushSource> source = kitSource();
    ComPtr<ReceivingPin> receiver = platform::makeComObject<ReceivingPin>();
    receiver->acceptType = [](const AM_MEDIA_TYPE &) { return VFW_E_TYPE_NOT_ACCEPTED; };
    // The caller named no type, so the peer's single refusals are summed up as one code, not
    // passed on as they came.
    EXPECT_EQ(source->pin->Connect(receiver.get(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_FALSE(source->pin->isConnected());
    EXPECT_EQ(source->pin->inputPin(), nullptr);
    // Every proposal was offered in turn.
    EXPECT_EQ(receiver->connectionOffers().size(), 2u);

    // A failure that is not a refusal is what the caller hears.
    receiver->acceptType = [](const AM_MEDIA_TYPE &) { return E_OUTOFMEMORY; };
    EXPECT_EQ(source->pin->Connect(receiver.get(), nullptr), E_OUTOFMEMORY);

    // A complete type the pin itself refuses never reaches the peer, and the refusal is what
    // the caller hears: that type is not accepted.
    AM_MEDIA_TYPE stream{};
    stream.majortype = MEDIATYPE_Stream;
    // A format type that is set makes this a complete type, which is tried as given and not used
    // as a filter over the proposals.
    stream.formattype = FORMAT_None;
    // The receiver now takes everything, so the refusal below can only come from the source's pin.
    receiver->acceptType = nullptr;
    // The receiver's list of offers grows over the whole test, so the later checks compare against
    // a count taken just before the call.
    const std::size_t before = receiver->connectionOffers().size();
    EXPECT_EQ(source->pin->Connect(receiver.get(), &stream), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(receiver->connectionOffers().size(), before);
    EXPECT_EQ(source->pin->inputPin(), nullptr);

    // A complete type the peer refuses is not swapped for another one either.
    const std::size_t offered = receiver->connectionOffers().size();
    receiver->acceptType = [](const AM_MEDIA_TYPE &) { return VFW_E_TYPE_NOT_ACCEPTED; };
    AM_MEDIA_TYPE own{};
    ASSERT_EQ(source->pin->proposedType(0, &own), S_OK);
    EXPECT_EQ(source->pin->Connect(receiver.get(), &own), VFW_E_TYPE_NOT_ACCEPTED);
    // proposedType filled in a type whose format block belongs to the caller, so it is freed once
    // Connect is done with it.
    FreeMediaType(own);
    // Exactly one more offer: the audio proposal was not tried as a fallback.
    EXPECT_EQ(receiver->connectionOffers().size(), offered + 1);
    EXPECT_FALSE(source->pin->isConnected());
}

TEST_F(LayerKitTest, InputPinTakesAFrameworkPushSourceAndReportsCompletion)
{
    ComPtr<TestSource> source{new TestSource()};
    ComPtr<RecordingSink> sink = kitSink();
    ComPtr<TestGraph> graph = platform::makeComObject<TestGraph>();
    // The sink joins before it runs, because the completion awaited below is reported through the
    // graph.
    ASSERT_EQ(sink->JoinFilterGraph(graph.get(), u"sink"), S_OK);
    // Indexes 0 to 4 give samples starting at 0, 100, 200, 300 and 400, and index 5 ends the
    // stream, which is the list compared at the end.
    source->pin()->fill = [](IMediaSample *sample, int index) {
        if (index == 5)
            return S_FALSE; // end of stream
        REFERENCE_TIME s = index * 100, e = s + 100;
        sample->SetTime(&s, &e);
        return S_OK;
    };
    source->pin()->bufferSize = 128;

    // The sink's pin proposes nothing and refuses what is not video.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(sink->pin->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE *none = nullptr;
    // The count pointer may be null because a single item is asked for; S_FALSE means fewer items
    // than asked, here none.
    EXPECT_EQ(types->Next(1, &none, nullptr), S_FALSE);
    filters::MediaTypeValue audio = filters_test::audioType(44100);
    EXPECT_EQ(sink->pin->QueryAccept(&audio.get()), S_FALSE);

    ASSERT_EQ(source->pin()->Connect(sink->pin, nullptr), S_OK);
    EXPECT_EQ(source->pin()->allocator(), sink->pin->notifiedAllocator());
    // The sink is made ready before the source runs, since a stopped input pin refuses samples
    // with VFW_E_WRONG_STATE.
    ASSERT_EQ(sink->Pause(), S_OK);
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(graph->waitForEvents(1));
    const std::vector<filters_test::RecordedEvent> events = graph->events();
    EXPECT_EQ(events[0].code, EC_COMPLETE);
    EXPECT_EQ(events[0].param1, S_OK);
    EXPECT_EQ(events[0].param2, reinterpret_cast<LONG_PTR>(sink->asFilter()));
    // The completion follows the last sample, so after the wait above the record is whole.
    EXPECT_EQ(startsOf(sink.get()), (std::vector<REFERENCE_TIME>{0, 100, 200, 300, 400}));

    source->Stop();
    sink->Stop();
    // Disconnecting needs both filters stopped; this side only forgets its own half.
    EXPECT_EQ(sink->pin->Disconnect(), S_OK);
    EXPECT_EQ(source->pin()->Disconnect(), S_OK);
    // Locals are destroyed in reverse order, the graph before the sink, so the sink leaves the
    // graph while it still exists.
    sink->JoinFilterGraph(nullptr, nullptr);
}

TEST_F(LayerKitTest, StateChangesCommitTheAllocatorAndGateTheInputPin)
{
    ComPtr<PushSource> source = kitSource();
    ComPtr<RecordingSink> sink = kitSink();
    ASSERT_EQ(source->pin->Connect(sink->pin, nullptr), S_OK);
    EXPECT_EQ(sink->pin->Disconnect(), S_OK); // a stopped pin may be told to forget
    // The source still counts itself as connected, so the sink's half is put back directly with
    // the type already agreed.
    sink->pin->ReceiveConnection(source->pin, &source->pin->connectionType());

    ComPtr<IMediaSample> sample;
    // Being connected is not enough: Pause commits the allocator. AM_GBF_NOWAIT keeps the request
    // from blocking when no buffer is free.
    EXPECT_EQ(source->pin->getDeliveryBuffer(sample.put(), AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(source->Pause(), S_OK);
    ASSERT_EQ(source->pin->getDeliveryBuffer(sample.put(), AM_GBF_NOWAIT), S_OK);

    // The sink, still stopped, refuses the sample; flushing drops it; running takes it.
    EXPECT_EQ(source->pin->deliver(sample.get()), VFW_E_WRONG_STATE);
    ASSERT_EQ(sink->Run(0), S_OK);
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(sink->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(source->pin->deliverBeginFlush(), S_OK);
    EXPECT_EQ(source->pin->deliver(sample.get()), S_FALSE);
    // An end of stream sent during a flush is swallowed: the call succeeds but the sink does not
    // count it.
    EXPECT_EQ(source->pin->deliverEndOfStream(), S_OK);
    EXPECT_EQ(sink->endOfStreamCount(), 0);
    EXPECT_EQ(source->pin->deliverEndFlush(), S_OK);
    EXPECT_EQ(source->pin->deliver(sample.get()), S_OK);
    // The same sample was delivered three times: refused while stopped, dropped while flushing,
    // and recorded once.
    EXPECT_EQ(startsOf(sink.get()).size(), 1u);
    // Outside a graph, completion has nowhere to go.
    EXPECT_EQ(source->pin->deliverEndOfStream(), E_NOTIMPL);
    // A decommitted allocator keeps its memory until the outstanding samples return, so this one
    // is given back before Stop.
    sample.reset();

    // Editing connections is refused while active.
    EXPECT_EQ(source->pin->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(source->Stop(), S_OK);
    EXPECT_EQ(source->pin->getDeliveryBuffer(sample.put(), AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(sink->Stop(), S_OK);
    source->pin->Disconnect();
    sink->pin->Disconnect();
}

TEST_F(LayerKitTest, PinsAreFoundEnumeratedAndDescribed)
{
    ComPtr<RecordingSink> sink = kitSink();
    ComPtr<IPin> found;
    EXPECT_EQ(sink->FindPin(u"In", found.put()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IPin *>(sink->pin));
    EXPECT_EQ(sink->FindPin(u"Out", found.put()), VFW_E_NOT_FOUND);

    ComPtr<IEnumPins> pins;
    ASSERT_EQ(sink->EnumPins(pins.put()), S_OK);
    IPin *got[2] = {};
    ULONG fetched = 0;
    // Two pins are asked for and one exists, so the result is S_FALSE with one pointer filled in.
    // That pointer is counted and has to be released.
    EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], static_cast<IPin *>(sink->pin));
    got[0]->Release();
    ComPtr<IEnumPins> clone;
    // A clone starts at the position of its original, here the end, so it cannot skip; the
    // original can again after Reset.
    ASSERT_EQ(pins->Clone(clone.put()), S_OK);
    EXPECT_EQ(clone->Skip(1), S_FALSE);
    EXPECT_EQ(pins->Reset(), S_OK);
    EXPECT_EQ(pins->Skip(1), S_OK);

    PIN_INFO info{};
    ASSERT_EQ(sink->pin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.dir, PINDIR_INPUT);
    EXPECT_EQ(std::u16string(info.achName), u"In");
    EXPECT_EQ(info.pFilter, sink->asFilter());
    // QueryPinInfo hands out a counted filter pointer; without this Release the sink would outlive
    // the test.
    info.pFilter->Release();
    LPWSTR id = nullptr;
    ASSERT_EQ(sink->pin->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"In");
    // The id string is allocated for the caller, who frees it with the COM task allocator.
    CoTaskMemFree(id);

    // The pin's interfaces share the filter's count and identity rules.
    void *mem = nullptr;
    ASSERT_EQ(sink->pin->QueryInterface(IID_IMemInputPin, &mem), S_OK);
    static_cast<IMemInputPin *>(mem)->Release();
    ComPtr<TestGraph> graph = platform::makeComObject<TestGraph>();
    ASSERT_EQ(sink->JoinFilterGraph(graph.get(), u"named"), S_OK);
    FILTER_INFO finfo{};
    ASSERT_EQ(sink->QueryFilterInfo(&finfo), S_OK);
    EXPECT_EQ(std::u16string(finfo.achName), u"named");
    EXPECT_EQ(finfo.pGraph, static_cast<IFilterGraph *>(graph.get()));
    // The graph pointer in the filter info is counted too, like the filter pointer in the pin
    // info.
    finfo.pGraph->Release();
    sink->JoinFilterGraph(nullptr, nullptr);
    CLSID clsid{};
    EXPECT_EQ(sink->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, test_kit::kRecordingSinkClsid);
}

} // namespace
