// Tests of FindFreePin on the framework's filters and of FindCompressorByName over test
// categories and the real compressor categories.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filters/filter_base.h"
#include "filters/pin_base.h"
#include "leak_check.h"
#include "platform/graph/compressor_factory.h"
#include "platform/graph/device_enumerator.h"
#include "platform/media/compressor_filter.h"
#include "platform/media/encoder_catalogue.h"
#include "render/find_compressor_by_name.h"
#include "render/find_free_pin.h"
#include "test_filters.h"

namespace {

using filters_test::LeakCheckedTest;
using filters_test::TestSource;

// Builds small filters and device categories in memory, then checks which pin or filter the two
// search functions return, mostly by comparing pointers. PinRack owns RackPins whose proposed
// types a test chooses, TestSource supplies output pins, and Connections makes pins busy until the
// test ends. For the name search, useTestCategory installs a category whose bindable entries add
// each filter they make to a shared BoundFilters record, so a test can see how many entries were
// bound and in what order. Category overrides and the compressor factory are set outside the
// fixture, so its TearDown has to put them back before the next test.
class PinRack;

// An input pin that proposes the types it is given (possibly none), takes any type, and
// receives nothing; `refuseEnum` makes its media-type enumerator unobtainable.
class RackPin final : public filters::PinBase, public IMemInputPin {
public:
    RackPin(PinRack *filter, std::mutex *lock, const char16_t *name,
            std::vector<filters::MediaTypeValue> types);

    LAYER_PIN_UNKNOWN
    HRESULT queryObjectInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        // The cast picks the IMemInputPin base, whose pointer differs from that of the PinBase
        // part. Every other interface is left to PinBase.
        if (iid == IID_IMemInputPin)
            return handOut(static_cast<IMemInputPin *>(this), out);
        return PinBase::queryObjectInterface(iid, out);
    }

    HRESULT EnumMediaTypes(IEnumMediaTypes **types) override
    {
        // Read on each call, so a test can set the flag after the pin has joined its rack. The out
        // pointer is nulled so that a caller never sees a stale enumerator.
        if (refuseEnum) {
            *types = nullptr;
            return E_FAIL;
        }
        return PinBase::EnumMediaTypes(types);
    }
    HRESULT acceptsType(const AM_MEDIA_TYPE &) override { return S_OK; }
    HRESULT proposedType(int position, filters::MediaTypeValue *type) override
    {
        // Tested before the cast below, which would turn -1 into a huge position and report the
        // end of the list instead of a bad argument.
        if (position < 0)
            return E_INVALIDARG;
        // A pin built with no types answers this at position 0: its enumerator can be had but
        // yields nothing, unlike `refuseEnum`, where there is no enumerator at all.
        if (static_cast<std::size_t>(position) >= types_.size())
            return VFW_S_NO_MORE_ITEMS;
        return type->copyFrom(types_[static_cast<std::size_t>(position)].get());
    }

    HRESULT GetAllocator(IMemAllocator **allocator) override
    {
        *allocator = nullptr;
        // The pin offers no allocator, so the output pin has to bring one; NotifyAllocator then
        // accepts whatever was chosen.
        return VFW_E_NO_ALLOCATOR;
    }
    HRESULT NotifyAllocator(IMemAllocator *, BOOL) override { return S_OK; }
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) override { return E_NOTIMPL; }
    HRESULT Receive(IMediaSample *) override { return S_OK; }
    HRESULT ReceiveMultiple(IMediaSample **, LONG count, LONG *processed) override
    {
        *processed = count;
        return S_OK;
    }
    HRESULT ReceiveCanBlock() override { return S_FALSE; }

    bool refuseEnum = false;

private:
    std::vector<filters::MediaTypeValue> types_;
};

// A filter of input pins only, in the order added: a multiplexer's shape.
class PinRack final : public filters::FilterBase {
public:
    PinRack() : FilterBase("pin rack", GUID_NULL) {}

