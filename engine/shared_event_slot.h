// An event that one thread replaces and others pick up: the UI thread stores a fresh one before a
// playback, the frame pump loads it for every sample.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform {
class Event;
}

// A plain mutex rather than std::atomic<std::shared_ptr>: libstdc++'s atomic shared pointer keeps
// its lock in a pointer bit that the thread checkers cannot see, so every use looks like a race.
class SharedEventSlot {
public:
    std::shared_ptr<platform::Event> load() const
    {
        std::lock_guard guard(lock_);
        return event_;
    }
    void store(std::shared_ptr<platform::Event> event)
    {
        std::lock_guard guard(lock_);
        event_ = std::move(event);
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<platform::Event> event_;
};
