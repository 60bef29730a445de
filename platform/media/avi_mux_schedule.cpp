// The multiplexer's placement and interleaving rules.
#include "platform/media/avi_mux_schedule.h"

#include <algorithm>

namespace platform {

// Decides by arithmetic on 100-ns places when a stream's sample may enter the file. The caller
// turns a start time into a place with placeOf, announces it with offer and asks mustWait;
// delivered, withdraw or ended then closes the offer. Separately, placement compares a packet with
// the master's reach, which masterWrote and masterEndedAt keep current.
void AviMuxSchedule::reset(int streams, int master)
{
    streams_.assign(static_cast<std::size_t>(std::max(streams, 0)), Stream{});
    master_ = master >= 0 && master < streams ? master : -1;
    released_ = false;
    masterEnded_ = false;
    masterEnd_ = 0;
    masterWritten_ = 0;
}

std::int64_t AviMuxSchedule::placeOf(int stream, std::int64_t startHns)
{
    Stream &s = streams_[index(stream)];
    if (!s.primed) {
        s.primed = true;
        // A first start of -500000 fixes the priming at 500000, so that sample lands at 0 and a
        // later start of 200000 at 700000.
        s.priming = std::max<std::int64_t>(0, -startHns);
    }
    return startHns + s.priming;
}

std::int64_t AviMuxSchedule::progress(const Stream &s) const
{
    return s.offering ? std::max(s.deliveredEnd, s.offered) : s.deliveredEnd;
}

void AviMuxSchedule::offer(int stream, std::int64_t place)
{
    Stream &s = streams_[index(stream)];
    s.offering = true;
    s.offered = place;
}

bool AviMuxSchedule::mustWait(int stream) const { return !released_ && leadsTooFar(stream); }

bool AviMuxSchedule::leadsTooFar(int stream) const
{
    const Stream &s = streams_[index(stream)];
    if (!s.offering)
        return false;
    for (std::size_t j = 0; j < streams_.size(); ++j) {
        const Stream &other = streams_[j];
        // The limit itself is allowed: against a progress of 5000000, an offer at 15000000 goes in
        // and one at 15000001 waits.
        if (j != index(stream) && !other.ended && s.offered > progress(other) + kMaxLeadHns)
            return true;
    }
    return false;
}

void AviMuxSchedule::delivered(int stream, std::int64_t placeEnd)
{
    Stream &s = streams_[index(stream)];
    s.offering = false;
    // A sample that ends earlier than its predecessor must not move the progress back.
    s.deliveredEnd = std::max(s.deliveredEnd, placeEnd);
}

void AviMuxSchedule::withdraw(int stream) { streams_[index(stream)].offering = false; }

void AviMuxSchedule::ended(int stream)
{
    Stream &s = streams_[index(stream)];
    s.ended = true;
    s.offering = false;
}

AviMuxSchedule::Placement AviMuxSchedule::placement(int stream, std::int64_t place) const
{
    if (master_ < 0 || stream == master_)
        return Placement::Write;
    if (masterEnded_)
        return place >= masterEnd_ ? Placement::Drop : Placement::Write;
    // Equality also holds: until the master has written, masterWritten_ is 0 and a packet at place
    // 0 is kept back, in step with masterPassed.
    return place >= masterWritten_ ? Placement::Hold : Placement::Write;
}

void AviMuxSchedule::masterWrote(std::int64_t placeEnd)
{
    masterWritten_ = std::max(masterWritten_, placeEnd);
}

void AviMuxSchedule::masterEndedAt(std::int64_t placeEnd)
{
    masterEnded_ = true;
    masterEnd_ = placeEnd;
}

} // namespace platform
