// The frame source filter: its one picture type, what it accepts, its buffer, its time stamps
// across runs, and what the frame callback is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "filters/media_type_value.h"
#include "platform/com/class_registry.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/memory_allocator.h"
#include "render/frame_source_filter.h"
#include "test_kit.h"

using namespace test_kit;

namespace {

// Drives a real frame source filter against a recording sink and checks what comes out of its pin.
// Each test gets a fresh filter. Settings go in through the control interface, a hookup connects
// the pin, and a run starts a streaming thread whose samples the sink records for the test to read
// after stopping. The picture size has to be set before connecting, because type and buffer are
// agreed then, while the frame duration is picked up at the start of a run. Tests that install the
// paint callback share one global log and reset the parts they check.
class FrameSourceTest : public LeakCheckedTest {
protected:
    // Must stay declared before the filter: members initialise in declaration order, so the other
    // way round this E_FAIL would overwrite the result the constructor had just stored through the
    // pointer.
    HRESULT created = E_FAIL;
    ComPtr<FrameSourceFilter> source{new FrameSourceFilter(&created)};

    // The filter goes before the leak check looks.
    void TearDown() override
    {
        // Members are destroyed only after TearDown has returned, so without this reset the base
        // class would still count the filter and its pin as live.
        source = nullptr;
        LeakCheckedTest::TearDown();
    }

    FrameSourcePin *pin() const { return source->pin(); }
    IPin *outPin() const { return static_cast<IPin *>(source->pin()); }

    ComPtr<IFrameSourceControl> control() const
    {
        ComPtr<IFrameSourceControl> control;
        // EXPECT rather than ASSERT, since a fatal assertion returns void and cannot be used in a
        // function with a result. On failure the caller gets a null pointer.
        EXPECT_EQ(ComPtr<IBaseFilter>(source->asFilter()).queryInterface(IID_IFrameSourceControl, control),
                  S_OK);
        return control;
    }

