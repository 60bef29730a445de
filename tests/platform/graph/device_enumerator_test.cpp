// Tests of the system device enumerator: categories, moniker enumerators, property bags,
// binding through the compressor factory hook, and the BSTR and VARIANT helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/ref_counted.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/graph/compressor_factory.h"
#include "platform/graph/device_enumerator.h"
#include "platform/graph/property_bag_text.h"
#include "platform/media/compressor_filter.h"

namespace {

// Walks the path from CoCreateInstance through a category's enumerator and its monikers to the
// objects a moniker binds to: a property bag or a filter made by the installed compressor factory.
// Custom categories are registered under one test GUID, which leaves the built-in ones as they
// are. Category overrides and the factory are state outside the fixture, so its TearDown puts both
// back after each test. The last test checks the BSTR and VARIANT helpers and needs no fixture.
constexpr CLSID kTestCategory = {
    0x7D2C1E40, 0x5A6B, 0x4C7D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};

// Uses EXPECT because gtest's ASSERT macros contain a plain return and do not compile in a
// function with a result. The returned ComPtr carries the reference to the caller.
ComPtr<ICreateDevEnum> makeDeviceEnum()
{
    ComPtr<ICreateDevEnum> deviceEnum;
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               reinterpret_cast<void **>(deviceEnum.put())),
              S_OK);
    return deviceEnum;
}

// The friendly name of one moniker, or "<no bag>" / "<no name>".
std::string friendlyNameOf(IMoniker &moniker)
{
    ComPtr<IPropertyBag> bag;
    if (moniker.BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(bag.put())) !=
        S_OK)
        return "<no bag>";
    VARIANT value;
    // VT_EMPTY asks for no particular type, so Read answers with the property's own one.
    VariantInit(&value);
    if (bag->Read(u"FriendlyName", &value, nullptr) != S_OK || value.vt != VT_BSTR)
        return "<no name>";
    // Copy the text out first: VariantClear frees the BSTR that value owns.
    std::string name = platform::utf8FromBstr(value.bstrVal);
    EXPECT_EQ(VariantClear(&value), S_OK);
    return name;
}

// Every friendly name of a category through Next(1), in order.
std::vector<std::string> namesOf(REFCLSID category)
{
    ComPtr<IEnumMoniker> entries;
    // S_FALSE for an empty or unknown category also ends up here, so both read as an empty list.
    // The temporary enumerator factory dies after this statement, while entries lives on through
    // its own reference.
    if (makeDeviceEnum()->CreateClassEnumerator(category, entries.put(), 0) != S_OK)
        return {};
    std::vector<std::string> names;
    ComPtr<IMoniker> moniker;
    // A null counter is allowed only when one item is asked for. S_FALSE at the end stops the
    // loop.
    while (entries->Next(1, moniker.put(), nullptr) == S_OK)
        names.push_back(friendlyNameOf(*moniker));
    return names;
}

// The expected side of the category tests. It reads the catalogue directly, without going through
// any moniker, so the two lists come by different routes.
std::vector<std::string> catalogueNames(platform::EncoderKind kind)
{
    std::vector<std::string> names;
    for (const platform::EncoderEntry &entry : platform::allEncoders(kind))
        names.push_back(entry.friendlyName);
    return names;
}

// The inner braces make a property list of one name and value pair; the entry's second member
// stays empty.
platform::DeviceEntry namedEntry(std::string name) { return {{{"FriendlyName", std::move(name)}}, {}}; }

class DeviceEnumeratorTest : public testing::Test {
protected:
    // Runs even when a test body stopped at a failed ASSERT, for instance while the factory was
    // null, so the next test starts from the built-in categories and the real factory.
    void TearDown() override
    {
        platform::clearDeviceCategoryOverrides();
        platform::setCompressorFilterFactory(&platform::makeCompressorFilter);
    }

