// The memory allocator and its samples.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "leak_check.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/memory_allocator.h"
#include "platform/kernel/clock.h"

using namespace filters_test;

namespace {

// Drives the memory allocator through its life: set properties, commit, lend samples, take them
// back, decommit. A sample returns to the pool by its last Release, which can wake a GetBuffer
// waiting on another thread; Decommit wakes such a waiter with an error instead. The tests also
// pin down how sizes are rounded, when properties may change, and which sample state is wiped
// between two loans. Samples must be released before a test ends, because each lent one keeps the
// allocator alive and the fixture's base checks for leaks.
class AllocatorTest : public LeakCheckedTest {
protected:
    // Returns an allocator with its properties set but not committed, so the caller must Commit
    // before GetBuffer can succeed. EXPECT is used because the ASSERT macros work only in
    // functions returning void.
    ComPtr<IMemAllocator> make(LONG count, LONG size, LONG align = 1, LONG prefix = 0)
    {
        ComPtr<IMemAllocator> allocator;
        EXPECT_EQ(
            platform::createMemoryAllocator(IID_IMemAllocator, reinterpret_cast<void **>(allocator.put())),
            S_OK);
        ALLOCATOR_PROPERTIES want{count, size, align, prefix};
        ALLOCATOR_PROPERTIES got{};
        EXPECT_EQ(allocator->SetProperties(&want, &got), S_OK);
        return allocator;
    }
};

TEST_F(AllocatorTest, GetBufferWaitsUntilASampleComesBack)
{
    ComPtr<IMemAllocator> allocator = make(1, 16);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample *first = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
    IMediaSample *none = nullptr;
    // AM_GBF_NOWAIT turns the wait for the lent buffer into an immediate VFW_E_TIMEOUT, with no
    // sample handed out.
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_EQ(none, nullptr);

    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};
    // second and secondResult need no atomics: the waiter writes them and this thread reads them
    // only after join, which orders the accesses.
    IMediaSample *second = nullptr;
    HRESULT secondResult = E_FAIL;
    std::thread waiter([&] {
        started = true;
        secondResult = allocator->GetBuffer(&second, nullptr, nullptr, 0);
        returned = true;
    });
    // Waiting for the thread to run first keeps its start-up time from using up the pause below.
    while (!started)
        std::this_thread::yield();
    // Give a GetBuffer that does not wait the chance to return; one that waits never does.
    platform::sleepMs(20);
    EXPECT_FALSE(returned.load()) << "GetBuffer returned while the only buffer was out";
    // Brings the only buffer back and so frees the waiter; without it the join would never return.
    first->Release();
    waiter.join();
    ASSERT_EQ(secondResult, S_OK);
    EXPECT_EQ(second, first) << "the one buffer, lent again";
    second->Release();
    EXPECT_EQ(allocator->Decommit(), S_OK);
}

TEST_F(AllocatorTest, DecommitWakesWaitersAndRefusesFurtherBuffers)
{
    ComPtr<IMemAllocator> allocator = make(1, 16);
    IMediaSample *sample = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);

    // Starts as success, so the check after the join fails unless the waiter stored the expected
    // error.
    HRESULT waited = S_OK;
    std::thread waiter([&] {
        IMediaSample *other = nullptr;
        waited = allocator->GetBuffer(&other, nullptr, nullptr, 0);
    });
    // No pause is needed here: whether Decommit comes before the waiter's GetBuffer or during its
    // wait, the result is VFW_E_NOT_COMMITTED.
    ASSERT_EQ(allocator->Decommit(), S_OK);
    waiter.join();
    EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);

    // The lent sample stays usable until it comes back.
    BYTE *data = nullptr;
    ASSERT_EQ(sample->GetPointer(&data), S_OK);
    // Writes the last of the 16 bytes, which shows that Decommit has not freed memory that is
    // still lent.
    data[15] = 0xAB;
    sample->Release();
    IMediaSample *after = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&after, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    // Committing again makes the pool anew.
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&after, nullptr, nullptr, 0), S_OK);
    after->Release();
}

