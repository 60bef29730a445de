// A fixture that fails a test which leaves framework objects, allocators or test doubles alive.
#pragma once

#include <gtest/gtest.h>

#include "platform/graph/list_enumerator.h"
#include "platform/graph/memory_allocator.h"
#include "test_filters.h"

namespace filters_test {

class LeakCheckedTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(platform::liveLayerObjects(), 0) << "filters, pins or enumerators leaked";
        EXPECT_EQ(platform::liveMemoryAllocators(), 0) << "allocators leaked";
        EXPECT_EQ(liveDoubles(), 0) << "test doubles leaked";
    }
};

// A source connected (or not) to a receiving pin; undoes the connection on destruction so that
// a failed assertion does not leave the reference cycle of a connection behind.
struct Rig {
    ComPtr<TestSource> source{new TestSource()};
    ComPtr<ReceivingPin> receiver = platform::makeComObject<ReceivingPin>();

    TestPushPin *pin() const { return source->pin(); }
    HRESULT connect(const AM_MEDIA_TYPE *type = nullptr) { return pin()->Connect(receiver.get(), type); }

    Rig() = default;
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;
    ~Rig()
    {
        source->Stop();
        pin()->Disconnect();
        receiver->Disconnect();
    }
};

} // namespace filters_test
