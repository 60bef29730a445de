// Events: reset kinds, wait-any priority and consumption, time-outs, and waits across threads.
#include "platform/kernel/event.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::Event;
using platform::kWaitTimeout;
using platform::waitAny;

// Guards waits that must succeed, so that a lost wake-up fails the test instead of hanging it.
constexpr std::uint32_t kGuardMs = 10000;

TEST(Event, InitialStateAndResetKinds)
{
    struct Case {
        bool manual;
        bool initiallySet;
        bool firstWait;
        bool secondWait;
    };
    const Case cases[] = {
        {false, false, false, false},
        {false, true, true, false}, // auto-reset: the first wait consumes it
        {true, false, false, false},
        {true, true, true, true}, // manual reset: stays set
    };
    for (const Case &c : cases) {
        Event e(c.manual, c.initiallySet);
        EXPECT_EQ(e.wait(0), c.firstWait) << c.manual << c.initiallySet;
        EXPECT_EQ(e.wait(0), c.secondWait) << c.manual << c.initiallySet;
    }
}

TEST(Event, SetAndResetChangeTheStateOnlyAsDocumented)
{
    Event manual(true);
    manual.set();
    manual.set();
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(kGuardMs));
    manual.reset();
    EXPECT_FALSE(manual.wait(0));

    // Sets do not count: two sets of an auto-reset event release one wait.
    Event automatic;
    automatic.set();
    automatic.set();
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_FALSE(automatic.wait(0));
    automatic.set();
    automatic.reset();
    EXPECT_FALSE(automatic.wait(0));
}

TEST(Event, WaitAnyPrefersTheLowestIndexAndConsumesOnlyThatOne)
{
    Event a, b, c;
    Event *const set[] = {&a, &b, &c};
    c.set();
    a.set();
    EXPECT_EQ(waitAny(set, 0), 0);
    EXPECT_EQ(waitAny(set, 0), 2);
    EXPECT_EQ(waitAny(set, 0), kWaitTimeout);

    // A manual-reset event at a lower index shadows a set auto-reset one for as long as it
    // stays set, and the auto-reset one keeps its signal meanwhile.
    Event quit(true);
    Event work;
    Event *const loop[] = {&quit, &work};
    work.set();
    quit.set();
    EXPECT_EQ(waitAny(loop, 0), 0);
    EXPECT_EQ(waitAny(loop, kGuardMs), 0);
    quit.reset();
    EXPECT_EQ(waitAny(loop, 0), 1);
    EXPECT_EQ(waitAny(loop, 0), kWaitTimeout);

    // The same event twice in one list answers with its first position.
    Event *const twice[] = {&b, &a, &b};
    b.set();
    EXPECT_EQ(waitAny(twice, 0), 0);
    EXPECT_EQ(waitAny(twice, 0), kWaitTimeout);

    EXPECT_EQ(waitAny({}, kGuardMs), kWaitTimeout);
}

TEST(Event, TimesOutAfterAtLeastTheGivenTime)
{
    Event a, b;
    Event *const set[] = {&a, &b};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waitAny(set, 40), kWaitTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_FALSE(a.wait(5));
    // Nothing was consumed or left registered: the events still work afterwards.
    b.set();
    EXPECT_EQ(waitAny(set, kGuardMs), 1);
}

