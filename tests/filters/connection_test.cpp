// Connection agreement and allocator agreement of the pin layers.
#include <gtest/gtest.h>

#include "leak_check.h"

using namespace filters_test;
using filters::MediaTypeValue;

namespace {

// Checks how a source's output pin and a receiving pin agree on a media type and then on an
// allocator. A test builds a Rig, scripts the receiver through its fields and calls connect, which
// runs the whole negotiation, so the script must be in place before that call. Afterwards it
// compares the result code, the offers the receiver recorded and the allocator held by both sides.
// The Rig must be a local of the test body: its destructor breaks the connection before the
// fixture's TearDown counts live objects.
class ConnectionTest : public LeakCheckedTest {};

// Builds a partial type. The zeroed subtype and format type are GUID_NULL, which stands for "any",
// and there is no format block, so the result needs no FreeMediaType.
AM_MEDIA_TYPE pattern(const GUID &major)
{
    AM_MEDIA_TYPE mt{};
    mt.majortype = major;
    return mt;
}

TEST_F(ConnectionTest, FullySpecifiedTypeIsTriedOnceAndItsRefusalReported)
{
    {
        // Our pin refuses the type: the receiver is never asked, its types are never looked at.
        Rig rig;
        rig.receiver->offeredTypes.push_back(videoType(8, 4)); // would have been acceptable
        const MediaTypeValue wrong = videoType(16, 16);
        EXPECT_EQ(rig.connect(&wrong.get()), VFW_E_TYPE_NOT_ACCEPTED);
        EXPECT_TRUE(rig.receiver->connectionOffers().empty());
        EXPECT_EQ(rig.receiver->enumCalls(), 0);
        EXPECT_FALSE(rig.pin()->isConnected());
    }
    {
        // The receiver refuses it: its own answer comes back, and nothing else is tried.
        Rig rig;
        // This code differs from the VFW_E_TYPE_NOT_ACCEPTED our own pin gives above, so the
        // result shows which side refused.
        rig.receiver->acceptType = [](const AM_MEDIA_TYPE &) { return VFW_E_INVALIDMEDIATYPE; };
        const MediaTypeValue mine = videoType(8, 4);
        EXPECT_EQ(rig.connect(&mine.get()), VFW_E_INVALIDMEDIATYPE);
        EXPECT_EQ(rig.receiver->connectionOffers().size(), 1u);
        EXPECT_EQ(rig.receiver->enumCalls(), 0);
        // The type was never agreed, so no allocator may be left on the pin.
        EXPECT_EQ(rig.pin()->allocator(), nullptr);
    }
}

TEST_F(ConnectionTest, WithoutATypeTheReceiversTypesAndThenOurOwnAreTried)
{
    Rig rig;
    // Two offers that our pin must reject for different reasons: the first has the wrong major
    // type, the second is video but 16 x 16 instead of 8 x 4.
    rig.receiver->offeredTypes.push_back(audioType(44100));
    rig.receiver->offeredTypes.push_back(videoType(16, 16));
    ASSERT_EQ(rig.connect(), S_OK);

    EXPECT_EQ(rig.receiver->enumCalls(), 1);
    // The receiver's types fail our acceptsType before it is asked; ours is the one offered.
    const auto offers = rig.receiver->connectionOffers();
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_TRUE(offers[0].equals(videoType(8, 4).get()));

    AM_MEDIA_TYPE agreed{};
    ASSERT_EQ(rig.pin()->ConnectionMediaType(&agreed), S_OK);
    EXPECT_TRUE(filters::mediaTypesEqual(agreed, videoType(8, 4).get()));
    EXPECT_NE(agreed.pbFormat, rig.pin()->connectionType().pbFormat) << "a deep copy";
    // Frees only the format block that ConnectionMediaType copied; the structure itself is on the
    // stack.
    FreeMediaType(agreed);

    IPin *peer = nullptr;
    ASSERT_EQ(rig.pin()->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer, static_cast<IPin *>(rig.receiver.get()));
    // ConnectedTo hands out a counted reference. Kept, it would leave the receiver alive when
    // TearDown counts.
    peer->Release();

    EXPECT_EQ(rig.pin()->QueryAccept(&videoType(8, 4).get()), S_OK);
    // S_FALSE passes SUCCEEDED(), so callers of QueryAccept must compare with S_OK.
    EXPECT_EQ(rig.pin()->QueryAccept(&audioType(44100).get()), S_FALSE);
}

TEST_F(ConnectionTest, FailedAgreementReportsTheFirstFailureThatIsMoreThanARefusal)
{
    struct Case {
        HRESULT receiverAnswer;
        HRESULT expected;
    };
    // The first three answers count as plain refusals and end in the general "no acceptable
    // types". VFW_E_CANNOT_CONNECT says more than a refusal and must reach the caller unchanged.
    const Case cases[] = {
        {VFW_E_TYPE_NOT_ACCEPTED, VFW_E_NO_ACCEPTABLE_TYPES},
        {E_FAIL, VFW_E_NO_ACCEPTABLE_TYPES},
        {E_INVALIDARG, VFW_E_NO_ACCEPTABLE_TYPES},
        {VFW_E_CANNOT_CONNECT, VFW_E_CANNOT_CONNECT},
    };
    for (const Case &c : cases) {
        Rig rig;
        rig.receiver->acceptType = [answer = c.receiverAnswer](const AM_MEDIA_TYPE &) { return answer; };
        EXPECT_EQ(rig.connect(), c.expected) << std::hex << c.receiverAnswer;
        EXPECT_FALSE(rig.pin()->isConnected());
        EXPECT_EQ(rig.pin()->allocator(), nullptr);
        EXPECT_EQ(rig.pin()->inputPin(), nullptr);
    }
}

TEST_F(ConnectionTest, APartialTypeSkipsTheTypesThatDoNotMatchIt)
{
    {
        Rig rig;
        // Our own type is video, so it fails this pattern too and the receiver is not asked even
        // once.
        const AM_MEDIA_TYPE audioOnly = pattern(MEDIATYPE_Audio);
        EXPECT_EQ(rig.connect(&audioOnly), VFW_E_NO_ACCEPTABLE_TYPES);
        EXPECT_TRUE(rig.receiver->connectionOffers().empty());
    }
    {
        Rig rig;
        // Only the major type is compared here, so our 8 x 4 video type fits and the connection
        // succeeds.
        const AM_MEDIA_TYPE videoOnly = pattern(MEDIATYPE_Video);
        EXPECT_EQ(rig.connect(&videoOnly), S_OK);
    }
}

TEST_F(ConnectionTest, ConnectionChangesAreRefusedUnlessStopped)
{
    Rig rig;
    ASSERT_EQ(rig.source->Pause(), S_OK);
    EXPECT_EQ(rig.connect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(rig.source->Stop(), S_OK);
    // Disconnecting an unconnected pin is a harmless success, which lets the Rig's destructor call
    // Disconnect whatever the test did.
    EXPECT_EQ(rig.pin()->Disconnect(), S_FALSE) << "not connected";

    ASSERT_EQ(rig.connect(), S_OK);
    // The source is stopped here, so this answer comes from the existing connection and not from
    // the state check.
    EXPECT_EQ(rig.connect(), VFW_E_ALREADY_CONNECTED);
    ASSERT_EQ(rig.source->Pause(), S_OK);
    EXPECT_EQ(rig.pin()->Disconnect(), VFW_E_NOT_STOPPED);
    // A refused Disconnect must leave the connection whole.
    EXPECT_TRUE(rig.pin()->isConnected());
    ASSERT_EQ(rig.source->Stop(), S_OK);
    EXPECT_EQ(rig.pin()->Disconnect(), S_OK);
    EXPECT_FALSE(rig.pin()->isConnected());
    EXPECT_EQ(rig.pin()->allocator(), nullptr);
}

TEST_F(ConnectionTest, AnOutputPinIsNotAPeer)
{
    Rig rig;
    ComPtr<TestSource> other(new TestSource());
    EXPECT_EQ(rig.pin()->Connect(other->pin(), nullptr), VFW_E_INVALID_DIRECTION);
    EXPECT_FALSE(other->pin()->isConnected());
}

TEST_F(ConnectionTest, OurAllocatorIsMadeWhenTheReceiverHasNone)
{
    Rig rig;
    // The fields are buffer count, buffer size, alignment and prefix: 3 buffers of 10 bytes,
    // alignment 0, prefix 2.
    rig.receiver->requirements = ALLOCATOR_PROPERTIES{3, 10, 0, 2};
    ASSERT_EQ(rig.connect(), S_OK);

    EXPECT_EQ(rig.pin()->sizeBuffersCalls, 1);
    EXPECT_EQ(rig.pin()->lastRequested.cBuffers, 3);
    EXPECT_EQ(rig.pin()->lastRequested.cbBuffer, 10);
    EXPECT_EQ(rig.pin()->lastRequested.cbAlign, 1) << "alignment 0 is taken as 1";
    EXPECT_EQ(rig.pin()->lastRequested.cbPrefix, 2);

    ASSERT_NE(rig.pin()->allocator(), nullptr);
    EXPECT_EQ(rig.receiver->notifiedAllocator(), rig.pin()->allocator());
    ALLOCATOR_PROPERTIES granted{};
    ASSERT_EQ(rig.pin()->allocator()->GetProperties(&granted), S_OK);
    // The receiver's figures are only a request. The pin's own sizing decides, so 3 buffers of 10
    // bytes become 2 of 64.
    EXPECT_EQ(granted.cBuffers, 2);
    EXPECT_EQ(granted.cbBuffer, 64);
}

TEST_F(ConnectionTest, TheReceiversAllocatorIsUsedWhenItOffersOne)
{
    Rig rig;
    ASSERT_EQ(platform::createMemoryAllocator(IID_IMemAllocator,
                                              reinterpret_cast<void **>(rig.receiver->ownAllocator.put())),
              S_OK);
    ASSERT_EQ(rig.connect(), S_OK);
    EXPECT_EQ(rig.pin()->allocator(), rig.receiver->ownAllocator.get());
    EXPECT_EQ(rig.receiver->notifiedAllocator(), rig.receiver->ownAllocator.get());
    rig.receiver->ownAllocator.reset();
}

TEST_F(ConnectionTest, AnAllocatorThatCannotBeSizedFailsTheConnectionAndDisconnectsThePeer)
{
    Rig rig;
    ASSERT_EQ(platform::createMemoryAllocator(IID_IMemAllocator,
                                              reinterpret_cast<void **>(rig.receiver->ownAllocator.put())),
              S_OK);
    rig.pin()->sizeBuffersFailure = VFW_E_SIZENOTSET;
    // Naming the type limits the negotiation to one type, so the two sizing calls below stand for
    // two allocators, not two types.
    EXPECT_EQ(rig.connect(&videoType(8, 4).get()), VFW_E_SIZENOTSET);
    EXPECT_EQ(rig.pin()->sizeBuffersCalls, 2) << "the receiver's allocator, then our own";
    // The receiver had already accepted the type when sizing failed. Without this Disconnect it
    // would go on believing it is connected to a pin that has given up.
    EXPECT_EQ(rig.receiver->disconnectCalls(), 1);
    EXPECT_FALSE(rig.pin()->isConnected());
    IPin *peer = nullptr;
    EXPECT_EQ(rig.receiver->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    rig.receiver->ownAllocator.reset();
}

} // namespace