    RackPin *addPin(std::vector<filters::MediaTypeValue> types = {})
    {
        const char16_t *names[] = {u"In0", u"In1", u"In2", u"In3"};
        // The name index is the pin's position modulo 4, so a fifth pin is called In0 again rather
        // than reading past the array. Pins share the filter's state lock.
        pins_.push_back(
            std::make_unique<RackPin>(this, &stateLock(), names[pins_.size() % 4], std::move(types)));
        // The pin list has changed, and in DirectShow a new pin version is what tells existing pin
        // enumerators that they are out of date.
        incrementPinVersion();
        // The rack keeps ownership. The pointer stays valid as more pins are added, because the
        // vector moves the unique_ptrs and not the pins.
        return pins_.back().get();
    }
    IBaseFilter *asFilter() { return static_cast<IBaseFilter *>(this); }

    int pinCount() override { return static_cast<int>(pins_.size()); }
    filters::PinBase *pinAt(int index) override
    {
        // Any index outside 0 to pinCount() - 1 gives null, and the sign is tested before the
        // cast.
        return index >= 0 && index < pinCount() ? pins_[static_cast<std::size_t>(index)].get() : nullptr;
    }

private:
    // Private, so a rack cannot stand on the stack or be deleted directly; it goes when its last
    // reference is released, which is why the tests hold it in a ComPtr.
    ~PinRack() override = default;
    std::vector<std::unique_ptr<RackPin>> pins_;
};

// Defined after PinRack because turning a PinRack pointer into one to its base class needs the
// complete type.
RackPin::RackPin(PinRack *filter, std::mutex *lock, const char16_t *name,
                 std::vector<filters::MediaTypeValue> types)
    : PinBase("rack pin", filter, lock, name, PINDIR_INPUT), types_(std::move(types))
{}

std::vector<filters::MediaTypeValue> audioOnly()
{
    std::vector<filters::MediaTypeValue> types;
    types.push_back(filters_test::audioType(44100));
    return types;
}

// Connections between the test's filters, undone at the end so no reference cycle outlives it.
class Connections {
public:
    Connections() = default;
    // A copy would disconnect the same pins a second time.
    Connections(const Connections &) = delete;
    Connections &operator=(const Connections &) = delete;
    ~Connections()
    {
        // Both ends are told, since Disconnect on a DirectShow pin clears only that pin's side of
        // the connection.
        for (auto &[output, input] : made_) {
            output->Disconnect();
            input->Disconnect();
        }
    }
    HRESULT connect(IPin *output, IPin *input)
    {
        // No media type is given, so the two pins settle on one between them.
        const HRESULT hr = output->Connect(input, nullptr);
        if (SUCCEEDED(hr))
            made_.emplace_back(output, input);
        return hr;
    }

private:
    // Raw pointers that hold no reference. A Connections object must be declared after the ComPtrs
    // of its filters, so that it is destroyed first, while the pins still exist.
    std::vector<std::pair<IPin *, IPin *>> made_;
};

using FindFreePinTest = LeakCheckedTest;

TEST_F(FindFreePinTest, DirectionAndMajorTypeOfASourcePin)
{
    ComPtr<TestSource> source(new TestSource());
    EXPECT_EQ(FindFreePin(PINDIR_OUTPUT, source->asFilter(), MEDIATYPE_Video).get(),
              static_cast<IPin *>(source->pin()));
    // The pin proposes a video type, so it is no match of last resort for another major type.
    EXPECT_EQ(FindFreePin(PINDIR_OUTPUT, source->asFilter(), MEDIATYPE_Audio), nullptr);
    EXPECT_EQ(FindFreePin(PINDIR_INPUT, source->asFilter(), MEDIATYPE_Video), nullptr);
    EXPECT_EQ(FindFreePin(PINDIR_OUTPUT, nullptr, MEDIATYPE_Video), nullptr);
}

TEST_F(FindFreePinTest, AConnectedPinIsNotFreeAndTheNextFreeOneIsFound)
{
    ComPtr<TestSource> source(new TestSource());
    ComPtr<filters_test::ReceivingPin> receiver = platform::makeComObject<filters_test::ReceivingPin>();
    Connections connections;
    ASSERT_EQ(connections.connect(source->pin(), receiver.get()), S_OK);
    // The source's only pin matches in direction and type, so being connected is the sole reason
    // for finding nothing.
    EXPECT_EQ(FindFreePin(PINDIR_OUTPUT, source->asFilter(), MEDIATYPE_Video), nullptr);

    IPin *second = source->addSecondPin();
    EXPECT_EQ(FindFreePin(PINDIR_OUTPUT, source->asFilter(), MEDIATYPE_Video).get(), second);
}

