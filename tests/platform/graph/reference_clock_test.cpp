// The system reference clock: time, one-shot and periodic advises, cancelling.
#include <gtest/gtest.h>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/reference_clock.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/event.h"

namespace {

// One millisecond in 100-ns units. Times given to the clock are multiples of this, while
// Event::wait and sleepMs take plain milliseconds.
constexpr REFERENCE_TIME kMs = 10'000;

class ReferenceClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        void *raw = nullptr;
        // A fatal failure in SetUp keeps the test body from running, so the tests can use clock_
        // without checking it.
        ASSERT_EQ(
            CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock, &raw),
            S_OK);
        clock_.attach(static_cast<IReferenceClock *>(raw));
    }
    void TearDown() override
    {
        // The fixture's member outlives TearDown, so it is released here, before the clocks are
        // counted.
        clock_ = nullptr;
        EXPECT_EQ(platform::liveSystemClocks(), 0);
    }
    REFERENCE_TIME now()
    {
        REFERENCE_TIME t = 0;
        // An ASSERT cannot be used in a function that returns a value; a failed call is recorded
        // and normally yields 0.
        EXPECT_EQ(clock_->GetTime(&t), S_OK);
        return t;
    }
    ComPtr<IReferenceClock> clock_;
};

TEST_F(ReferenceClockTest, TimeGoesForwardInHundredNanosecondUnits)
{
    const REFERENCE_TIME a = now();
    platform::sleepMs(20);
    const REFERENCE_TIME b = now();
    // 20 ms are 200,000 units, so a clock counting milliseconds or microseconds falls short. The
    // upper bound is wide to leave room for a slow machine.
    EXPECT_GE(b - a, 20 * kMs);
    EXPECT_LT(b - a, 20'000 * kMs) << "not in 100-ns units";
}

TEST_F(ReferenceClockTest, AdviseTimeFiresNotBeforeItsTime)
{
    platform::Event event;
    DWORD_PTR cookie = 0;
    const REFERENCE_TIME base = now();
    ASSERT_EQ(clock_->AdviseTime(base, 50 * kMs, &event, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    // The 20 seconds are only a ceiling: the wait returns as soon as the event is set.
    ASSERT_TRUE(event.wait(20'000));
    // The time is read after the event was seen, so a late wake-up cannot fail this check, but an
    // early firing can.
    EXPECT_GE(now(), base + 50 * kMs);
    // A one-shot advise is gone once it fired.
    EXPECT_EQ(clock_->Unadvise(cookie), S_FALSE);
    EXPECT_FALSE(event.wait(100));

    // A time already past fires at once.
    ASSERT_EQ(clock_->AdviseTime(1, 0, &event, &cookie), S_OK);
    EXPECT_TRUE(event.wait(20'000));
}

TEST_F(ReferenceClockTest, AdvisePeriodicFiresRepeatedlyUntilUnadvised)
{
    platform::Event event;
    DWORD_PTR cookie = 0;
    const REFERENCE_TIME start = now();
    ASSERT_EQ(clock_->AdvisePeriodic(start, 10 * kMs, &event, &cookie), S_OK);
    // The first firing is due at start itself, so four of them span three periods: 0, 10, 20 and
    // 30 ms.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(event.wait(20'000)) << "period " << i;
    EXPECT_GE(now(), start + 3 * 10 * kMs);
    ASSERT_EQ(clock_->Unadvise(cookie), S_OK);
    // Clears a firing that came between the last wait and Unadvise, so that a set event below can
    // only mean one that came later.
    event.reset();
    EXPECT_FALSE(event.wait(100)) << "set after Unadvise";
    EXPECT_EQ(clock_->Unadvise(cookie), S_FALSE);
}

TEST_F(ReferenceClockTest, AdvisesAreIndependent)
{
    // A far advise cancelled does not hold back a near one added after it.
    platform::Event far;
    platform::Event near;
    DWORD_PTR farCookie = 0;
    DWORD_PTR nearCookie = 0;
    // An hour ahead, so it cannot come due during the test.
    ASSERT_EQ(clock_->AdviseTime(now(), 3600'000 * kMs, &far, &farCookie), S_OK);
    ASSERT_EQ(clock_->AdviseTime(now(), 10 * kMs, &near, &nearCookie), S_OK);
    EXPECT_NE(farCookie, nearCookie);
    EXPECT_TRUE(near.wait(20'000));
    EXPECT_FALSE(far.wait(0));
    EXPECT_EQ(clock_->Unadvise(farCookie), S_OK);
    // The clock_ is released with no advise left, and with one still pending (next test).
}

TEST_F(ReferenceClockTest, ReleasedWithAPendingAdviseStopsCleanly)
{
    platform::Event event;
    DWORD_PTR cookie = 0;
    ASSERT_EQ(clock_->AdvisePeriodic(now(), 1 * kMs, &event, &cookie), S_OK);
    // Seeing one firing first makes sure the advise is active when the clock is released. The
    // release must happen in this body, because the event is destroyed before TearDown runs.
    ASSERT_TRUE(event.wait(20'000));
    clock_ = nullptr; // joins the timer thread; the event is never touched again
}

TEST_F(ReferenceClockTest, BadArgumentsAreRefused)
{
    platform::Event event;
    // Starts nonzero so that the first refusal given a cookie pointer shows the clock clearing it.
    DWORD_PTR cookie = 7;
    struct Case {
        const char *what;
        HRESULT (*call)(IReferenceClock *, platform::Event *, DWORD_PTR *);
        HRESULT expected;
    };
    // AdviseTime judges the sum of base and offset: 5 and -5 make 0, which is refused although the
    // base alone would do.
    const Case kCases[] = {
        {"null cookie",
         [](IReferenceClock *c, platform::Event *e, DWORD_PTR *) { return c->AdviseTime(0, 1, e, nullptr); },
         E_POINTER},
        {"null event",
         [](IReferenceClock *c, platform::Event *, DWORD_PTR *k) { return c->AdviseTime(0, 1, nullptr, k); },
         E_INVALIDARG},
        {"time not positive",
         [](IReferenceClock *c, platform::Event *e, DWORD_PTR *k) { return c->AdviseTime(5, -5, e, k); },
         E_INVALIDARG},
        {"time overflows",
         [](IReferenceClock *c, platform::Event *e, DWORD_PTR *k) {
             // The largest 64-bit value plus 1 does not fit, so the sum must be refused before it
             // can wrap to a negative time.
             return c->AdviseTime(0x7FFFFFFFFFFFFFFF, 1, e, k);
         },
         E_INVALIDARG},
        {"period zero",
         [](IReferenceClock *c, platform::Event *e, DWORD_PTR *k) { return c->AdvisePeriodic(0, 0, e, k); },
         E_INVALIDARG},
        {"negative start",
         [](IReferenceClock *c, platform::Event *e, DWORD_PTR *k) { return c->AdvisePeriodic(-1, 10, e, k); },
         E_INVALIDARG},
        {"periodic null event",
         [](IReferenceClock *c, platform::Event *, DWORD_PTR *k) {
             return c->AdvisePeriodic(0, 10, nullptr, k);
         },
         E_INVALIDARG},
    };
    for (const Case &c : kCases) {
        EXPECT_EQ(c.call(clock_.get(), &event, &cookie), c.expected) << c.what;
        // The null cookie row gives the clock nowhere to write, so the variable proves nothing
        // there.
        if (c.expected != E_POINTER) {
            EXPECT_EQ(cookie, 0u) << c.what;
        }
    }
    EXPECT_EQ(clock_->GetTime(nullptr), E_POINTER);
    // A cookie that was never handed out gets the same answer as one already cancelled or fired.
    EXPECT_EQ(clock_->Unadvise(12345), S_FALSE);
}

} // namespace