    // Every type the pin's enumerator hands out.
    std::vector<filters::MediaTypeValue> enumeratedTypes() const
    {
        std::vector<filters::MediaTypeValue> types;
        ComPtr<IEnumMediaTypes> list;
        EXPECT_EQ(outPin()->EnumMediaTypes(list.put()), S_OK);
        for (;;) {
            AM_MEDIA_TYPE *type = nullptr;
            ULONG fetched = 0;
            // One type is asked for at a time, so anything but S_OK means nothing was fetched and
            // there is nothing to free.
            if (list->Next(1, &type, &fetched) != S_OK)
                break;
            filters::MediaTypeValue value;
            value.copyFrom(*type);
            // The enumerator hands over ownership of the type and its format block. The copy has
            // to be made first, and skipping the delete would leak one type per round.
            DeleteMediaType(type);
            types.push_back(std::move(value));
        }
        return types;
    }
};

// A video type of the kind a downstream pin proposes: VIDEOINFOHEADER block, fixed-size samples.
filters::MediaTypeValue videoType(int width, int height, int bits, const GUID &subtype)
{
    filters::MediaTypeValue type;
    type.setMajorType(MEDIATYPE_Video);
    type.setSubtype(subtype);
    type.setFormatType(FORMAT_VideoInfo);
    type.setFixedSizeSamples(true);
    // The block is exactly one VIDEOINFOHEADER with no colour table behind it. That makes it
    // shorter than the 1128 bytes the pin offers, so the two can be told apart after a connection.
    auto *info = reinterpret_cast<VIDEOINFOHEADER *>(type.setFormatBuffer(sizeof(VIDEOINFOHEADER)));
    // Clearing the block also sets biCompression to BI_RGB, which is 0, and leaves the rectangles,
    // bit rate and frame time at zero.
    std::memset(info, 0, sizeof *info);
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = static_cast<WORD>(bits);
    // Worked out from the header, so it has to follow the width, height, planes and bit count. 640
    // x 480 at 32 bits gives 640 * 480 * 4 = 1228800 bytes.
    info->bmiHeader.biSizeImage = filters::bitmapSize(info->bmiHeader);
    type.setSampleSize(info->bmiHeader.biSizeImage);
    return type;
}

// The reference points into the type's own format block, so the type must outlive it. Neither the
// format type nor the presence of a block is checked here.
const BITMAPINFOHEADER &headerOf(const filters::MediaTypeValue &type)
{
    return reinterpret_cast<const VIDEOINFOHEADER *>(type.format())->bmiHeader;
}

TEST_F(FrameSourceTest, IsOneFilterWithOnePinNamedFramesAndItsOwnClass)
{
    // A constructor has no return value, so its outcome arrives through the pointer the fixture
    // passed in.
    ASSERT_EQ(created, S_OK);
    CLSID clsid{};
    EXPECT_EQ(source->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_FrameSource);
    EXPECT_EQ(source->pinCount(), 1);

    ComPtr<IPin> found;
    // FindPin looks a pin up by its identifier, "1", which is separate from the display name
    // "Frames" checked below.
    ASSERT_EQ(source->FindPin(u"1", found.put()), S_OK);
    EXPECT_EQ(found.get(), outPin());
    PIN_INFO info{};
    ASSERT_EQ(found->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"Frames");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    // QueryPinInfo returns the filter with a reference added. Keeping it would hold the filter
    // alive past TearDown and trip the leak check.
    info.pFilter->Release();
}

TEST_F(FrameSourceTest, ControlInterfaceSharesTheFiltersIdentityAndCount)
{
    // The local variable hides the fixture's method of the same name from its own initialiser
    // onwards, hence the explicit this.
    ComPtr<IFrameSourceControl> control = this->control();
    ASSERT_TRUE(control);
    ComPtr<IUnknown> viaControl;
    ComPtr<IUnknown> viaFilter;
    ASSERT_EQ(control.queryInterface(IID_IUnknown, viaControl), S_OK);
    ASSERT_EQ(ComPtr<IBaseFilter>(source->asFilter()).queryInterface(IID_IUnknown, viaFilter), S_OK);
    // COM identity rests on IUnknown: asked through any interface, one object must give back the
    // same pointer.
    EXPECT_EQ(viaControl.get(), viaFilter.get());

    ComPtr<IBaseFilter> back;
    ASSERT_EQ(control.queryInterface(IID_IBaseFilter, back), S_OK);
    EXPECT_EQ(back.get(), source->asFilter());

    // The filter outlives the ComPtr that created it while the control interface holds it.
    source = nullptr;
    back = nullptr;
    viaControl = nullptr;
    viaFilter = nullptr;
    EXPECT_EQ(platform::liveLayerObjects(), 2) << "the filter and its pin";
    // A call through the last remaining reference shows the object still works. The fixture's pin
    // helpers cannot be used from here on, since they go through the source pointer that was
    // reset.
    EXPECT_EQ(control->SetFrameDuration(1), S_OK);
}

TEST_F(FrameSourceTest, OffersExactlyOneUncompressedBottomUpRgb32Type)
{
    const std::vector<filters::MediaTypeValue> types = enumeratedTypes();
    ASSERT_EQ(types.size(), 1u);
    const filters::MediaTypeValue &type = types[0];
    EXPECT_EQ(type.majorType(), MEDIATYPE_Video);
    EXPECT_EQ(type.subtype(), MEDIASUBTYPE_RGB32);
    EXPECT_EQ(type.formatType(), FORMAT_VideoInfo);
    EXPECT_TRUE(type.fixedSizeSamples());
    EXPECT_FALSE(type.temporalCompression());
    // 320 * 240 pixels * 4 bytes = 307200.
    EXPECT_EQ(type.sampleSize(), 307200u);
    // The size of a whole VIDEOINFO: 88 bytes of VIDEOINFOHEADER and 1040 bytes of colour data and
    // padding. It is asserted because the scan of the tail reads up to that offset.
    ASSERT_EQ(type.formatSize(), 1128u);

    const auto *info = reinterpret_cast<const VIDEOINFOHEADER *>(type.format());
    const BITMAPINFOHEADER &header = info->bmiHeader;
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 320);
    EXPECT_EQ(header.biHeight, 240) << "positive height: bottom-up";
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, BI_RGB);
    EXPECT_EQ(header.biSizeImage, 307200u);
    EXPECT_EQ(info->AvgTimePerFrame, 0);
    EXPECT_EQ(info->dwBitRate, 0u);
    EXPECT_EQ(info->rcSource.right, 0);
    // The colour table after the header is zeroed, not left as it came from the allocator.
    const BYTE *tail = type.format() + sizeof(VIDEOINFOHEADER);
    const BYTE *end = type.format() + 1128;
    EXPECT_TRUE(std::all_of(tail, end, [](BYTE b) { return b == 0; }));

    filters::MediaTypeValue unused;
    // Position 0 is the only valid one. Running past the end gives a success code, so a plain
    // SUCCEEDED test would not notice it, while a negative position is an error.
    EXPECT_EQ(pin()->proposedType(1, &unused), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin()->proposedType(-1, &unused), E_INVALIDARG);
}