    // Puts entries with these names under kTestCategory. A second call replaces the earlier list.
    // The provider captures the names by value, since it is called after this function has
    // returned and its parameter is gone.
    void useTestCategory(std::vector<std::string> names)
    {
        platform::overrideDeviceCategory(kTestCategory, [names] {
            std::vector<platform::DeviceEntry> entries;
            for (const std::string &name : names)
                entries.push_back(namedEntry(name));
            return entries;
        });
    }
};

// Compares names and order for both kinds, so a moniker's position in the enumerator can stand for
// a catalogue position.
TEST_F(DeviceEnumeratorTest, CompressorCategoriesListTheCatalogueInItsOrder)
{
    for (const auto &[category, kind] :
         {std::pair{CLSID_VideoCompressorCategory, platform::EncoderKind::Video},
          std::pair{CLSID_AudioCompressorCategory, platform::EncoderKind::Audio}}) {
        const std::vector<std::string> expected = catalogueNames(kind);
        // Without this check an empty catalogue would match the empty list namesOf returns for a
        // missing category, and the comparison would prove nothing.
        ASSERT_FALSE(expected.empty()) << "this machine's FFmpeg has no AVI encoders of the kind";
        EXPECT_EQ(namesOf(category), expected);
    }
}

TEST_F(DeviceEnumeratorTest, EmptyOrUnknownCategoryAnswersFalseWithoutEnumerator)
{
    useTestCategory({});
    const CLSID unknown = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
    ComPtr<ICreateDevEnum> deviceEnum = makeDeviceEnum();
    // One category has a provider that returns no entries, the other has no provider at all. Both
    // must give the same answer.
    for (const CLSID &category : {kTestCategory, unknown}) {
        auto *entries = reinterpret_cast<IEnumMoniker *>(0x1); // must be cleared
        // S_FALSE is a success code, so a caller that tests only SUCCEEDED would go on with the
        // pointer; that is why it has to be null.
        EXPECT_EQ(deviceEnum->CreateClassEnumerator(category, &entries, 0), S_FALSE);
        EXPECT_EQ(entries, nullptr);
    }
    EXPECT_EQ(deviceEnum->CreateClassEnumerator(kTestCategory, nullptr, 0), E_POINTER);
}

// An override with an empty function hides the built-in category and does not fall back to it.
TEST_F(DeviceEnumeratorTest, OverrideWithNoProviderMakesABuiltInCategoryUnknown)
{
    platform::overrideDeviceCategory(CLSID_VideoCompressorCategory, {});
    ComPtr<IEnumMoniker> entries;
    EXPECT_EQ(makeDeviceEnum()->CreateClassEnumerator(CLSID_VideoCompressorCategory, entries.put(), 0),
              S_FALSE);
    // Cleared inside the test to show that the built-in provider was only covered and comes back.
    platform::clearDeviceCategoryOverrides();
    EXPECT_EQ(namesOf(CLSID_VideoCompressorCategory), catalogueNames(platform::EncoderKind::Video));
}

// The helpers the editor and the converter read names with: an entry without the name reads
// as none and leaves the text alone, an empty or unknown category has no entries.
TEST_F(DeviceEnumeratorTest, TextPropertyHelpersReadNamesAndLeaveMissingOnesAlone)
{
    // Two entries: the first has a friendly name with a two-byte UTF-8 character, the second has
    // only an unrelated property.
    platform::overrideDeviceCategory(kTestCategory, [] {
        return std::vector<platform::DeviceEntry>{namedEntry("Mic \xC3\xA9"), {{{"Other", "x"}}, {}}};
    });
    const ComPtr<IEnumMoniker> entries = platform::categoryEntries(kTestCategory);
    ASSERT_TRUE(entries);
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(entries->Next(1, moniker.put(), nullptr), S_OK);
    // A known starting value tells a text that was written from one that was left alone.
    std::string name = "kept";
    EXPECT_TRUE(platform::readFriendlyName(*moniker, name));
    EXPECT_EQ(name, "Mic \xC3\xA9");
    ASSERT_EQ(entries->Next(1, moniker.put(), nullptr), S_OK);
    name = "kept";
    EXPECT_FALSE(platform::readFriendlyName(*moniker, name));
    EXPECT_EQ(name, "kept");
    const ComPtr<IPropertyBag> bag = platform::entryProperties(*moniker);
    ASSERT_TRUE(bag);
    EXPECT_TRUE(platform::readTextProperty(*bag, u"Other", name));
    EXPECT_EQ(name, "x");

    useTestCategory({});
    // The helper turns the enumerator's S_FALSE into a null pointer, so callers need just one test
    // for both cases.
    EXPECT_FALSE(platform::categoryEntries(kTestCategory));
    const CLSID unknown = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_FALSE(platform::categoryEntries(unknown));
}

