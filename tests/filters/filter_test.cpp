// The filter layer: pin lookup, the two enumerators, state, clock, graph and events, identity.
#include <gtest/gtest.h>

#include <string>

#include "leak_check.h"
#include "platform/com/class_registry.h"

using namespace filters_test;
using filters::MediaTypeValue;

namespace {

// Calls a source filter and its pins directly through their COM interfaces, with no peer
// connected. Enumerators depend on state that can change behind them, the filter's pin list and
// the pin's type version, so the tests change that state midway and check which calls still work
// before a Reset. Pins, graphs, strings and media types handed out by a call belong to the caller
// and are released or freed by hand, because TearDown fails on live objects. The last test covers
// the reference count during destruction.
class FilterTest : public LeakCheckedTest {};

TEST_F(FilterTest, PinsAreFoundByTheirOneBasedNumber)
{
    ComPtr<TestSource> source(new TestSource());
    IPin *found = nullptr;
    ASSERT_EQ(source->FindPin(u"1", &found), S_OK);
    EXPECT_EQ(found, static_cast<IPin *>(source->pin()));
    found->Release();
    // The whole string must be a number in range: "0" and "2" lie outside 1 to 1, and "1x" has a
    // tail. On failure the out pointer must be cleared, since it still holds the pin released
    // above.
    for (const char16_t *missing : {u"2", u"0", u"", u"1x", u"-1"}) {
        EXPECT_EQ(source->FindPin(missing, &found), VFW_E_NOT_FOUND);
        EXPECT_EQ(found, nullptr);
    }

    LPWSTR id = nullptr;
    ASSERT_EQ(source->pin()->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"1");
    // QueryId allocates the string with the COM task allocator and the caller owns it.
    CoTaskMemFree(id);

    PIN_INFO info{};
    ASSERT_EQ(source->pin()->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, source->asFilter());
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(std::u16string(info.achName), u"Out");
    // QueryPinInfo adds a reference to the filter it reports.
    info.pFilter->Release();

    // The filter owns the new pin, so this raw pointer is not released. Its number follows from
    // its position: second pin, "2".
    TestPushPin *second = source->addSecondPin();
    ASSERT_EQ(second->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"2");
    CoTaskMemFree(id);
    ASSERT_EQ(source->FindPin(u"2", &found), S_OK);
    EXPECT_EQ(found, static_cast<IPin *>(second));
    found->Release();
}

TEST_F(FilterTest, PinEnumeratorHandsOutOnlyNewPinsAfterAPinWasAdded)
{
    ComPtr<TestSource> source(new TestSource());
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(source->EnumPins(pins.put()), S_OK);

    IPin *got[2] = {};
    ULONG fetched = 0;
    // Without a counter the caller could not tell how many of the two slots were filled, so a null
    // counter is accepted only for a single item.
    EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG) << "no counter, more than one";
    ASSERT_EQ(pins->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(got[0], static_cast<IPin *>(source->pin()));
    got[0]->Release();

    TestPushPin *second = source->addSecondPin();
    // Skip and Clone rely on a position in the old list and refuse once the list has changed,
    // while Next carries on with pins it has not handed out yet.
    EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    ComPtr<IEnumPins> clone;
    EXPECT_EQ(pins->Clone(clone.put()), VFW_E_ENUM_OUT_OF_SYNC);

    // Two pins are requested and one is new, so Next fills one slot and returns S_FALSE, meaning
    // fewer than asked.
    ASSERT_EQ(pins->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], static_cast<IPin *>(second)) << "the first pin is not handed out again";
    got[0]->Release();

