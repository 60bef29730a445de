// Worker threads: exit codes, joins that time out, restarting, refusing misuse.
#include "platform/kernel/thread.h"

#include <atomic>

#include <gtest/gtest.h>

namespace {

using platform::Event;
using platform::Thread;

// Limit given to joins that are expected to succeed, so a thread that fails to end shows up as a
// failed check.
constexpr std::uint32_t kGuardMs = 10000;

TEST(Thread, JoinTimesOutWhileRunningThenSucceedsOnceEnded)
{
    // Declared before the thread, so it is destroyed after it and stays valid for the lambda,
    // which holds it by reference.
    Event release;
    Thread thread;
    ASSERT_TRUE(thread.start([&] {
        release.wait();
        return 7u;
    }));
    EXPECT_TRUE(thread.running());
    // The function cannot return before `release` is set, so these must time out.
    EXPECT_FALSE(thread.join(0));
    EXPECT_FALSE(thread.join(30));
    EXPECT_TRUE(thread.running());
    EXPECT_EQ(thread.exitCode(), 0u);

    release.set();
    EXPECT_TRUE(thread.join(kGuardMs));
    EXPECT_FALSE(thread.running());
    EXPECT_EQ(thread.exitCode(), 7u);
    EXPECT_TRUE(thread.join(0)) << "joining again after the end is a no-op";
}

TEST(Thread, StartsAgainOnlyAfterAJoin)
{
    Event release;
    Thread thread;
    EXPECT_TRUE(thread.join(0)) << "nothing started: nothing to wait for";
    EXPECT_FALSE(thread.start({})) << "an empty function is refused";

    ASSERT_TRUE(thread.start([&] {
        release.wait();
        return 1u;
    }));
    // The refused start must leave the running thread alone: the exit code read after the join is
    // 1, not 2.
    EXPECT_FALSE(thread.start([] { return 2u; })) << "the first thread is not joined yet";
    release.set();
    ASSERT_TRUE(thread.join(kGuardMs));
    EXPECT_EQ(thread.exitCode(), 1u);

    ASSERT_TRUE(thread.start([] { return 3u; }));
    ASSERT_TRUE(thread.join());
    EXPECT_EQ(thread.exitCode(), 3u);
}

TEST(Thread, CannotJoinItselfAndTheDestructorWaitsForTheEnd)
{
    // Starts as true, so the false checked at the end can only have been stored by the thread
    // itself.
    std::atomic<bool> selfJoin{true};
    std::atomic<bool> finished{false};
    Event release;
    {
        Thread thread;
        ASSERT_TRUE(thread.start([&] {
            selfJoin = thread.join(0);
            release.wait();
            finished = true;
            return 0u;
        }));
        // Nothing joins explicitly, so `finished` is sure to be set after the scope only if the
        // destructor waited for the function to return.
        release.set();
    } // the destructor joins
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(selfJoin.load());
}

} // namespace
