// Creation by class identifier: the error results, test overrides, the capture graph builder,
// per-thread initialisation and task memory.
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/ref_counted.h"
#include "platform/ffmpeg/ffmpeg_runtime.h"
#include "platform/graph/capture_graph_builder.h"
#include "platform/graph/memory_allocator.h"
#include "platform/graph/sample_interfaces.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Used as a class only through overrides; the class table has no entry for it, so creation fails
// once the overrides are cleared.
constexpr CLSID CLSID_TestThing = {0x7B2E0D10, 0x0001, 0x4000, {0x90, 0, 0, 0, 0, 0, 0, 0x10}};
// Stands for an interface that no object here offers. As class and interface identifiers are both
// GUIDs, it also serves as an unknown class identifier in the failure table.
constexpr IID IID_INotThere = {0x7B2E0D10, 0x0002, 0x4000, {0x90, 0, 0, 0, 0, 0, 0, 0x11}};

// Counts entries into createThing and is never reset, so tests compare it with a value read
// beforehand. It is atomic because several threads create objects at once in the concurrency test.
std::atomic<int> gCreations{0};

// Offers nothing but IUnknown, so asking for any other interface reaches the path where the object
// is made but cannot be handed out.
class Thing final : public platform::RefCounted<IUnknown> {
public:
    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        // Has to come first, since both exits below write through `out`.
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown)
            return handOut(identity(), out);
        return noInterface(out);
    }
};

HRESULT createThing(REFIID iid, void **out)
{
    // Raised before the interface is asked for, so a creation that ends in E_NOINTERFACE still
    // counts.
    ++gCreations;
    ComPtr<Thing> thing = platform::makeComObject<Thing>();
    // A successful query adds the caller's reference; `thing` then drops the one it was made with,
    // leaving a count of 1. If the query fails, that drop is the last one and destroys the object.
    return thing->QueryInterface(iid, out);
}

// A creator that breaks the rule of clearing its slot: CoCreateInstance must still leave null.
HRESULT createNothingCarelessly(REFIID, void **out)
{
    *out = reinterpret_cast<void *>(0x1234);
    return E_FAIL;
}

// Overrides outlive a test and are seen by all threads. Clearing them in TearDown, which runs even
// after a failed ASSERT, keeps one test's classes out of the next.
class ClassRegistryTest : public ::testing::Test {
protected:
    void TearDown() override { platform::clearClassOverrides(); }
};

// A value that no successful or failed creation may leave behind.
void *const kGarbage = reinterpret_cast<void *>(0xDEADBEEF);

TEST_F(ClassRegistryTest, FailuresReturnTheirCodesAndClearTheOutput)
{
    platform::overrideClass(CLSID_TestThing, &createThing);
    // Any live object serves as the would-be aggregating outer; it is never called.
    IUnknown *outerPtr = nullptr;
    {
        void *p = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), S_OK);
        outerPtr = static_cast<IUnknown *>(p);
    }

    // The context is a plain integer so that a row can pass a value outside the in-process flags.
    struct Case {
        const char *what;
        CLSID clsid;
        IUnknown *outer;
        std::uint32_t context;
        IID iid;
        HRESULT expected;
    };
    // The two rows with an outer object fix the order of the checks: an unregistered class is
    // reported as such even when aggregation is also asked for, and CLASS_E_NOAGGREGATION appears
    // only for a class that is found.
    const Case cases[] = {
        {"unknown class", IID_INotThere, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"null class", GUID_NULL, nullptr, CLSCTX_INPROC, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"aggregation", CLSID_TestThing, outerPtr, CLSCTX_INPROC_SERVER, IID_IUnknown, CLASS_E_NOAGGREGATION},
        {"unknown class with outer", IID_INotThere, outerPtr, CLSCTX_INPROC, IID_IUnknown,
         REGDB_E_CLASSNOTREG},
        {"no in-process context", CLSID_TestThing, nullptr, 4 /* local server */, IID_IUnknown,
         REGDB_E_CLASSNOTREG},
        {"missing interface", CLSID_TestThing, nullptr, CLSCTX_INPROC, IID_INotThere, E_NOINTERFACE},
    };
    // Read after the outer object was made, because that creation went through createThing and
    // counted too.
    const int creationsBefore = gCreations.load();
    for (const Case &c : cases) {
        // Set afresh for each row, so a null afterwards must have been written by this very call.
        void *out = kGarbage;
        EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &out), c.expected) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    // Only the missing-interface case reached the creator; the object it made was released.
    EXPECT_EQ(gCreations.load(), creationsBefore + 1);

    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC, IID_IUnknown, nullptr), E_POINTER);

    platform::overrideClass(CLSID_TestThing, &createNothingCarelessly);
    void *out = kGarbage;
    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC, IID_IUnknown, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);

    // This is the sole reference to the outer object, which had to stay alive while the table's
    // rows passed it in.
    outerPtr->Release();
}