TEST_F(FrameSourceTest, OffersTheConfiguredSize)
{
    ASSERT_EQ(control()->SetFrameSize(640, 480), S_OK);
    const std::vector<filters::MediaTypeValue> types = enumeratedTypes();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(headerOf(types[0]).biWidth, 640);
    EXPECT_EQ(headerOf(types[0]).biHeight, 480);
    EXPECT_EQ(headerOf(types[0]).biSizeImage, 1228800u);
    EXPECT_EQ(types[0].sampleSize(), 1228800u);
}

TEST_F(FrameSourceTest, AcceptsOnlyFixedSizeRgb32OfTheConfiguredSize)
{
    ASSERT_EQ(control()->SetFrameSize(640, 480), S_OK);
    struct Case {
        const char *what;
        filters::MediaTypeValue type;
        HRESULT expected;
    };
    std::vector<Case> cases;
    cases.push_back({"the offered size", videoType(640, 480, 32, MEDIASUBTYPE_RGB32), S_OK});
    cases.push_back({"24-bit", videoType(640, 480, 24, MEDIASUBTYPE_RGB24), E_INVALIDARG});
    // This size would have been accepted before the SetFrameSize call above. The pin compares with
    // the configured size, not with a fixed one.
    cases.push_back({"the default size", videoType(320, 240, 32, MEDIASUBTYPE_RGB32), E_INVALIDARG});
    // Same width and same number of rows, but the negative height marks the first row in memory as
    // the top one, and the sign counts in the comparison.
    cases.push_back({"top-down", videoType(640, -480, 32, MEDIASUBTYPE_RGB32), E_INVALIDARG});
    {
        filters::MediaTypeValue variable = videoType(640, 480, 32, MEDIASUBTYPE_RGB32);
        variable.setFixedSizeSamples(false);
        cases.push_back({"variable-size samples", std::move(variable), E_INVALIDARG});
    }
    {
        filters::MediaTypeValue audio = videoType(640, 480, 32, MEDIASUBTYPE_RGB32);
        audio.setMajorType(MEDIATYPE_Audio);
        cases.push_back({"not video", std::move(audio), E_INVALIDARG});
    }
    {
        filters::MediaTypeValue bare = videoType(640, 480, 32, MEDIASUBTYPE_RGB32);
        bare.free();
        cases.push_back({"no format block", std::move(bare), E_INVALIDARG});
    }
    {
        // What is not examined: the format type and the header's own bit count.
        filters::MediaTypeValue loose = videoType(640, 480, 24, MEDIASUBTYPE_RGB32);
        loose.setFormatType(GUID_NULL);
        cases.push_back({"RGB32 subtype, other bit count and format type", std::move(loose), S_OK});
    }

    for (const Case &c : cases) {
        EXPECT_EQ(pin()->acceptsType(c.type.get()), c.expected) << c.what;
        // The COM method folds each refusal into S_FALSE, which is itself a success code, so the
        // exact value is compared rather than success or failure.
        EXPECT_EQ(outPin()->QueryAccept(&c.type.get()), c.expected == S_OK ? S_OK : S_FALSE) << c.what;
    }
}