TEST_F(FindFreePinTest, InputsThatProposeNoTypesAreTakenInTurn)
{
    ComPtr<PinRack> mux(new PinRack());
    RackPin *first = mux->addPin();
    RackPin *second = mux->addPin();
    ComPtr<TestSource> source(new TestSource());

    // Neither input proposes a type, so either would do for video; the first in pin order is
    // expected.
    const ComPtr<IPin> forVideo = FindFreePin(PINDIR_INPUT, mux->asFilter(), MEDIATYPE_Video);
    ASSERT_EQ(forVideo.get(), static_cast<IPin *>(first));
    Connections connections;
    ASSERT_EQ(connections.connect(source->pin(), forVideo.get()), S_OK);

    // With the first input connected the second is next, and it serves audio just as the first
    // served video.
    EXPECT_EQ(FindFreePin(PINDIR_INPUT, mux->asFilter(), MEDIATYPE_Audio).get(), static_cast<IPin *>(second));
    EXPECT_EQ(FindFreePin(PINDIR_OUTPUT, mux->asFilter(), MEDIATYPE_Audio), nullptr);
}

TEST_F(FindFreePinTest, TypesCountOverTheWholeSearch)
{
    // An audio-only input before an input with no types: once the first has proposed a type,
    // the second is no longer taken for anything.
    ComPtr<PinRack> mux(new PinRack());
    RackPin *audio = mux->addPin(audioOnly());
    RackPin *untyped = mux->addPin();
    EXPECT_EQ(FindFreePin(PINDIR_INPUT, mux->asFilter(), MEDIATYPE_Video), nullptr);
    EXPECT_EQ(FindFreePin(PINDIR_INPUT, mux->asFilter(), MEDIATYPE_Audio).get(), static_cast<IPin *>(audio));

    // A connected pin is passed over before its types are looked at, so they are not counted.
    ComPtr<filters_test::TestSource> source(new TestSource());
    Connections connections;
    // This works although the source proposes video and the pin audio, because
    // RackPin::acceptsType takes any type.
    ASSERT_EQ(connections.connect(source->pin(), audio), S_OK);
    EXPECT_EQ(FindFreePin(PINDIR_INPUT, mux->asFilter(), MEDIATYPE_Video).get(),
              static_cast<IPin *>(untyped));
}

TEST_F(FindFreePinTest, APinWithoutMediaTypeEnumeratorIsPassedOver)
{
    ComPtr<PinRack> mux(new PinRack());
    // Without the refusal this pin would be the answer, being first and without types. The failure
    // must rule out this one pin and not end the search.
    mux->addPin()->refuseEnum = true;
    RackPin *usable = mux->addPin();
    EXPECT_EQ(FindFreePin(PINDIR_INPUT, mux->asFilter(), MEDIATYPE_Stream).get(),
              static_cast<IPin *>(usable));
}

constexpr CLSID kTestCategory = {
    0x7D2C1E41, 0x5A6B, 0x4C7D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x66}};

// A category whose entries bind to fresh test sources, each kept in `bound` in binding order.
struct BoundFilters {
    // Each entry holds a reference, so filters the search has released stay alive and their
    // addresses can still be compared.
    std::vector<ComPtr<IBaseFilter>> bound;
};

struct EntrySpec {
    std::string friendlyName; // "" leaves the entry without a FriendlyName property
    // When false the entry is still listed, but binding it fails with E_FAIL and adds nothing to
    // the record.
    bool bindable = true;
};

