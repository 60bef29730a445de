// The multiplexer's placement and interleaving rules as tables of steps: what each stream
// offers, delivers or ends, and which input must wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/media/avi_mux_schedule.h"

namespace {

using platform::AviMuxSchedule;
using Placement = AviMuxSchedule::Placement;

// Times are counted in 100-ns units, so ten million of them make one second.
constexpr std::int64_t kSecond = 10'000'000;

// What becomes of an offered sample after the check.
enum class Then { Deliver, Withdraw, KeepWaiting };

// One step: `stream` offers a sample [start, end) and the step checks whether it must wait.
// `end` < 0 ends the stream instead.
struct Step {
    int stream;
    std::int64_t start;
    std::int64_t end;
    bool waits;
    // Rows that leave this out deliver the sample, which moves the stream on to `end`.
    Then then = Then::Deliver;
};

// The steps run in order on one schedule, so each verdict depends on what the earlier steps
// delivered, withdrew or ended.
struct PacingCase {
    const char *name;
    int streams;
    std::vector<Step> steps;
};

// A stream waits when its offer lies more than a second past the slowest stream still running. In
// the gap case stream 0 has delivered up to 1 s and offers 5 s, which is 3 s past stream 1, so it
// waits. Stream 1 then offers 2.5 s: measured from the delivered 1 s it would have to wait too,
// but the standing offer makes stream 0 count as 5 s.
const PacingCase kPacingCases[] = {
    {"sound may lead by a second and no more",
     2,
     {{1, 0, kSecond / 2, false},
      {1, kSecond / 2, kSecond, false},
      {1, kSecond, kSecond * 3 / 2, false},                      // starts exactly one second ahead
      {1, kSecond * 3 / 2, 2 * kSecond, true, Then::Withdraw}}}, // waits for the pictures
    {"the pictures catching up free the sound",
     2,
     {{1, 0, kSecond, false},
      {1, kSecond, 2 * kSecond, false},
      {1, 2 * kSecond, 3 * kSecond, true, Then::Withdraw},
      {0, 0, kSecond, false},
      {1, 2 * kSecond, 3 * kSecond, false}}},
    {"an ended stream holds nobody back",
     2,
     {{0, 0, kSecond / 10, false},
      {0, 0, -1, false},
      {1, 0, 5 * kSecond, false},
      {1, 5 * kSecond, 10 * kSecond, false}}},
    {"a stream waiting at a gap counts as far as its offer",
     2,
     {{0, 0, kSecond, false},
      {1, 0, 2 * kSecond, false},
      {0, 5 * kSecond, 6 * kSecond, true, Then::KeepWaiting}, // pictures resume 4 s later: they wait
      {1, kSecond * 5 / 2, 3 * kSecond, false}}},             // and the sound passes (no deadlock)
    {"three streams: the slowest running one decides",
     3,
     {{0, 0, 3 * kSecond, false},
      {1, 0, 3 * kSecond, false},
      {2, 0, kSecond / 2, false},
      {0, 3 * kSecond, 4 * kSecond, true, Then::Withdraw},
      {2, kSecond / 2, 3 * kSecond, false},
      {0, 3 * kSecond, 4 * kSecond, false}}},
};

TEST(AviMuxSchedule, PacingKeepsEveryStreamWithinASecondOfTheSlowest)
{
    for (const PacingCase &c : kPacingCases) {
        SCOPED_TRACE(c.name);
        AviMuxSchedule schedule;
        schedule.reset(c.streams, 0);
        int n = 0;
        for (const Step &step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(n++));
            if (step.end < 0) {
                schedule.ended(step.stream);
                continue;
            }
            // Each stream in the table starts at 0, so nothing is shifted and the place equals the
            // start.
            const std::int64_t place = schedule.placeOf(step.stream, step.start);
            // The offer has to be registered before mustWait is asked, because the verdict is
            // about that offer.
            schedule.offer(step.stream, place);
            EXPECT_EQ(schedule.mustWait(step.stream), step.waits);
            // KeepWaiting matches neither branch, so the offer stands and the following steps are
            // judged against it.
            if (step.then == Then::Deliver)
                schedule.delivered(step.stream, step.end);
            else if (step.then == Then::Withdraw)
                schedule.withdraw(step.stream);
        }
    }
}