TEST_F(ClassRegistryTest, EveryInProcessContextCreates)
{
    platform::overrideClass(CLSID_TestThing, &createThing);
    // The last value adds the local server bit to the in-process one (1 | 4 = 5). One in-process
    // bit is enough, whereas 4 alone is refused in the failure table.
    for (std::uint32_t context :
         {CLSCTX_INPROC_SERVER, CLSCTX_INPROC_HANDLER, CLSCTX_INPROC, CLSCTX_INPROC_SERVER | 4u}) {
        ComPtr<IUnknown> thing;
        EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, context, IID_IUnknown,
                                   reinterpret_cast<void **>(thing.put())),
                  S_OK)
            << context;
        EXPECT_TRUE(thing) << context;
    }
}

TEST_F(ClassRegistryTest, OverridesReplaceHideAndComeBackOnClear)
{
    // Unknown to the table: creatable only while overridden.
    void *out = kGarbage;
    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC, IID_IUnknown, &out),
              REGDB_E_CLASSNOTREG);
    platform::overrideClass(CLSID_TestThing, &createThing);
    ASSERT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC, IID_IUnknown, &out), S_OK);
    static_cast<IUnknown *>(out)->Release();

    // A null override hides a class, even one of the table; clearing brings it back.
    ComPtr<IUnknown> builder;
    // Creating the builder first proves the class is available here, so the later
    // REGDB_E_CLASSNOTREG can only come from the override.
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder,
                               reinterpret_cast<void **>(builder.put())),
              S_OK);
    platform::overrideClass(CLSID_CaptureGraphBuilder, nullptr);
    out = kGarbage;
    EXPECT_EQ(
        CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder, &out),
        REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    // The later override of the same class wins.
    platform::overrideClass(CLSID_CaptureGraphBuilder, &createThing);
    // The builder's own creator would also answer IUnknown with S_OK, so only the counter shows
    // that createThing was the one called.
    const int before = gCreations.load();
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC, IID_IUnknown, &out), S_OK);
    static_cast<IUnknown *>(out)->Release();
    EXPECT_EQ(gCreations.load(), before + 1);

    // Drops both overrides at once: the test class becomes unknown again and the builder returns
    // to its entry in the table.
    platform::clearClassOverrides();
    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC, IID_IUnknown, &out),
              REGDB_E_CLASSNOTREG);
    builder.reset();
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder,
                               reinterpret_cast<void **>(builder.put())),
              S_OK);
}