void useTestCategory(const std::vector<EntrySpec> &specs, std::shared_ptr<BoundFilters> record)
{
    // The specs are copied and the record is shared, so the lambda can run long after this
    // function has returned.
    platform::overrideDeviceCategory(kTestCategory, [specs, record] {
        std::vector<platform::DeviceEntry> entries;
        for (const EntrySpec &spec : specs) {
            platform::DeviceEntry entry;
            if (!spec.friendlyName.empty())
                entry.properties.push_back({"FriendlyName", spec.friendlyName});
            if (spec.bindable) {
                // Every bind makes a new source, so the record counts binds and not entries. The
                // local reference ends with the call, leaving one for the record and one for the
                // caller.
                entry.bindObject = [record](REFIID iid, void **out) {
                    ComPtr<TestSource> source(new TestSource());
                    record->bound.emplace_back(source->asFilter());
                    return source->QueryInterface(iid, out);
                };
            } else {
                entry.bindObject = [](REFIID, void **) { return E_FAIL; };
            }
            entries.push_back(std::move(entry));
        }
        return entries;
    });
}

class FindCompressorByNameTest : public LeakCheckedTest {
protected:
    void TearDown() override
    {
        // This drops only the fixture's share. The override's lambdas hold the record too, so the
        // overrides are cleared next, and the base class's TearDown comes last, once the recorded
        // filters can be gone.
        record.reset();
        platform::clearDeviceCategoryOverrides();
        // Tests here install a null factory or their own, while
        // ByDefaultTheLayersCompressorFiltersAreBound needs the standard one.
        platform::setCompressorFilterFactory(&platform::makeCompressorFilter);
        LeakCheckedTest::TearDown();
    }
    std::shared_ptr<BoundFilters> record = std::make_shared<BoundFilters>();
};

struct NameCase {
    const char *wanted;
    std::size_t resultIndex; // position of the result among the bound filters
    std::size_t binds;       // entries bound before the search stopped
};

TEST_F(FindCompressorByNameTest, FoundOrElseTheLastOfTheCategory)
{
    useTestCategory({{"Alpha"}, {"Beta"}, {"Gamma"}}, record);
    // "Beta" stops the search after two binds with the filter at index 1; "Zeta" matches nothing,
    // so all three are bound and index 2 is returned.
    const NameCase kCases[] = {
        {"Alpha", 0, 1},  {"Beta", 1, 2}, {"Gamma", 2, 3}, {"Zeta", 2, 3}, // unknown: the last one
        {"beta", 2, 3},                                                    // case-sensitive
        {"Alph", 2, 3},                                                    // whole names only
        {"Alpha ", 2, 3}, {"", 2, 3},
    };
    for (const NameCase &c : kCases) {
        SCOPED_TRACE(c.wanted);
        // Indexes and counts are per case, so the filters of the previous case must go first.
        record->bound.clear();
        const ComPtr<IBaseFilter> found = FindCompressorByName(kTestCategory, c.wanted);
        // An ASSERT, because the lines below index the record by the expected result.
        ASSERT_EQ(record->bound.size(), c.binds);
        EXPECT_EQ(found.get(), record->bound[c.resultIndex].get());
        // The filters passed over were released: only the test's record still holds them.
        for (std::size_t i = 0; i < record->bound.size(); ++i) {
            if (i == c.resultIndex)
                continue;
            IBaseFilter *filter = record->bound[i].get();
            // Release returns the count that is left, so the AddRef and Release pair reads it
            // without changing it. The result itself is skipped, as `found` holds a further
            // reference to it.
            filter->AddRef();
            EXPECT_EQ(filter->Release(), 1u) << "filter " << i;
        }
    }
}

