// Tests of FindFreePin on the test kit's filters and of FindCompressorByName over test
// categories and the real compressor categories.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/graph/compressor_factory.h"
#include "platform/graph/device_enumerator.h"
#include "platform/media/compressor_filter.h"
#include "render/find_compressor_by_name.h"
#include "render/find_free_pin.h"
#include "test_kit.h"

namespace {

using test_kit::LeakCheckedTest;
using test_kit::StreamingSource;

constexpr CLSID kPinRackClsid = {
    0x7D2C1E40, 0x5A6B, 0x4C7D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x66}};

// A source of one or two video pins ("Out", "Out2") of the kit.
ComPtr<StreamingSource> videoSource(int pins = 1)
{
    static const auto type = test_kit::rgb32Type(8, 4);
    std::vector<test_kit::StreamSpec> specs{{u"Out", &type->get(), 64, {}}};
    if (pins > 1)
        specs.push_back({u"Out2", &type->get(), 64, {}});
    return StreamingSource::create(specs);
}

// An input pin that proposes the types it is given (possibly none), takes any type, and
// receives nothing; `refuseEnum` makes its media-type enumerator unobtainable.
class RackPin final : public platform::LayerInputPin {
public:
    RackPin(platform::LayerFilter *filter, const char16_t *name, std::vector<const AM_MEDIA_TYPE *> types)
        : LayerInputPin(filter, name)
    {
        for (const AM_MEDIA_TYPE *type : types)
            types_.push_back(test_kit::copyOf(*type));
    }

    HRESULT EnumMediaTypes(IEnumMediaTypes **types) override
    {
        if (refuseEnum) {
            *types = nullptr;
            return E_FAIL;
        }
        return LayerInputPin::EnumMediaTypes(types);
    }
    HRESULT checkMediaType(const AM_MEDIA_TYPE &) override { return S_OK; }
    HRESULT proposedType(int position, AM_MEDIA_TYPE *type) override
    {
        if (position < 0 || static_cast<std::size_t>(position) >= types_.size())
            return VFW_S_NO_MORE_ITEMS;
        return CopyMediaType(type, &types_[static_cast<std::size_t>(position)]->get());
    }
    HRESULT receiveSample(IMediaSample *) override { return S_OK; }

    bool refuseEnum = false;

private:
    ~RackPin() override = default;
    std::vector<std::unique_ptr<platform::OwnedMediaType>> types_;
};

// A filter of input pins only, in order, each proposing its list of types: a multiplexer's shape.
class PinRack final : public platform::LayerFilter {
public:
    static ComPtr<PinRack> create(const std::vector<std::vector<const AM_MEDIA_TYPE *>> &pinTypes)
    {
        ComPtr<PinRack> rack;
        rack.attach(new PinRack(pinTypes));
        return rack;
    }
    RackPin *pin(int index) const { return static_cast<RackPin *>(pinAt(index)); }

private:
    explicit PinRack(const std::vector<std::vector<const AM_MEDIA_TYPE *>> &pinTypes)
        : LayerFilter(kPinRackClsid)
    {
        const char16_t *names[] = {u"In0", u"In1", u"In2", u"In3"};
        for (std::size_t i = 0; i < pinTypes.size(); ++i)
            addPin(new RackPin(this, names[i % 4], pinTypes[i]));
    }
    ~PinRack() override = default;
};

const platform::OwnedMediaType &audioType()
{
    static const auto type = test_kit::pcmType(44100);
    return *type;
}

// Connections between the test's filters, undone at the end so no reference cycle outlives it.
class Connections {
public:
    Connections() = default;
    Connections(const Connections &) = delete;
    Connections &operator=(const Connections &) = delete;
    ~Connections()
    {
        for (auto &[output, input] : made_) {
            output->Disconnect();
            input->Disconnect();
        }
    }
    HRESULT connect(IPin *output, IPin *input)
    {
        const HRESULT hr = output->Connect(input, nullptr);
        if (SUCCEEDED(hr))
            made_.emplace_back(output, input);
        return hr;
    }

private:
    std::vector<std::pair<IPin *, IPin *>> made_;
};

using FindFreePinTest = LeakCheckedTest;

