// Clocks: both advance with real time, at the stated frequency.
#include "platform/kernel/clock.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

TEST(Clock, TicksAndCounterAdvanceAtLeastAsFarAsASleep)
{
    // Lower bounds only: a sleep lasts at least its time, never less, however busy the machine.
    EXPECT_EQ(platform::performanceFrequency(), 1000000000);
    const std::uint32_t tick0 = platform::tickCountMs();
    const std::int64_t count0 = platform::performanceCounter();
    const auto wall0 = std::chrono::steady_clock::now();
    platform::sleepMs(30);
    const std::uint32_t tick1 = platform::tickCountMs();
    const std::int64_t count1 = platform::performanceCounter();
    const auto wallMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wall0)
            .count();

    EXPECT_GE(static_cast<std::uint32_t>(tick1 - tick0), 30u); // unsigned difference survives a wrap
    EXPECT_LE(static_cast<std::uint32_t>(tick1 - tick0), static_cast<std::uint32_t>(wallMs) + 1);
    EXPECT_GE(count1 - count0, 30 * platform::performanceFrequency() / 1000);
    EXPECT_LE((count1 - count0) / (platform::performanceFrequency() / 1000), wallMs + 1);
}

TEST(Clock, TickCountIsTheLowBitsOfTheMillisecondClock)
{
    // Against an independent reading of the same monotonic clock, taken between two ticks.
    const std::uint32_t before = platform::tickCountMs();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    const std::uint32_t after = platform::tickCountMs();
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
    EXPECT_LE(static_cast<std::uint32_t>(low - before), static_cast<std::uint32_t>(after - before));
}

} // namespace