TEST_F(FindCompressorByNameTest, EntriesWithoutUsableNamesStillBindAsCandidates)
{
    const std::string tooLong(80, 'x'); // does not fit the lists' 80 bytes with its terminator
    useTestCategory({{"Alpha"}, {""}, {tooLong}}, record);
    ComPtr<IBaseFilter> found = FindCompressorByName(kTestCategory, tooLong);
    ASSERT_EQ(record->bound.size(), 3u);
    EXPECT_EQ(found.get(), record->bound[2].get());
    record->bound.clear();
    found = FindCompressorByName(kTestCategory, "");
    // Three binds show that an empty name does not match the nameless second entry, which would
    // have ended the search after two.
    ASSERT_EQ(record->bound.size(), 3u);
    EXPECT_EQ(found.get(), record->bound[2].get());
    found = nullptr;

    // A last entry that cannot be bound leaves no candidate, even after good ones.
    useTestCategory({{"Alpha"}, {"Beta", false}}, record);
    record->bound.clear();
    EXPECT_EQ(FindCompressorByName(kTestCategory, "Zeta"), nullptr);
    // Only Alpha was recorded: Beta's bind fails before any source is made.
    EXPECT_EQ(record->bound.size(), 1u);
    // Asking for the unbindable entry by its own name does not fall back to Alpha either.
    EXPECT_EQ(FindCompressorByName(kTestCategory, "Beta"), nullptr);
    EXPECT_NE(FindCompressorByName(kTestCategory, "Alpha"), nullptr);
}

TEST_F(FindCompressorByNameTest, EmptyOrUnknownCategoryGivesNone)
{
    useTestCategory({}, record);
    EXPECT_EQ(FindCompressorByName(kTestCategory, "Alpha"), nullptr);
    const CLSID unknown = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 9}};
    EXPECT_EQ(FindCompressorByName(unknown, "Alpha"), nullptr);
    EXPECT_TRUE(record->bound.empty());
}

// Global because the factory is a free function with no object to keep it in; it is cleared before
// each search whose calls are checked.
std::vector<std::string> gMadeFor; // encoder names the factory below was asked for, in order

HRESULT makeSourceAsCompressor(const platform::EncoderEntry &encoder, REFIID iid, void **out)
{
    gMadeFor.push_back(encoder.encoderName);
    ComPtr<TestSource> source(new TestSource());
    return source->QueryInterface(iid, out);
}

TEST_F(FindCompressorByNameTest, RealCategoryBindsEachEntryThroughTheFactoryUntilTheName)
{
    // The encoders depend on the FFmpeg at hand, so the expected names are read from the catalogue
    // and not written out.
    const std::vector<platform::EncoderEntry> &video =
        platform::availableEncoders(platform::EncoderKind::Video);
    ASSERT_GE(video.size(), 2u) << "this machine's FFmpeg has too few AVI video encoders";
    // No factory installed: nothing can be bound, so nothing is found.
    platform::setCompressorFilterFactory(nullptr);
    EXPECT_EQ(FindCompressorByName(CLSID_VideoCompressorCategory, video[0].friendlyName), nullptr);

    platform::setCompressorFilterFactory(&makeSourceAsCompressor);
    gMadeFor.clear();
    // The second name is asked for so that the list shows both that the first entry was bound on
    // the way and that the search went no further.
    EXPECT_NE(FindCompressorByName(CLSID_VideoCompressorCategory, video[1].friendlyName), nullptr);
    EXPECT_EQ(gMadeFor, (std::vector<std::string>{video[0].encoderName, video[1].encoderName}));

    gMadeFor.clear();
    EXPECT_NE(FindCompressorByName(CLSID_VideoCompressorCategory, "no such compressor"), nullptr);
    // An unknown name runs through the whole category, so the factory is asked once per encoder
    // and the last one made is the result.
    ASSERT_EQ(gMadeFor.size(), video.size());
    EXPECT_EQ(gMadeFor.back(), video.back().encoderName);
}

// As the editor and the converter start: the layer's own compressor filters are bound.
TEST_F(FindCompressorByNameTest, ByDefaultTheLayersCompressorFiltersAreBound)
{
    ComPtr<IBaseFilter> video = FindCompressorByName(CLSID_VideoCompressorCategory, "MPEG-4 Part 2");
    ASSERT_NE(video, nullptr);
    CLSID clsid{};
    // The class id tells the layer's own filter from a TestSource made by a test's factory, which
    // a non-null result alone would not.
    EXPECT_EQ(video->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, platform::CLSID_LayerVideoCompressor);
    ComPtr<IBaseFilter> audio = FindCompressorByName(CLSID_AudioCompressorCategory, "MPEG Layer-3");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, platform::CLSID_LayerAudioCompressor);
}

} // namespace