TEST_F(AllocatorTest, PropertiesAreRoundedToTheAlignmentAndBuffersAreAligned)
{
    struct Case {
        ALLOCATOR_PROPERTIES want;
        HRESULT result;
        LONG grantedSize;
    };
    // The size grows until prefix + size is a multiple of the alignment: 100 becomes 112 for 16,
    // and with a prefix of 8 the sum 108 becomes 112, leaving 104. A size of 0 is allowed, but a
    // count of 0 or a negative size is not, and alignments of 0 and 3 are refused.
    const Case cases[] = {
        {{2, 100, 1, 0}, S_OK, 100},
        {{2, 100, 16, 0}, S_OK, 112},
        {{3, 100, 16, 8}, S_OK, 104}, // prefix + size a multiple of 16
        {{1, 0, 4, 0}, S_OK, 0},
        {{1, 100, 3, 0}, VFW_E_BADALIGN, 0},
        {{1, 100, 0, 0}, VFW_E_BADALIGN, 0},
        {{0, 100, 1, 0}, E_INVALIDARG, 0},
        {{1, -1, 1, 0}, E_INVALIDARG, 0},
    };
    for (const Case &c : cases) {
        ComPtr<IMemAllocator> allocator;
        ASSERT_EQ(
            platform::createMemoryAllocator(IID_IMemAllocator, reinterpret_cast<void **>(allocator.put())),
            S_OK);
        ALLOCATOR_PROPERTIES want = c.want;
        ALLOCATOR_PROPERTIES got{};
        ASSERT_EQ(allocator->SetProperties(&want, &got), c.result)
            << c.want.cbBuffer << "/" << c.want.cbAlign;
        if (FAILED(c.result)) {
            // Refused properties are not kept, so there is still no size to commit.
            EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
            continue;
        }
        EXPECT_EQ(got.cBuffers, c.want.cBuffers);
        EXPECT_EQ(got.cbBuffer, c.grantedSize);
        ASSERT_EQ(allocator->Commit(), S_OK);
        // Keeping all samples out at once makes the loop visit every buffer of the pool instead of
        // the same one again. NOWAIT turns a pool that is too small into a failure rather than a
        // hang.
        std::vector<IMediaSample *> lent;
        for (LONG i = 0; i < c.want.cBuffers; ++i) {
            IMediaSample *s = nullptr;
            ASSERT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
            BYTE *data = nullptr;
            ASSERT_EQ(s->GetPointer(&data), S_OK);
            // The alignment applies to the data pointer, not to the start of the prefix: in the
            // third row the data lies on a multiple of 16 and its prefix begins 8 bytes earlier.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % static_cast<std::uintptr_t>(c.want.cbAlign),
                      0u);
            EXPECT_EQ(s->GetSize(), c.grantedSize);
            // The prefix is writable memory of the pool (ASan checks the access).
            if (c.want.cbPrefix > 0)
                data[-c.want.cbPrefix] = 1;
            lent.push_back(s);
        }
        ALLOCATOR_PROPERTIES again = want;
        EXPECT_EQ(allocator->SetProperties(&again, &got), VFW_E_ALREADY_COMMITTED);
        ASSERT_EQ(allocator->Decommit(), S_OK);
        // Decommitting is not enough to change the properties: the lent samples still use the old
        // buffers, so SetProperties succeeds only after the last one is released.
        EXPECT_EQ(allocator->SetProperties(&again, &got), VFW_E_BUFFERS_OUTSTANDING);
        for (IMediaSample *s : lent)
            s->Release();
        EXPECT_EQ(allocator->SetProperties(&again, &got), S_OK);
    }
}