TEST_F(FindFreePinTest, DirectionAndMajorTypeOfASourcePin)
{
    ComPtr<StreamingSource> source = videoSource();
    EXPECT_EQ(FindFreePin(PINDIR_OUTPUT, source->asFilter(), MEDIATYPE_Video).get(),
              static_cast<IPin *>(source->pin()));
    // The pin proposes a video type, so it is no match of last resort for another major type.
    EXPECT_EQ(FindFreePin(PINDIR_OUTPUT, source->asFilter(), MEDIATYPE_Audio), nullptr);
    EXPECT_EQ(FindFreePin(PINDIR_INPUT, source->asFilter(), MEDIATYPE_Video), nullptr);
    EXPECT_EQ(FindFreePin(PINDIR_OUTPUT, nullptr, MEDIATYPE_Video), nullptr);
}

TEST_F(FindFreePinTest, AConnectedPinIsNotFreeAndTheNextFreeOneIsFound)
{
    ComPtr<StreamingSource> source = videoSource();
    ComPtr<StreamingSource> twoPins = videoSource(2);
    ComPtr<test_kit::RecordingSink> receiver = test_kit::RecordingSink::create();
    ComPtr<test_kit::RecordingSink> secondReceiver = test_kit::RecordingSink::create();
    Connections connections;
    ASSERT_EQ(connections.connect(source->pin(), receiver->pin), S_OK);
    EXPECT_EQ(FindFreePin(PINDIR_OUTPUT, source->asFilter(), MEDIATYPE_Video), nullptr);

    ASSERT_EQ(connections.connect(twoPins->pin(0), secondReceiver->pin), S_OK);
    EXPECT_EQ(FindFreePin(PINDIR_OUTPUT, twoPins->asFilter(), MEDIATYPE_Video).get(),
              static_cast<IPin *>(twoPins->pin(1)));
}

TEST_F(FindFreePinTest, InputsThatProposeNoTypesAreTakenInTurn)
{
    ComPtr<PinRack> mux = PinRack::create({{}, {}});
    RackPin *first = mux->pin(0);
    RackPin *second = mux->pin(1);
    ComPtr<StreamingSource> source = videoSource();

    const ComPtr<IPin> forVideo = FindFreePin(PINDIR_INPUT, mux->asFilter(), MEDIATYPE_Video);
    ASSERT_EQ(forVideo.get(), static_cast<IPin *>(first));
    Connections connections;
    ASSERT_EQ(connections.connect(source->pin(), forVideo.get()), S_OK);

    EXPECT_EQ(FindFreePin(PINDIR_INPUT, mux->asFilter(), MEDIATYPE_Audio).get(), static_cast<IPin *>(second));
    EXPECT_EQ(FindFreePin(PINDIR_OUTPUT, mux->asFilter(), MEDIATYPE_Audio), nullptr);
}

TEST_F(FindFreePinTest, TypesCountOverTheWholeSearch)
{
    // An audio-only input before an input with no types: once the first has proposed a type,
    // the second is no longer taken for anything.
    ComPtr<PinRack> mux = PinRack::create({{&audioType().get()}, {}});
    RackPin *audio = mux->pin(0);
    RackPin *untyped = mux->pin(1);
    EXPECT_EQ(FindFreePin(PINDIR_INPUT, mux->asFilter(), MEDIATYPE_Video), nullptr);
    EXPECT_EQ(FindFreePin(PINDIR_INPUT, mux->asFilter(), MEDIATYPE_Audio).get(), static_cast<IPin *>(audio));

    // A connected pin is passed over before its types are looked at, so they are not counted.
    ComPtr<StreamingSource> source = videoSource();
    Connections connections;
    ASSERT_EQ(connections.connect(source->pin(), audio), S_OK);
    EXPECT_EQ(FindFreePin(PINDIR_INPUT, mux->asFilter(), MEDIATYPE_Video).get(),
              static_cast<IPin *>(untyped));
}

TEST_F(FindFreePinTest, APinWithoutMediaTypeEnumeratorIsPassedOver)
{
    ComPtr<PinRack> mux = PinRack::create({{}, {}});
    mux->pin(0)->refuseEnum = true;
    RackPin *usable = mux->pin(1);
    EXPECT_EQ(FindFreePin(PINDIR_INPUT, mux->asFilter(), MEDIATYPE_Stream).get(),
              static_cast<IPin *>(usable));
}

constexpr CLSID kTestCategory = {
    0x7D2C1E41, 0x5A6B, 0x4C7D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x66}};

// A category whose entries bind to fresh test sources, each kept in `bound` in binding order.
struct BoundFilters {
    std::vector<ComPtr<IBaseFilter>> bound;
};

struct EntrySpec {
    std::string friendlyName; // "" leaves the entry without a FriendlyName property
    bool bindable = true;
};