TEST(Event, WakesAWaiterOnAnotherThread)
{
    Event started(true), a, b;
    std::atomic<int> result{-2};
    std::thread waiter([&] {
        Event *const set[] = {&a, &b};
        started.set();
        result = waitAny(set); // no time-out: a lost wake-up hangs here
    });
    ASSERT_TRUE(started.wait(kGuardMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it block, most likely
    b.set();
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_FALSE(b.wait(0)) << "the waiter should have consumed the auto-reset event";
}

TEST(Event, ManualResetReleasesEveryWaiter)
{
    constexpr int kWaiters = 4;
    Event gate(true);
    std::vector<std::unique_ptr<Event>> started, done; // manual reset: they stay readable
    for (int i = 0; i < kWaiters; ++i) {
        started.push_back(std::make_unique<Event>(true));
        done.push_back(std::make_unique<Event>(true));
    }
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&, i] {
            started[i]->set();
            gate.wait(); // no time-out: one that expired would find the gate open anyway
            done[i]->set();
        });
    for (auto &e : started)
        ASSERT_TRUE(e->wait(kGuardMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // let them block, most likely
    gate.set();
    int released = 0;
    for (auto &e : done)
        released += e->wait(kGuardMs) ? 1 : 0;
    // Kick any waiter the set failed to wake, so that the failure is reported, not hung.
    for (auto &e : done)
        while (!e->wait(10))
            gate.set();
    for (std::thread &t : waiters)
        t.join();
    EXPECT_EQ(released, kWaiters);
    EXPECT_TRUE(gate.wait(0));
}

TEST(Event, OneSetOfASharedAutoResetEventReleasesExactlyOneOfTwoWaiters)
{
    // A waits for {x, shared}, B for {shared, y}, without time-outs (a wait that times out
    // would still pick up a signal and hide a lost wake-up). Each set of `shared` must
    // release one of them: if one set released both, the second set would be left over.
    Event x, shared, y;
    Event doneA(true), doneB(true);
    std::atomic<int> resultA{-2}, resultB{-2};
    std::thread a([&] {
        Event *const set[] = {&x, &shared};
        resultA = waitAny(set);
        doneA.set();
    });
    std::thread b([&] {
        Event *const set[] = {&shared, &y};
        resultB = waitAny(set);
        doneB.set();
    });

    shared.set();
    Event *const done[] = {&doneA, &doneB};
    const bool firstReleased = waitAny(done, kGuardMs) != kWaitTimeout;
    shared.set();
    const bool bothReleased = doneA.wait(kGuardMs) && doneB.wait(kGuardMs);
    if (!bothReleased) { // free the threads so that the failure is reported, not hung
        x.set();
        y.set();
    }
    a.join();
    b.join();
    ASSERT_TRUE(firstReleased && bothReleased) << "a set was lost";
    EXPECT_EQ(resultA.load(), 1);
    EXPECT_EQ(resultB.load(), 0);
    EXPECT_FALSE(shared.wait(0)) << "one set released both waiters";
}

TEST(Event, AWaiterTakingAnotherEventDoesNotSwallowTheSharedOne)
{
    // A sleeps on {x, shared} and B on {shared}. x is set, then shared: A takes x (only A
    // can), so the set of shared must still reach B even though A, woken by it as well,
    // does not want it. Without time-outs, as above.
    for (int round = 0; round < 100; ++round) {
        Event x, shared, startedA(true), startedB(true), doneB(true);
        std::atomic<int> resultA{-2};
        std::thread a([&] {
            Event *const set[] = {&x, &shared};
            startedA.set();
            resultA = waitAny(set);
        });
        std::thread b([&] {
            startedB.set();
            shared.wait();
            doneB.set();
        });
        ASSERT_TRUE(startedA.wait(kGuardMs));
        ASSERT_TRUE(startedB.wait(kGuardMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // let both block, most likely
        x.set();
        shared.set();
        a.join();
        const bool reachedB = doneB.wait(kGuardMs);
        if (!reachedB)
            shared.set();
        b.join();
        ASSERT_TRUE(reachedB) << "the set of the shared event was lost in round " << round;
        ASSERT_EQ(resultA.load(), 0) << "round " << round;
        EXPECT_FALSE(x.wait(0)) << "round " << round;
        EXPECT_FALSE(shared.wait(0)) << "round " << round;
    }
}

TEST(Event, PingPongHandshakeLosesNoWakeUp)
{
    // The frame pump's shape: one side requests, the other answers, many times over, with a
    // manual-reset quit event first in the worker's list.
    constexpr int kRounds = 5000;
    Event quit(true), request, ready;
    int served = 0; // written by the worker only, read after join
    std::thread worker([&] {
        Event *const set[] = {&quit, &request};
        for (;;) {
            const int which = waitAny(set, kGuardMs);
            if (which != 1)
                break;
            ++served;
            ready.set();
        }
    });
    int answered = 0;
    for (int i = 0; i < kRounds; ++i) {
        request.set();
        if (!ready.wait(kGuardMs))
            break;
        ++answered;
    }
    quit.set();
    worker.join();
    EXPECT_EQ(answered, kRounds);
    EXPECT_EQ(served, kRounds);
}

} // namespace