TEST_F(FrameSourceTest, ConnectingWithARefusedTypeFailsAndLeavesThePinFree)
{
    Hookup hookup(source->asFilter(), outPin());
    // The size is the default one, so the pixel format alone causes the refusal. Passing a full
    // type to connect leaves no room for falling back to another proposal.
    const filters::MediaTypeValue rgb24 = videoType(320, 240, 24, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(hookup.connect(&rgb24.get()), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_FALSE(pin()->isConnected());
    EXPECT_FALSE(hookup.sink().pin->isConnected());
}

TEST_F(FrameSourceTest, ConnectionSkipsTheSinksProposalsItRefusesAndTakesItsOwnType)
{
    ComPtr<RecordingSink> sink = RecordingSink::create();
    // The first proposal fails on its subtype and the second on its size, as the filter is still
    // at 320 x 240. Both have to be passed over before the pin's own type gets its turn.
    sink->proposals.push_back(copyOf(videoType(320, 240, 24, MEDIASUBTYPE_RGB24).get()));
    sink->proposals.push_back(copyOf(videoType(640, 480, 32, MEDIASUBTYPE_RGB32).get()));
    Hookup hookup(source->asFilter(), outPin(), sink);
    ASSERT_EQ(hookup.connect(), S_OK);
    filters::MediaTypeValue agreed;
    agreed.copyFrom(sink->pin->connectionType());
    EXPECT_EQ(agreed.formatSize(), 1128u) << "the pin's own proposal";
    EXPECT_EQ(headerOf(agreed).biWidth, 320);
}

TEST_F(FrameSourceTest, AsksForOneBufferOfOneImageKeepingAlignmentAndPrefix)
{
    ComPtr<RecordingSink> sink = RecordingSink::create();
    // The fields are buffer count, buffer size, alignment and prefix. The 7 and the 99 must be
    // replaced by 1 and 1228800, while the alignment of 16 and the prefix of 0 come through.
    sink->requirements = ALLOCATOR_PROPERTIES{7, 99, 16, 0};
    Hookup hookup(source->asFilter(), outPin(), sink);
    // Has to precede connect, where the allocator is sized: set later, the buffer would still hold
    // 320 x 240.
    ASSERT_EQ(control()->SetFrameSize(640, 480), S_OK);
    ASSERT_EQ(hookup.connect(), S_OK);
    ComPtr<IMemAllocator> allocator = sink->notifiedAllocator();
    ASSERT_TRUE(allocator);
    ALLOCATOR_PROPERTIES granted{};
    ASSERT_EQ(allocator->GetProperties(&granted), S_OK);
    EXPECT_EQ(granted.cBuffers, 1);
    EXPECT_EQ(granted.cbBuffer, 1228800);
    EXPECT_EQ(granted.cbAlign, 16);
    EXPECT_EQ(granted.cbPrefix, 0);
}

TEST_F(FrameSourceTest, AnAllocatorThatCannotHoldOneImageIsRefused)
{
    ComPtr<RecordingSink> sink = RecordingSink::create();
    sink->ownAllocator = makeShortAllocator();
    Hookup hookup(source->asFilter(), outPin(), sink);
    // The sink's allocator is refused; the framework then falls back to its own, which fits.
    ASSERT_EQ(hookup.connect(), S_OK);
    EXPECT_NE(sink->notifiedAllocator().get(), sink->ownAllocator.get());

    ComPtr<IMemAllocator> committed;
    ASSERT_EQ(platform::createMemoryAllocator(IID_IMemAllocator, reinterpret_cast<void **>(committed.put())),
              S_OK);
    ALLOCATOR_PROPERTIES some{1, 16, 1, 0};
    ALLOCATOR_PROPERTIES granted{};
    // Properties can be set only while an allocator is decommitted. Once Commit has succeeded, the
    // next SetProperties fails, which gives the second case an error that comes from the allocator
    // itself.
    ASSERT_EQ(committed->SetProperties(&some, &granted), S_OK);
    ASSERT_EQ(committed->Commit(), S_OK);

    struct Case {
        const char *what;
        IMemAllocator *allocator;
        HRESULT expected;
    };
    const Case cases[] = {
        {"a buffer one byte short", sink->ownAllocator.get(), E_FAIL},
        {"the allocator's own failure", committed.get(), VFW_E_ALREADY_COMMITTED},
    };
    for (const Case &c : cases) {
        // Rebuilt for each case, because sizeBuffers receives it by pointer and may write its own
        // count and size into it.
        ALLOCATOR_PROPERTIES requested{0, 0, 1, 0};
        EXPECT_EQ(pin()->sizeBuffers(c.allocator, &requested), c.expected) << c.what;
    }
    committed->Decommit();
}

TEST_F(FrameSourceTest, QualityMessagesAreAcceptedAndIgnored)
{
    ComPtr<IQualityControl> quality;
    ASSERT_EQ(ComPtr<IPin>(outPin()).queryInterface(IID_IQualityControl, quality), S_OK);
    // The message reports a renderer falling behind: a proportion of 500 asks for half the rate,
    // and 1000000 units of 100 ns is 100 ms late.
    EXPECT_EQ(quality->Notify(source->asFilter(), Quality{Famine, 500, 1000000, 0}), S_OK);
}

TEST_F(FrameSourceTest, SamplesAreKeyFramesWithRegularTimesRestartingAtEveryRun)
{
    ComPtr<RecordingSink> sink = RecordingSink::create();
    // The source has no end of its own, so the sink's limit ends each run. It counts samples over
    // the sink's whole life, which is why it goes from 3 to 6 for the second run.
    sink->acceptLimit = 3;
    Hookup hookup(source->asFilter(), outPin(), sink);
    // In units of 100 ns, so 400000 is 40 ms, or 25 frames a second.
    ASSERT_EQ(control()->SetFrameDuration(400000), S_OK);
    ASSERT_EQ(hookup.connect(), S_OK);

    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(source->Run(0), S_OK);
        ASSERT_TRUE(sink->waitForSamples(3 * (run + 1)));
        ASSERT_EQ(source->Stop(), S_OK);
        const std::vector<SampleRecord> samples = sink->samples();
        ASSERT_EQ(samples.size(), 3u * (run + 1));
        for (int i = 0; i < 3; ++i) {
            // Records of both runs sit in one list. Sample 2 of run 1 is at index 5 and must span
            // 800000 to 1200000, the same as index 2 from run 0.
            const SampleRecord &s = samples[static_cast<std::size_t>(run * 3 + i)];
            EXPECT_EQ(s.timeResult, S_OK);
            EXPECT_EQ(s.start, i * 400000) << "run " << run << ", sample " << i;
            EXPECT_EQ(s.stop, (i + 1) * 400000) << "run " << run << ", sample " << i;
            EXPECT_TRUE(s.syncPoint);
            EXPECT_EQ(s.length, 307200);
        }
        sink->acceptLimit = 6; // read by the next run's thread, started after this write
    }
}

TEST_F(FrameSourceTest, ADurationSetWhileRunningWaitsForTheNextRun)
{
    ComPtr<RecordingSink> sink = RecordingSink::create();
    sink->holdAt = 1;
    sink->acceptLimit = 4;
    Hookup hookup(source->asFilter(), outPin(), sink);
    ASSERT_EQ(control()->SetFrameDuration(400000), S_OK);
    ASSERT_EQ(hookup.connect(), S_OK);

    ASSERT_EQ(source->Run(0), S_OK);
    // Waiting until the sink holds the streaming thread guarantees that the new duration arrives
    // in the middle of the run. Without the hold, all four samples might be delivered before it is
    // set.
    ASSERT_TRUE(sink->waitUntilHeld());
    ASSERT_EQ(control()->SetFrameDuration(1000), S_OK);
    sink->release();
    ASSERT_TRUE(sink->waitForSamples(4));
    ASSERT_EQ(source->Stop(), S_OK);
    for (const SampleRecord &s : sink->samples())
        EXPECT_EQ(s.stop - s.start, 400000) << "sample from " << s.start;

    // Four samples are already counted, so a limit of 6 lets two more through, at indexes 4 and 5.
    sink->acceptLimit = 6;
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(sink->waitForSamples(6));
    ASSERT_EQ(source->Stop(), S_OK);
    const std::vector<SampleRecord> samples = sink->samples();
    EXPECT_EQ(samples[4].start, 0);
    EXPECT_EQ(samples[4].stop, 1000);
    EXPECT_EQ(samples[5].start, 1000);
    EXPECT_EQ(samples[5].stop, 2000);
}

TEST_F(FrameSourceTest, WithoutACallbackEverySampleIsOneUniformGrey)
{
    ComPtr<RecordingSink> sink = RecordingSink::create();
    sink->acceptLimit = 8;
    Hookup hookup(source->asFilter(), outPin(), sink);
    ASSERT_EQ(hookup.connect(), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(sink->waitForSamples(8));
    ASSERT_EQ(source->Stop(), S_OK);

    // Each picture is a single grey, but the grey must vary over time. One sample that differs
    // from the first is enough, so the test does not depend on the size or direction of the steps.
    bool brightnessChanged = false;
    const std::vector<SampleRecord> samples = sink->samples();
    for (const SampleRecord &s : samples) {
        // The sample has to report its whole buffer as used, so the uniformity check covers the
        // full picture.
        EXPECT_EQ(s.length, s.size);
        EXPECT_TRUE(s.uniform) << "sample from " << s.start;
        brightnessChanged |= s.firstByte != samples[0].firstByte;
    }
    EXPECT_TRUE(brightnessChanged);
}

// What the callback was told and found, written on the streaming thread.
struct CallbackLog {
    // Atomic because the callback writes on the streaming thread while the test thread reads.
    std::atomic<int> calls{0};
    std::atomic<std::int32_t> width{0};
    std::atomic<std::int32_t> height{0};
    std::atomic<std::int32_t> stride{0};
    std::atomic<bool> everyBufferZeroed{true};
};
// Global because the callback is a plain function without a context argument. Its values survive
// from one test to the next.
CallbackLog gLog;

// Checks that the buffer arrives cleared, then paints a pattern that differs per call: the
// one buffer is reused, so a pin that did not clear it would hand the last pattern back.
std::int32_t paintRows(std::int32_t width, std::int32_t height, std::int32_t stride, std::uint8_t *buffer)
{
    const int call = gLog.calls.fetch_add(1);
    gLog.width = width;
    gLog.height = height;
    gLog.stride = stride;
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    if (!std::all_of(buffer, buffer + bytes, [](std::uint8_t b) { return b == 0; }))
        gLog.everyBufferZeroed = false;
    // The added 1 keeps row 0 of call 0 from being painted with 0, which would look like a cleared
    // row. Row 15 of call 2 gets 15 + 2 + 1 = 18.
    for (std::int32_t row = 0; row < height; ++row)
        std::memset(buffer + static_cast<std::size_t>(row) * stride, (row + call + 1) & 0xFF,
                    static_cast<std::size_t>(stride));
    return 12345; // ignored
}

TEST_F(FrameSourceTest, TheCallbackPaintsAClearedBufferOfWidthTimesFourStride)
{
    gLog.calls = 0;
    gLog.everyBufferZeroed = true;
    ComPtr<RecordingSink> sink = RecordingSink::create();
    sink->acceptLimit = 3;
    sink->keepBytes = 3;
    Hookup hookup(source->asFilter(), outPin(), sink);
    ASSERT_EQ(control()->SetFrameSize(64, 16), S_OK);
    ASSERT_EQ(control()->SetFrameCallback(&paintRows), S_OK);
    ASSERT_EQ(hookup.connect(), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(sink->waitForSamples(3));
    ASSERT_EQ(source->Stop(), S_OK);

    // At least, not exactly, 3: the source may paint a further picture before it learns that the
    // sink takes no more.
    EXPECT_GE(gLog.calls.load(), 3);
    EXPECT_EQ(gLog.width.load(), 64);
    EXPECT_EQ(gLog.height.load(), 16);
    // 64 pixels * 4 bytes, with no padding between rows.
    EXPECT_EQ(gLog.stride.load(), 256);
    EXPECT_TRUE(gLog.everyBufferZeroed.load());

    // The painted rows reach downstream as they were painted, row 0 first in memory.
    const std::vector<SampleRecord> samples = sink->samples();
    ASSERT_EQ(samples.size(), 3u);
    for (int call = 0; call < 3; ++call) {
        // Sample and call numbers match because the counter was reset before the run and each call
        // paints one sample.
        const std::vector<BYTE> &bytes = samples[static_cast<std::size_t>(call)].bytes;
        ASSERT_EQ(bytes.size(), 64u * 4 * 16);
        // Looks at the last byte of each row, offset row * 256 + 255, so a row painted short of
        // its stride would show. For row 15 that is 4095, the last byte of the 4096-byte picture.
        for (int row = 0; row < 16; ++row)
            EXPECT_EQ(bytes[static_cast<std::size_t>(row) * 256 + 255], (row + call + 1) & 0xFF)
                << "row " << row;
    }
    ASSERT_EQ(control()->SetFrameCallback(nullptr), S_OK);
}

TEST_F(FrameSourceTest, ASizeChangedAfterConnectingIsNotPaintedIntoTheSmallerBuffer)
{
    gLog.calls = 0;
    ComPtr<RecordingSink> sink = RecordingSink::create();
    Hookup hookup(source->asFilter(), outPin(), sink);
    ASSERT_EQ(hookup.connect(), S_OK); // 320 x 240
    // The change succeeds on a connected pin but does not resize the agreed buffer: that holds
    // 307200 bytes, and a 640 x 480 picture needs 1228800.
    ASSERT_EQ(control()->SetFrameSize(640, 480), S_OK);
    ASSERT_EQ(control()->SetFrameCallback(&paintRows), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(sink->waitForEndOfStream(1)) << "the failed fill ends the stream";
    ASSERT_EQ(source->Stop(), S_OK);
    // The size mismatch is found before the callback is called, so it never gets a buffer smaller
    // than the dimensions it is told.
    EXPECT_EQ(gLog.calls.load(), 0);
    EXPECT_EQ(sink->receivedCount(), 0u);
}

} // namespace