    // Reset adopts the changed list and forgets what was handed out, so both pins come again.
    ASSERT_EQ(pins->Reset(), S_OK);
    ASSERT_EQ(pins->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    got[0]->Release();
    got[1]->Release();
    EXPECT_EQ(pins->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ASSERT_EQ(pins->Reset(), S_OK);
    // Skipping 3 of 2 pins fails without moving the position; otherwise the Skip(2) after it could
    // not succeed.
    EXPECT_EQ(pins->Skip(3), S_FALSE);
    EXPECT_EQ(pins->Skip(2), S_OK);
}

TEST_F(FilterTest, ASingleTypePinEnumeratesExactlyOneType)
{
    ComPtr<TestSource> source(new TestSource());
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(source->pin()->EnumMediaTypes(types.put()), S_OK);

    AM_MEDIA_TYPE *got = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(types->Next(1, &got, &fetched), S_OK);
    ASSERT_EQ(fetched, 1u);
    EXPECT_TRUE(filters::mediaTypesEqual(*got, videoType(8, 4).get()));
    // Next allocated both the structure and its format block, and DeleteMediaType frees both.
    DeleteMediaType(got);
    got = nullptr;
    EXPECT_EQ(types->Next(1, &got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ASSERT_EQ(types->Reset(), S_OK);
    EXPECT_EQ(types->Skip(0), S_OK);
    // Stepping onto the end is still a full skip; only the next one, past the end, gives S_FALSE.
    EXPECT_EQ(types->Skip(1), S_OK);
    EXPECT_EQ(types->Skip(1), S_FALSE);

    // The enumerator stands at its end, yet the calls below report out of sync and not S_FALSE:
    // the version is checked before the position.
    source->pin()->incrementTypeVersion();
    EXPECT_EQ(types->Next(1, &got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(types->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    ASSERT_EQ(types->Reset(), S_OK);
    ASSERT_EQ(types->Next(1, &got, nullptr), S_OK);
    DeleteMediaType(got);

    MediaTypeValue mt;
    EXPECT_EQ(source->pin()->proposedType(-1, &mt), E_INVALIDARG);
    // Running past the last type is a success code, so a loop over proposedType must stop on
    // anything but S_OK, not just on failures.
    EXPECT_EQ(source->pin()->proposedType(1, &mt), VFW_S_NO_MORE_ITEMS);
}

TEST_F(FilterTest, StateChangesClockAndStreamTime)
{
    ComPtr<TestSource> source(new TestSource());
    FILTER_STATE state{};
    ASSERT_EQ(source->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    REFERENCE_TIME t = 0;
    EXPECT_EQ(source->streamTime(&t), VFW_E_NO_CLOCK);

    ComPtr<TestClock> clock = platform::makeComObject<TestClock>();
    ASSERT_EQ(source->SetSyncSource(clock.get()), S_OK);
    ComPtr<IReferenceClock> back;
    ASSERT_EQ(source->GetSyncSource(back.put()), S_OK);
    EXPECT_EQ(back.get(), static_cast<IReferenceClock *>(clock.get()));

    clock->now = 1000;
    ASSERT_EQ(source->Run(300), S_OK);
    ASSERT_EQ(source->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    ASSERT_EQ(source->streamTime(&t), S_OK);
    // Stream time is the clock minus the start time given to Run: 1000 - 300 = 700.
    EXPECT_EQ(t, 700);

    ASSERT_EQ(source->Pause(), S_OK);
    EXPECT_EQ(source->state(), State_Paused);
    ASSERT_EQ(source->Stop(), S_OK);
    EXPECT_EQ(source->state(), State_Stopped);

    ASSERT_EQ(source->SetSyncSource(nullptr), S_OK);
    // Having no clock is not an error: the call succeeds and yields null.
    ASSERT_EQ(source->GetSyncSource(back.put()), S_OK);
    EXPECT_EQ(back.get(), nullptr);
}

TEST_F(FilterTest, GraphMembershipNameAndEvents)
{
    ComPtr<TestSource> source(new TestSource());
    ComPtr<TestGraph> graph = platform::makeComObject<TestGraph>();
    EXPECT_EQ(source->notifyEvent(EC_USER, 1, 2), E_NOTIMPL) << "no event sink yet";

    const std::u16string longName(200, u'n');
    ASSERT_EQ(source->JoinFilterGraph(graph.get(), longName.c_str()), S_OK);
    FILTER_INFO info{};
    ASSERT_EQ(source->QueryFilterInfo(&info), S_OK);
    // achName holds 128 characters including the terminator, so the 200-character name is cut to
    // 127.
    EXPECT_EQ(std::u16string(info.achName), longName.substr(0, 127));
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph *>(graph.get()));
    info.pGraph->Release();

    ASSERT_EQ(source->notifyEvent(EC_COMPLETE, S_OK, 0), S_OK);
    ASSERT_EQ(source->notifyEvent(EC_USER, 1, 2), S_OK);
    const auto events = graph->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, EC_COMPLETE);
    // The 0 passed as second parameter of EC_COMPLETE is replaced by the filter's own pointer,
    // while EC_USER parameters pass through unchanged.
    EXPECT_EQ(events[0].param2, reinterpret_cast<LONG_PTR>(source->asFilter()));
    EXPECT_EQ(events[1].param1, 1);
    EXPECT_EQ(events[1].param2, 2);

    // Leaving the graph must clear the name, the graph pointer and the event sink together.
    ASSERT_EQ(source->JoinFilterGraph(nullptr, nullptr), S_OK);
    ASSERT_EQ(source->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.achName[0], 0);
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_EQ(source->notifyEvent(EC_USER, 1, 2), E_NOTIMPL);

    CLSID clsid{};
    ASSERT_EQ(source->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestSource);
    EXPECT_EQ(source->Register(), S_FALSE);
    EXPECT_EQ(source->Unregister(), S_FALSE);
    LPWSTR vendor = nullptr;
    EXPECT_EQ(source->QueryVendorInfo(&vendor), E_NOTIMPL);
}

TEST_F(FilterTest, InterfacesShareTheFilterIdentityAndPinsCountOnTheFilter)
{
    ComPtr<TestSource> source(new TestSource());
    void *asBase = nullptr;
    void *asMedia = nullptr;
    void *asPersist = nullptr;
    void *asSetup = nullptr;
    void *asPin = nullptr;
    ASSERT_EQ(source->QueryInterface(IID_IBaseFilter, &asBase), S_OK);
    ASSERT_EQ(source->QueryInterface(IID_IMediaFilter, &asMedia), S_OK);
    ASSERT_EQ(source->QueryInterface(IID_IPersist, &asPersist), S_OK);
    ASSERT_EQ(source->QueryInterface(IID_IAMovieSetup, &asSetup), S_OK);
    // IBaseFilter derives from IMediaFilter and that from IPersist, so one pointer serves all
    // three. IAMovieSetup is a separate base with its own address.
    EXPECT_EQ(asBase, asMedia);
    EXPECT_EQ(asBase, asPersist);
    EXPECT_EQ(asSetup, static_cast<IAMovieSetup *>(source.get()));
    EXPECT_EQ(source->QueryInterface(IID_IPin, &asPin), E_NOINTERFACE);
    EXPECT_EQ(asPin, nullptr);
    // The cast from void * is valid only because the three addresses were found equal; asSetup
    // needs its own type.
    for (void *p : {asBase, asMedia, asPersist})
        static_cast<IBaseFilter *>(p)->Release();
    static_cast<IAMovieSetup *>(asSetup)->Release();

    // A pin reference keeps the whole filter alive.
    IPin *pin = source->pin();
    // The count lands on the filter, so it survives the reset below and the pin stays usable until
    // its last Release, which destroys both.
    pin->AddRef();
    source.reset();
    EXPECT_GT(platform::liveLayerObjects(), 0);
    PIN_DIRECTION dir{};
    EXPECT_EQ(pin->QueryDirection(&dir), S_OK);
    void *quality = nullptr;
    ASSERT_EQ(pin->QueryInterface(IID_IQualityControl, &quality), S_OK);
    EXPECT_EQ(static_cast<IQualityControl *>(quality)->Notify(nullptr, Quality{}), E_NOTIMPL);
    static_cast<IQualityControl *>(quality)->Release();
    pin->Release();
}

// A source that takes and drops a reference on itself while being destroyed.
class SelfReferencingSource final : public filters::SourceFilterBase {
public:
    SelfReferencingSource() : SourceFilterBase("self-referencing", GUID_NULL) {}

private:
    // Being private, the destructor cannot be reached by a plain delete from outside or by a local
    // variable; the object ends through Release.
    ~SelfReferencingSource() override
    {
        // The count has already reached 0 here. This pair takes it up and back to 0, which must
        // not start a second destruction.
        AddRef();
        Release();
    }
};

TEST_F(FilterTest, AReferenceTakenDuringDestructionDoesNotDestroyTwice)
{
    auto *object = new SelfReferencingSource();
    // A new object starts at count 0, not 1, so whoever creates it must add the first reference.
    EXPECT_EQ(object->AddRef(), 1u) << "the creator takes the first reference";
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(object->Release(), 0u);
}

} // namespace