void useTestCategory(const std::vector<EntrySpec> &specs, std::shared_ptr<BoundFilters> record)
{
    platform::overrideDeviceCategory(kTestCategory, [specs, record] {
        std::vector<platform::DeviceEntry> entries;
        for (const EntrySpec &spec : specs) {
            platform::DeviceEntry entry;
            if (!spec.friendlyName.empty())
                entry.properties.push_back({"FriendlyName", spec.friendlyName});
            if (spec.bindable) {
                entry.bindObject = [record](REFIID iid, void **out) {
                    ComPtr<StreamingSource> source = videoSource();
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
        record.reset();
        platform::clearDeviceCategoryOverrides();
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
    const NameCase kCases[] = {
        {"Alpha", 0, 1},  {"Beta", 1, 2}, {"Gamma", 2, 3}, {"Zeta", 2, 3}, // unknown: the last one
        {"beta", 2, 3},                                                    // case-sensitive
        {"Alph", 2, 3},                                                    // whole names only
        {"Alpha ", 2, 3}, {"", 2, 3},
    };
    for (const NameCase &c : kCases) {
        SCOPED_TRACE(c.wanted);
        record->bound.clear();
        const ComPtr<IBaseFilter> found = FindCompressorByName(kTestCategory, c.wanted);
        ASSERT_EQ(record->bound.size(), c.binds);
        EXPECT_EQ(found.get(), record->bound[c.resultIndex].get());
        // The filters passed over were released: only the test's record still holds them.
        for (std::size_t i = 0; i < record->bound.size(); ++i) {
            if (i == c.resultIndex)
                continue;
            IBaseFilter *filter = record->bound[i].get();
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
    ASSERT_EQ(record->bound.size(), 3u);
    EXPECT_EQ(found.get(), record->bound[2].get());
    found = nullptr;

    // A last entry that cannot be bound leaves no candidate, even after good ones.
    useTestCategory({{"Alpha"}, {"Beta", false}}, record);
    record->bound.clear();
    EXPECT_EQ(FindCompressorByName(kTestCategory, "Zeta"), nullptr);
    EXPECT_EQ(record->bound.size(), 1u);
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

std::vector<std::string> gMadeFor; // encoder names the factory below was asked for, in order

HRESULT makeSourceAsCompressor(const platform::EncoderEntry &encoder, REFIID iid, void **out)
{
    gMadeFor.push_back(encoder.encoderName);
    ComPtr<StreamingSource> source = videoSource();
    return source->QueryInterface(iid, out);
}

TEST_F(FindCompressorByNameTest, RealCategoryBindsEachEntryThroughTheFactoryUntilTheName)
{
    const std::vector<platform::EncoderEntry> &video =
        platform::availableEncoders(platform::EncoderKind::Video);
    ASSERT_GE(video.size(), 2u) << "this machine's FFmpeg has too few AVI video encoders";
    // No factory installed: nothing can be bound, so nothing is found.
    platform::setCompressorFilterFactory(nullptr);
    EXPECT_EQ(FindCompressorByName(CLSID_VideoCompressorCategory, video[0].friendlyName), nullptr);

    platform::setCompressorFilterFactory(&makeSourceAsCompressor);
    gMadeFor.clear();
    EXPECT_NE(FindCompressorByName(CLSID_VideoCompressorCategory, video[1].friendlyName), nullptr);
    EXPECT_EQ(gMadeFor, (std::vector<std::string>{video[0].encoderName, video[1].encoderName}));

    gMadeFor.clear();
    EXPECT_NE(FindCompressorByName(CLSID_VideoCompressorCategory, "no such compressor"), nullptr);
    ASSERT_EQ(gMadeFor.size(), video.size());
    EXPECT_EQ(gMadeFor.back(), video.back().encoderName);
}

// As the editor and the converter start: the layer's own compressor filters are bound.
TEST_F(FindCompressorByNameTest, ByDefaultTheLayersCompressorFiltersAreBound)
{
    ComPtr<IBaseFilter> video = FindCompressorByName(CLSID_VideoCompressorCategory, "MPEG-4 Part 2");
    ASSERT_NE(video, nullptr);
    CLSID clsid{};
    EXPECT_EQ(video->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, platform::CLSID_LayerVideoCompressor);
    ComPtr<IBaseFilter> audio = FindCompressorByName(CLSID_AudioCompressorCategory, "MPEG Layer-3");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, platform::CLSID_LayerAudioCompressor);
}

} // namespace