TEST_F(ClassRegistryTest, OverridesAreSafeWhileOtherThreadsCreate)
{
    // Run under ThreadSanitizer this shows the table and the overrides race-free.
    std::atomic<bool> stop{false};
    std::vector<std::thread> creators;
    std::atomic<int> made{0};
    for (int t = 0; t < 4; ++t) {
        creators.emplace_back([&] {
            while (!stop.load()) {
                void *out = nullptr;
                const HRESULT hr =
                    CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC, IID_IUnknown, &out);
                // Either outcome is valid, depending on which override is in force at that
                // instant. What must hold is that the result and the pointer agree.
                if (hr == S_OK) {
                    static_cast<IUnknown *>(out)->Release();
                    ++made;
                } else {
                    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
                    EXPECT_EQ(out, nullptr);
                }
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // Even rounds install the creator and odd ones hide the class; every seventh round then
        // removes the override altogether, so creators meet all three states.
        platform::overrideClass(CLSID_TestThing, i % 2 ? nullptr : &createThing);
        if (i % 7 == 0)
            platform::clearClassOverrides();
    }
    // The loop ends on i = 1999, which is odd and not a multiple of 7, so the class is left
    // hidden. Without this call the wait below might never end.
    platform::overrideClass(CLSID_TestThing, &createThing);
    while (made.load() == 0)
        std::this_thread::yield();
    // Set only after a success has been seen, so the creating branch is sure to have run. The
    // threads use this test's locals by reference and must be joined before it returns.
    stop = true;
    for (std::thread &t : creators)
        t.join();
}

TEST_F(ClassRegistryTest, CaptureGraphBuilderIsMadeWhenAviCanBeWrittenAndKeepsOneIdentity)
{
    // This machine has FFmpeg's avi muxer and encoders, so the runtime test must pass.
    ASSERT_TRUE(platform::aviWritingAvailable());

    void *out = nullptr;
    ASSERT_EQ(
        CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC, IID_ICaptureGraphBuilder, &out),
        S_OK);
    ComPtr<IUnknown> builder;
    // Takes over the reference that creation returned without adding another, which the exact
    // counts at the end rely on.
    builder.attach(static_cast<IUnknown *>(out));

    ComPtr<IUnknown> identity, again;
    ASSERT_EQ(builder.queryInterface(IID_IUnknown, identity), S_OK);
    ASSERT_EQ(identity.queryInterface(IID_ICaptureGraphBuilder, again), S_OK);
    EXPECT_EQ(identity.get(), builder.get());
    EXPECT_EQ(again.get(), builder.get());
    // Must follow the comparison of `again`, because a failed query empties its target.
    EXPECT_EQ(builder.queryInterface(IID_INotThere, again), E_NOINTERFACE);

    // Creating for an interface it lacks gives nothing (and leaks nothing, under ASan).
    out = kGarbage;
    EXPECT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC, IID_INotThere, &out),
              E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    // Three references are held here; releasing them all must end at zero.
    again.reset();
    identity.reset();
    // AddRef and Release return the new count, so this pair reads it: 2 then 1 means `builder`
    // holds the only reference, which its destructor releases.
    EXPECT_EQ(builder->AddRef(), 2u);
    EXPECT_EQ(builder->Release(), 1u);
}

TEST_F(ClassRegistryTest, MemoryAllocatorComesFromItsClassIdentifier)
{
    // A raw pointer, so that the result of the last Release can be checked to be 0.
    IMemAllocator *allocator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                               reinterpret_cast<void **>(&allocator)),
              S_OK);
    ASSERT_NE(allocator, nullptr);
    ALLOCATOR_PROPERTIES wanted{2, 4096, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    EXPECT_EQ(allocator->SetProperties(&wanted, &actual), S_OK);
    EXPECT_EQ(actual.cBuffers, 2);
    EXPECT_EQ(actual.cbBuffer, 4096);
    EXPECT_EQ(allocator->Release(), 0u);
}

TEST(ComInitialisation, CountsPerThread)
{
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // Asking for a different threading mode still gives S_FALSE, so only the count decides the
    // result, not the mode.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);

    // Another thread has a count of its own.
    HRESULT otherFirst = E_FAIL, otherSecond = E_FAIL;
    // This thread starts while the first one's count is 2, so its S_OK shows that the counts are
    // separate. The results are plain variables because they are read only after the join.
    std::thread other([&] {
        otherFirst = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        otherSecond = CoInitialize(nullptr);
        CoUninitialize();
        CoUninitialize();
    });
    other.join();
    EXPECT_EQ(otherFirst, S_OK);
    EXPECT_EQ(otherSecond, S_FALSE);

    // The count goes from 2 to 1 here, back to 2 with the next call, and to 0 after the two that
    // follow, which is why the later CoInitialize reports S_OK again.
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE); // one initialisation is still open
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK); // balanced: starts over
    CoUninitialize();
    CoUninitialize(); // one too many is ignored
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

TEST(TaskMemory, BlocksAreUsableAndZeroSizeIsNotNull)
{
    auto *block = static_cast<unsigned char *>(CoTaskMemAlloc(4096));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xA5, 4096); // ASan checks that all of it is ours
    EXPECT_EQ(block[4095], 0xA5);
    CoTaskMemFree(block);

    // Null means that allocation failed, so an empty block needs a real pointer, which is freed
    // like any other.
    void *empty = CoTaskMemAlloc(0);
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);
    // Freeing null must do nothing, so callers can free a slot that was never filled.
    CoTaskMemFree(nullptr);
}

} // namespace