TEST_F(AllocatorTest, SampleCarriesTimesFlagsLengthAndTypeAndComesBackFresh)
{
    ComPtr<IMemAllocator> allocator = make(1, 32);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample *s = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, 0), S_OK);

    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    EXPECT_EQ(s->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME t0 = 100;
    REFERENCE_TIME t1 = 250;
    ASSERT_EQ(s->SetTime(&t0, nullptr), S_OK);
    // With a start time only, the call still succeeds but says so through its own code, and
    // reports an end one unit later: 100 gives 101.
    EXPECT_EQ(s->GetTime(&start, &end), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(end, 101);
    ASSERT_EQ(s->SetTime(&t0, &t1), S_OK);
    EXPECT_EQ(s->GetTime(&start, &end), S_OK);
    EXPECT_EQ(end, 250);

    LONGLONG m0 = 5;
    LONGLONG m1 = 9;
    // The failed call must leave its arguments alone, because m0 and m1 go on to SetMediaTime as 5
    // and 9.
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
    ASSERT_EQ(s->SetMediaTime(&m0, &m1), S_OK);
    LONGLONG g0 = 0;
    LONGLONG g1 = 0;
    ASSERT_EQ(s->GetMediaTime(&g0, &g1), S_OK);
    EXPECT_EQ(g0, 5);
    EXPECT_EQ(g1, 9);

    // S_FALSE means no and S_OK means yes. Both are success codes, so callers have to compare with
    // S_OK and not use SUCCEEDED.
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    ASSERT_EQ(s->SetSyncPoint(TRUE), S_OK);
    ASSERT_EQ(s->SetDiscontinuity(TRUE), S_OK);
    ASSERT_EQ(s->SetPreroll(TRUE), S_OK);
    EXPECT_EQ(s->IsSyncPoint(), S_OK);
    EXPECT_EQ(s->IsDiscontinuity(), S_OK);
    EXPECT_EQ(s->IsPreroll(), S_OK);

    EXPECT_EQ(s->GetActualDataLength(), 32);
    // The buffer holds 32 bytes, so 32 is the longest length that can be set.
    EXPECT_EQ(s->SetActualDataLength(33), VFW_E_BUFFER_OVERFLOW);
    ASSERT_EQ(s->SetActualDataLength(7), S_OK);
    EXPECT_EQ(s->GetActualDataLength(), 7);

    AM_MEDIA_TYPE *type = nullptr;
    EXPECT_EQ(s->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(type, nullptr);
    filters::MediaTypeValue video = videoType(2, 2);
    // The interface takes a pointer that is not const, hence the cast. The sample keeps the type
    // for this one loan.
    ASSERT_EQ(s->SetMediaType(const_cast<AM_MEDIA_TYPE *>(&video.get())), S_OK);
    ASSERT_EQ(s->GetMediaType(&type), S_OK);
    EXPECT_TRUE(filters::mediaTypesEqual(*type, video.get()));
    // GetMediaType gives out a separate copy with its own block, which the caller must free with
    // DeleteMediaType.
    EXPECT_NE(type->pbFormat, video.format());
    DeleteMediaType(type);

    s->Release();
    // The pool has one buffer, so this is the sample just released, and anything left from the
    // first loan would show in the checks below.
    ASSERT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->GetMediaTime(&g0, &g1), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(s->IsPreroll(), S_FALSE);
    EXPECT_EQ(s->GetActualDataLength(), 32);
    EXPECT_EQ(s->GetMediaType(&type), S_FALSE);
    s->Release();
}

TEST_F(AllocatorTest, ALentSampleKeepsItsAllocatorAlive)
{
    ComPtr<IMemAllocator> allocator = make(2, 8);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample *s = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    // Drops the test's own reference; the lent sample holds another, so one allocator is still
    // counted as live.
    allocator.reset();
    EXPECT_EQ(platform::liveMemoryAllocators(), 1);
    BYTE *data = nullptr;
    ASSERT_EQ(s->GetPointer(&data), S_OK);
    data[7] = 1;
    s->Release(); // the last hold: the allocator goes with it (leak check)
}

} // namespace