// Follows one non-ASCII name from UTF-8 into the BSTR and back, then goes through the bag's
// refusals.
TEST_F(DeviceEnumeratorTest, FriendlyNameIsAUtf16String)
{
    const std::string name = "Indeo\xC2\xAE video 5.10 Compression Filter"; // the registered sign
    useTestCategory({name});
    ComPtr<IEnumMoniker> entries;
    ASSERT_EQ(makeDeviceEnum()->CreateClassEnumerator(kTestCategory, entries.put(), 0), S_OK);
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(entries->Next(1, moniker.put(), nullptr), S_OK);
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(
        moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(bag.put())),
        S_OK);

    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(bag->Read(u"FriendlyName", &value, nullptr), S_OK);
    ASSERT_EQ(value.vt, VT_BSTR);
    const std::u16string expected = u"Indeo\u00AE video 5.10 Compression Filter";
    // The length counts UTF-16 units. The sign takes two bytes in UTF-8 but one unit here, so the
    // name has 37 bytes and 36 units.
    EXPECT_EQ(SysStringLen(value.bstrVal), expected.size());
    // Building the string from the bare pointer reads up to the terminator, so this also checks
    // that the text ends where the length says.
    EXPECT_EQ(std::u16string(value.bstrVal), expected);
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);

    // Asking for the string type by vt alone is the common form and works too.
    value.vt = VT_BSTR;
    ASSERT_EQ(bag->Read(u"FriendlyName", &value, nullptr), S_OK);
    EXPECT_EQ(platform::utf8FromBstr(value.bstrVal), name);
    // Must come before vt is overwritten below, or the string could no longer be freed.
    VariantClear(&value);

    // The incoming vt is a request: a text property is not converted to a number but refused.
    value.vt = VT_I4;
    EXPECT_EQ(bag->Read(u"FriendlyName", &value, nullptr), DISP_E_TYPEMISMATCH);
    VariantInit(&value);
    // A property the entry does not have gives an error, and the value stays empty.
    EXPECT_EQ(bag->Read(u"CLSID", &value, nullptr), E_INVALIDARG);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(bag->Read(nullptr, &value, nullptr), E_POINTER);
    // The bag is read-only.
    EXPECT_EQ(bag->Write(u"FriendlyName", &value), E_NOTIMPL);

    void *other = reinterpret_cast<void *>(0x1);
    // A moniker's storage is the property bag; another interface is refused and the poisoned slot
    // is cleared.
    EXPECT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IMoniker, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

