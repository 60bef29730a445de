// Events on one shared mutex with a condition variable per waiter.
#include "platform/kernel/event.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <mutex>

namespace platform {
namespace {

// One lock for every event: a wait over several events must look at all of them and
// register with all of them atomically, which per-event locks could only do by taking them
// in a global order. Critical sections are tiny, so contention stays negligible.
// (std::mutex is constant-initialised, so events in static objects can use it at any time.)
std::mutex gEventLock;

} // namespace

// One call of waitAny: looks at the events and, while it sleeps, is registered with each of
// them. Every member runs with gEventLock held.
class EventWait {
public:
    EventWait(std::span<Event *const> events) : events_(events) {}
    EventWait(const EventWait &) = delete;
    EventWait &operator=(const EventWait &) = delete;

    // Deregisters on every way out, including an allocation failure halfway through.
    ~EventWait()
    {
        for (std::size_t i = 0; i < registered_; ++i) {
            auto &list = events_[i]->waiters_;
            list.erase(std::find(list.begin(), list.end(), &wakeUp_));
        }
    }

    // The index of the first signalled event, clearing it if it is auto-reset; -1 if none.
    int takeSignalled()
    {
        for (std::size_t i = 0; i < events_.size(); ++i) {
            Event &e = *events_[i];
            if (e.signalled_) {
                if (!e.manualReset_)
                    e.signalled_ = false;
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    void registerWithAll()
    {
        for (Event *e : events_) {
            e->waiters_.push_back(&wakeUp_);
            ++registered_;
        }
    }

    std::condition_variable &wakeUp() { return wakeUp_; }

    static void notifyAll(Event &e)
    {
        for (std::condition_variable *waiter : e.waiters_)
            waiter->notify_one();
    }

private:
    std::span<Event *const> events_;
    std::condition_variable wakeUp_;
    std::size_t registered_ = 0;
};

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), signalled_(initiallySet) {}

Event::~Event()
{
    std::lock_guard lock(gEventLock);
    assert(waiters_.empty() && "an event was destroyed while a thread waits on it");
}

void Event::set()
{
    std::lock_guard lock(gEventLock);
    signalled_ = true;
    // Every waiter is woken, even for an auto-reset event: a woken waiter may take another
    // event of its set instead, and then this one must still reach a waiter that wants it.
    // Notifying under the lock keeps each condition variable alive until its waiter has
    // deregistered.
    EventWait::notifyAll(*this);
}

void Event::reset()
{
    std::lock_guard lock(gEventLock);
    signalled_ = false;
}

bool Event::wait(std::uint32_t timeoutMs)
{
    Event *const self[] = {this};
    return waitAny(self, timeoutMs) == 0;
}

int waitAny(std::span<Event *const> events, std::uint32_t timeoutMs)
{
    if (events.empty())
        return kWaitTimeout;

    // Fixed before the lock is taken, so that time spent getting the lock counts too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);

    std::unique_lock lock(gEventLock);
    EventWait wait(events);
    int index = wait.takeSignalled();
    if (index >= 0 || timeoutMs == 0)
        return index >= 0 ? index : kWaitTimeout;

    wait.registerWithAll();
    for (;;) {
        if (timeoutMs == kInfinite) {
            wait.wakeUp().wait(lock);
        } else if (wait.wakeUp().wait_until(lock, deadline) == std::cv_status::timeout) {
            // A set that arrived together with the time-out still counts.
            index = wait.takeSignalled();
            break;
        }
        index = wait.takeSignalled();
        if (index >= 0)
            break;
    }
    return index >= 0 ? index : kWaitTimeout;
}

} // namespace platform