// Whatever the offers, the one that starts earliest may always go: the inputs never all wait.
TEST(AviMuxSchedule, TheEarliestOfferNeverWaits)
{
    const std::int64_t offers[][2] = {
        {0, 0}, {5 * kSecond, 0}, {0, 5 * kSecond}, {3 * kSecond, 3 * kSecond}, {kSecond * 7, kSecond * 9}};
    for (const auto &pair : offers) {
        AviMuxSchedule schedule;
        // A master of -1 means there is none, which leaves pacing alone at work.
        schedule.reset(2, -1);
        schedule.offer(0, pair[0]);
        schedule.offer(1, pair[1]);
        // When both offers are equal, stream 0 is taken as the earliest.
        const int earliest = pair[0] <= pair[1] ? 0 : 1;
        EXPECT_FALSE(schedule.mustWait(earliest)) << pair[0] << " " << pair[1];
    }
}

TEST(AviMuxSchedule, ReleasedOrWithdrawnNothingWaits)
{
    AviMuxSchedule schedule;
    schedule.reset(2, 0);
    // Stream 0 has delivered nothing and counts as 0, so an offer at 5 s is well past the allowed
    // lead.
    schedule.offer(1, 5 * kSecond);
    EXPECT_TRUE(schedule.mustWait(1));
    EXPECT_FALSE(schedule.droppedAfterRelease(1));
    // Release ends the waiting, but an offer that ran too far ahead is from then on reported as
    // one to drop.
    schedule.release();
    EXPECT_FALSE(schedule.mustWait(1));
    EXPECT_TRUE(schedule.droppedAfterRelease(1)) << "let go, it would run ahead of stream 0";
    schedule.offer(0, 0);
    EXPECT_FALSE(schedule.droppedAfterRelease(0)) << "the stream behind goes on";

    schedule.reset(2, 0);
    EXPECT_FALSE(schedule.released()) << "a new file paces again";
    schedule.offer(1, 5 * kSecond);
    schedule.withdraw(1);
    EXPECT_FALSE(schedule.mustWait(1));
}

TEST(AviMuxSchedule, PrimingBeforeZeroCountsAsPartOfTheStream)
{
    AviMuxSchedule schedule;
    schedule.reset(2, 0);
    // The first start of a stream fixes its shift, so the order of these calls matters: -250,000
    // gives a shift of 250,000, which puts it at 0 and a later 0 at 250,000. Stream 0 begins at 0,
    // gets no shift, and its later -5 stays where it is.
    EXPECT_EQ(schedule.placeOf(1, -250'000), 0);
    EXPECT_EQ(schedule.placeOf(1, 0), 250'000);
    EXPECT_EQ(schedule.placeOf(0, 0), 0);
    EXPECT_EQ(schedule.placeOf(0, -5), -5) << "only the first sample fixes the priming";
}

struct PlacementCase {
    const char *name;
    std::int64_t masterWritten;
    bool masterEnded;
    int stream;
    std::int64_t place;
    Placement expected;
};

// The boundary itself counts as past the master. With 2 s written, a packet at 1 s is written,
// while one at exactly 2 s is held as long as the master runs and dropped once the master has
// ended there.
const PlacementCase kPlacementCases[] = {
    {"the master itself is always written", 0, false, 0, 9 * kSecond, Placement::Write},
    {"behind what the master has written", 2 * kSecond, false, 1, kSecond, Placement::Write},
    {"beyond it, it waits for the master", 2 * kSecond, false, 1, 2 * kSecond, Placement::Hold},
    {"before the master's end", 2 * kSecond, true, 1, kSecond, Placement::Write},
    {"at the master's end it is left out", 2 * kSecond, true, 1, 2 * kSecond, Placement::Drop},
};

TEST(AviMuxSchedule, PacketsOfOtherStreamsAgainstTheMaster)
{
    for (const PlacementCase &c : kPlacementCases) {
        SCOPED_TRACE(c.name);
        AviMuxSchedule schedule;
        schedule.reset(2, 0);
        // The written time also serves as the master's end, so in the ended rows the master stops
        // exactly where its writing did.
        schedule.masterWrote(c.masterWritten);
        if (c.masterEnded)
            schedule.masterEndedAt(c.masterWritten);
        EXPECT_EQ(schedule.placement(c.stream, c.place), c.expected);
    }
    AviMuxSchedule none;
    none.reset(2, -1);
    EXPECT_EQ(none.placement(1, 100 * kSecond), Placement::Write) << "without a master all is written";
    EXPECT_FALSE(none.masterPassed(0));
}

} // namespace
