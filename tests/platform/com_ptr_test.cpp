// Reference counting: ComPtr's ownership rules and RefCounted's count and destruction.
#include "platform/com/com_ptr.h"
#include "platform/com/ref_counted.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr IID IID_ITestShape = {0x6A1D0C01, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr IID IID_ITestColour = {0x6A1D0C01, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
constexpr IID IID_INotThere = {0x6A1D0C01, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};

struct ITestShape : IUnknown {
    virtual int corners() = 0;
};
struct ITestColour : IUnknown {
    virtual int red() = 0;
};

// Counts live objects, so every test can check that each object died exactly when it should.
std::atomic<int> gLiveObjects{0};

class TestObject final : public platform::RefCounted<ITestShape, ITestColour> {
public:
    TestObject() { ++gLiveObjects; }

    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown)
            return handOut(identity(), out);
        if (iid == IID_ITestShape)
            return handOut(static_cast<ITestShape *>(this), out);
        if (iid == IID_ITestColour)
            return handOut(static_cast<ITestColour *>(this), out);
        return noInterface(out);
    }
    int corners() override { return 4; }
    int red() override { return 200; }

private:
    ~TestObject() override { --gLiveObjects; }
};

class ComPtrTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(gLiveObjects.load(), 0); }
    void TearDown() override { EXPECT_EQ(gLiveObjects.load(), 0) << "an object leaked"; }

    static ULONG countOf(IUnknown *object)
    {
        object->AddRef();
        return object->Release();
    }
};

TEST_F(ComPtrTest, CopiesAddAReferenceMovesDoNot)
{
    ComPtr<TestObject> a = platform::makeComObject<TestObject>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->referenceCount(), 1u);
    {
        ComPtr<TestObject> b = a;
        EXPECT_EQ(a->referenceCount(), 2u);
        ComPtr<TestObject> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(c.get(), a.get());
        EXPECT_EQ(a->referenceCount(), 2u);
        ComPtr<TestObject> d;
        d = c;
        EXPECT_EQ(a->referenceCount(), 3u);
        d = std::move(c);
        EXPECT_EQ(a->referenceCount(), 2u);
    }
    EXPECT_EQ(a->referenceCount(), 1u);

    // Self-assignment keeps the object alive with its count unchanged.
    ComPtr<TestObject> &alias = a;
    a = alias;
    a = std::move(alias);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->referenceCount(), 1u);

    // Converting to an interface the class derives from shares the same reference rules.
    ComPtr<ITestShape> shape = a;
    EXPECT_EQ(a->referenceCount(), 2u);
    EXPECT_EQ(shape->corners(), 4);
    a = nullptr;
    EXPECT_EQ(gLiveObjects.load(), 1);
    shape.reset();
    EXPECT_EQ(gLiveObjects.load(), 0);
}

TEST_F(ComPtrTest, PutResetAttachAndDetachOwnExactlyOneReference)
{
    ComPtr<TestObject> held = platform::makeComObject<TestObject>();
    TestObject *raw = held.get();

    // reset adds its own reference; resetting to the object already held is harmless.
    ComPtr<TestObject> other;
    other.reset(raw);
    EXPECT_EQ(raw->referenceCount(), 2u);
    other.reset(raw);
    EXPECT_EQ(raw->referenceCount(), 2u);
    other.reset();
    EXPECT_EQ(raw->referenceCount(), 1u);

    // detach hands the reference over without releasing it; attach takes it back.
    TestObject *detached = held.detach();
    EXPECT_FALSE(held);
    EXPECT_EQ(detached->referenceCount(), 1u);
    held.attach(detached);
    EXPECT_EQ(raw->referenceCount(), 1u);

    // put releases what was held, then the callee fills the slot with a counted pointer.
    ComPtr<TestObject> second = platform::makeComObject<TestObject>();
    EXPECT_EQ(gLiveObjects.load(), 2);
    TestObject **slot = second.put();
    EXPECT_EQ(gLiveObjects.load(), 1);
    EXPECT_EQ(*slot, nullptr);
    raw->AddRef();
    *slot = raw;
    EXPECT_EQ(second.get(), raw);
    EXPECT_EQ(raw->referenceCount(), 2u);

    // The explicit raw-pointer constructor adds a reference of its own.
    {
        ComPtr<TestObject> borrowed(raw);
        EXPECT_EQ(raw->referenceCount(), 3u);
    }
    EXPECT_EQ(raw->referenceCount(), 2u);
}

TEST_F(ComPtrTest, QueryInterfaceGivesCountedInterfacesWithOneIdentity)
{
    ComPtr<TestObject> object = platform::makeComObject<TestObject>();

    ComPtr<ITestColour> colour;
    ASSERT_EQ(object.queryInterface(IID_ITestColour, colour), S_OK);
    EXPECT_EQ(colour->red(), 200);
    EXPECT_EQ(object->referenceCount(), 2u);

    // The identity is the same pointer whichever interface it is asked through.
    ComPtr<IUnknown> viaObject, viaColour;
    ASSERT_EQ(object.queryInterface(IID_IUnknown, viaObject), S_OK);
    ASSERT_EQ(colour.queryInterface(IID_IUnknown, viaColour), S_OK);
    EXPECT_EQ(viaObject.get(), viaColour.get());

    ComPtr<ITestShape> shape;
    ASSERT_EQ(colour.queryInterface(IID_ITestShape, shape), S_OK);
    EXPECT_EQ(shape->corners(), 4);
    EXPECT_EQ(countOf(shape.get()), 5u);

    // A missing interface leaves the target empty (and releases what it held).
    ComPtr<ITestShape> missing = shape;
    EXPECT_EQ(object.queryInterface(IID_INotThere, missing), E_NOINTERFACE);
    EXPECT_FALSE(missing);
    EXPECT_EQ(object->referenceCount(), 5u);

    // An empty pointer has nothing to ask.
    ComPtr<TestObject> empty;
    EXPECT_EQ(empty.queryInterface(IID_IUnknown, viaObject), E_POINTER);
    EXPECT_FALSE(viaObject);

    void *slot = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(object->QueryInterface(IID_INotThere, &slot), E_NOINTERFACE);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ComPtrTest, ConcurrentCountingDestroysOnceAtTheLastRelease)
{
    // Threads copy and drop references to one object while the creator lets go of its own:
    // the object must die exactly once, after the last of them.
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    ComPtr<TestObject> shared = platform::makeComObject<TestObject>();
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([mine = shared, &ready]() mutable {
            ++ready;
            for (int i = 0; i < kRounds; ++i) {
                ComPtr<TestObject> copy = mine;
                ComPtr<ITestShape> shape;
                copy.queryInterface(IID_ITestShape, shape);
            }
            mine.reset();
        });
    }
    while (ready.load() < kThreads)
        std::this_thread::yield();
    shared.reset();
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(gLiveObjects.load(), 0);
}

} // namespace
