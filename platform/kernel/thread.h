// Thread: a worker thread with an exit code and a join that can time out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/kernel/event.h"

namespace platform {

// Owned and driven (start, join, destruction) by one thread at a time; running() and
// exitCode() may be read from any thread. The function must not throw: an exception leaving
// it ends the program, as one leaving any thread does.
class Thread {
public:
    Thread() = default;
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;
    // Joins without a time-out.
    ~Thread();

    // Runs `function` on a new thread. False when a thread started earlier has not been
    // joined yet, when `function` is empty, or when the system cannot create a thread.
    bool start(std::function<unsigned()> function);

    // True once the thread has ended; it is then joined and this object may start another.
    // False when the time-out (milliseconds; kInfinite for none) passes first, or when called
    // from the thread itself. True at once when no thread was started.
    bool join(std::uint32_t timeoutMs = kInfinite);

    // From start until the function has returned.
    bool running() const { return running_.load(std::memory_order_acquire); }

    // The function's result once it has returned (running() false); 0 before.
    unsigned exitCode() const { return exitCode_.load(std::memory_order_acquire); }

private:
    std::thread thread_; // touched by the owner only
    // The worker's own id, stored by the worker first thing: join compares against it
    // without reading thread_, which the owner may still be assigning.
    std::atomic<std::thread::id> workerId_{};
    Event finished_{true, false}; // manual reset: set when the function has returned
    std::atomic<bool> running_{false};
    std::atomic<unsigned> exitCode_{0};
};

} // namespace platform