// Follows the read position over four entries: 2 after the first batch, 3 after Skip(1), 4 after
// "d" is taken. The clone is made at 2.
TEST_F(DeviceEnumeratorTest, EnumeratorNextSkipResetAndClone)
{
    useTestCategory({"a", "b", "c", "d"});
    ComPtr<IEnumMoniker> entries;
    ASSERT_EQ(makeDeviceEnum()->CreateClassEnumerator(kTestCategory, entries.put(), 0), S_OK);

    IMoniker *batch[3] = {};
    ULONG fetched = 99;
    // The refused call must not move the position, as the next one still starts at "a".
    EXPECT_EQ(entries->Next(2, batch, nullptr), E_INVALIDARG); // more than one needs a counter
    ASSERT_EQ(entries->Next(2, batch, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(friendlyNameOf(*batch[0]), "a");
    EXPECT_EQ(friendlyNameOf(*batch[1]), "b");
    // Next hands over one reference for each moniker. A count of 0 after Release shows that
    // neither the enumerator nor the property bag read above still holds one.
    for (ULONG i = 0; i < fetched; ++i)
        EXPECT_EQ(batch[i]->Release(), 0u);

    ComPtr<IEnumMoniker> clone;
    ASSERT_EQ(entries->Clone(clone.put()), S_OK);
    EXPECT_EQ(entries->Skip(1), S_OK);
    // A short batch answers S_FALSE but still delivers, so fetched tells how many slots are valid
    // and must be released.
    ASSERT_EQ(entries->Next(3, batch, &fetched), S_FALSE); // only "d" is left
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(friendlyNameOf(*batch[0]), "d");
    batch[0]->Release();
    // At the end the counter is set to 0, and batch[0] must not be used again.
    EXPECT_EQ(entries->Next(1, batch, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(entries->Skip(1), S_FALSE);

    // The clone kept the position it was made at.
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(clone->Next(1, moniker.put(), nullptr), S_OK);
    EXPECT_EQ(friendlyNameOf(*moniker), "c");

    EXPECT_EQ(entries->Reset(), S_OK);
    ASSERT_EQ(entries->Next(1, moniker.put(), nullptr), S_OK);
    EXPECT_EQ(friendlyNameOf(*moniker), "a");
    EXPECT_EQ(entries->Skip(4), S_FALSE); // three were left
}

// The provider's list is a snapshot: an enumerator already handed out does not see later
// overrides.
TEST_F(DeviceEnumeratorTest, EntriesAreTakenWhenTheEnumeratorIsMade)
{
    useTestCategory({"old"});
    ComPtr<IEnumMoniker> entries;
    ASSERT_EQ(makeDeviceEnum()->CreateClassEnumerator(kTestCategory, entries.put(), 0), S_OK);
    // Replaces the list while the first enumerator is still in use. It must end after "old", and a
    // new enumerator sees both new names.
    useTestCategory({"new", "newer"});
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(entries->Next(1, moniker.put(), nullptr), S_OK);
    EXPECT_EQ(friendlyNameOf(*moniker), "old");
    EXPECT_EQ(entries->Next(1, moniker.put(), nullptr), S_FALSE);
    EXPECT_EQ(namesOf(kTestCategory), (std::vector<std::string>{"new", "newer"}));
}

// A stand-in compressor: it records which catalogue entry it was made for.
class FakeCompressor final : public platform::RefCounted<IUnknown> {
public:
    // The alive counter goes up here and down in the destructor, so a test can see how many fakes
    // exist at a given moment.
    explicit FakeCompressor(std::string encoder) : encoderName(std::move(encoder)) { ++alive; }
    // Answers IUnknown only. The binding test uses this to make the factory refuse a request for
    // IPropertyBag.
    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown)
            return handOut(identity(), out);
        return noInterface(out);
    }
    const std::string encoderName;
    static inline int alive = 0;

private:
    // Private, so code outside the class cannot delete a fake directly and has to go through
    // Release.
    ~FakeCompressor() override { --alive; }
};

// The local reference keeps the object alive during QueryInterface. On success the caller holds
// its own reference; on refusal the local one is the last and the object goes away on return.
HRESULT makeFakeCompressor(const platform::EncoderEntry &encoder, REFIID iid, void **out)
{
    ComPtr<FakeCompressor> compressor = platform::makeComObject<FakeCompressor>(encoder.encoderName);
    return compressor->QueryInterface(iid, out);
}

TEST_F(DeviceEnumeratorTest, CompressorMonikersBindThroughTheFactoryHook)
{
    const std::vector<platform::EncoderEntry> &audio =
        platform::availableEncoders(platform::EncoderKind::Audio);
    ASSERT_FALSE(audio.empty());
    ComPtr<IEnumMoniker> entries;
    ASSERT_EQ(makeDeviceEnum()->CreateClassEnumerator(CLSID_AudioCompressorCategory, entries.put(), 0), S_OK);
    ComPtr<IMoniker> last;
    // Steps to the last available encoder's moniker. The check of encoderName further down relies
    // on the monikers up to there standing in the same order as the available encoders.
    for (std::size_t i = 0; i < audio.size(); ++i)
        ASSERT_EQ(entries->Next(1, last.put(), nullptr), S_OK);

    // Without a factory nothing can be bound, and the slot is cleared.
    platform::setCompressorFilterFactory(nullptr);
    void *object = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(last->BindToObject(nullptr, nullptr, IID_IUnknown, &object), E_NOTIMPL);
    EXPECT_EQ(object, nullptr);
    // A null out pointer is reported as such, even with no factory installed.
    EXPECT_EQ(last->BindToObject(nullptr, nullptr, IID_IUnknown, nullptr), E_POINTER);

    platform::setCompressorFilterFactory(&makeFakeCompressor);
    ComPtr<IUnknown> first, second;
    ASSERT_EQ(last->BindToObject(nullptr, nullptr, IID_IUnknown, reinterpret_cast<void **>(first.put())),
              S_OK);
    ASSERT_EQ(last->BindToObject(nullptr, nullptr, IID_IUnknown, reinterpret_cast<void **>(second.put())),
              S_OK);
    EXPECT_NE(first.get(), second.get()) << "each bind makes a new filter";
    // The downcast is valid because makeFakeCompressor, installed above, made this object.
    EXPECT_EQ(static_cast<FakeCompressor *>(first.get())->encoderName, audio.back().encoderName);
    EXPECT_EQ(FakeCompressor::alive, 2);

    // The factory's refusal passes through with a cleared slot.
    EXPECT_EQ(last->BindToObject(nullptr, nullptr, IID_IPropertyBag, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // Both references have to go before the count. Reaching 0 also shows that the refused bind
    // left no object behind.
    first = nullptr;
    second = nullptr;
    EXPECT_EQ(FakeCompressor::alive, 0);
}

// Checks that lengths come from the prefix and that null is accepted where COM allows it.
TEST(BstrHelpersTest, LengthPrefixAndConversions)
{
    const BSTR text = SysAllocString(u"ab\u00E9c");
    ASSERT_NE(text, nullptr);
    // Four UTF-16 units, although the same text takes five bytes in UTF-8.
    EXPECT_EQ(SysStringLen(text), 4u);
    // The literal is split because "c" is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_EQ(platform::utf8FromBstr(text), "ab\xC3\xA9"
                                            "c");
    SysFreeString(text);

    const BSTR blank = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(blank, nullptr);
    // The contents start with a zero, so a length of 3 can only come from the prefix and not from
    // a search for the terminator.
    EXPECT_EQ(SysStringLen(blank), 3u);
    EXPECT_EQ(blank[0], 0);
    // Index 3 is the terminator behind the three requested units.
    EXPECT_EQ(blank[3], 0);
    SysFreeString(blank);

    const BSTR empty = platform::bstrFromUtf8("");
    // Empty text is a real allocation with length 0, distinct from a null BSTR, and has to be
    // freed.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(platform::utf8FromBstr(nullptr), "");
    SysFreeString(nullptr);
    // Unlike SysFreeString, which ignores null, VariantClear reports it.
    EXPECT_EQ(VariantClear(nullptr), E_POINTER);
}

} // namespace
