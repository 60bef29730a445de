// Auto- and manual-reset events and waiting for any of several events.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr int kWaitTimeout = -1;

// A signal between threads. A manual-reset event stays set until reset() and releases every
// waiter; an auto-reset event releases one waiter and is cleared by that release (or by a
// wait that finds it set). Setting an event that is already set changes nothing: sets do not
// count.
//
// Every member may be called from any thread. The event must outlive all waits on it.
// Internally all events share one lock (held only for a few instructions, never across a
// call out); each waiter sleeps on a condition variable of its own that the events it waits
// for know, so a set wakes only the threads waiting for that event.
class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    ~Event();
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    void set();
    void reset();
    // True when signalled within the time-out (milliseconds, kInfinite for none; 0 polls); an
    // auto-reset event is consumed by the one waiter it releases.
    bool wait(std::uint32_t timeoutMs = kInfinite);

private:
    friend class EventWait; // the waiting machinery in event.cpp

    const bool manualReset_;
    bool signalled_;                                 // guarded by the shared event lock
    std::vector<std::condition_variable *> waiters_; // guarded by the shared event lock
};

// Waits until one of the events is set and returns its index: the lowest index when several
// are set, consuming only that one if it is auto-reset. kWaitTimeout when the time-out passes
// first (or the list is empty). The entries must not be null; an event may appear twice.
int waitAny(std::span<Event *const> events, std::uint32_t timeoutMs = kInfinite);

} // namespace platform
