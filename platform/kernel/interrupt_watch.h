// InterruptWatch: Ctrl+C (SIGINT) turned into a stop request that any thread can poll.
#pragma once

#include <atomic>
#include <csignal>
#include <thread>

namespace platform {

// While one lives, the first SIGINT sent to the process sets requested(); the second ends the
// process at once with SIGINT's default action (killed by the signal, exit status 130 in a shell).
//
// The constructor blocks SIGINT in the calling thread and starts a thread of its own that alone
// takes it, through a signal descriptor: no signal handler runs, so the request does not depend on
// which thread the kernel picks for the signal or on what that thread is doing (starting a thread,
// waiting in a library, being held back by a sanitizer). Threads the caller starts afterwards
// inherit the block; threads already running keep SIGINT as it was and could take it with its
// default action, so construct the watch before starting any.
//
// While the watch lives SIGINT has its default action, also where it was ignored or handled.
// Construct and destroy on the same thread, one watch at a time. The destructor stops the watching
// thread and gives SIGINT its previous action and the calling thread its signal mask back: a
// SIGINT that arrives after the watch has ended then acts as if there had been no watch. When the
// watch cannot be set up (no descriptor, no thread) active() is false, SIGINT is left as it was,
// and requested() stays false.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

    // Any thread, without waiting.
    bool requested() const { return requested_.load(std::memory_order_acquire); }
    bool active() const { return watcher_.joinable(); }

private:
    void watch();

    int signalFd_ = -1; // read by the watching thread only
    int wakeFd_ = -1;   // eventfd: written by the destructor, read by the watching thread
    sigset_t previousMask_{};
    struct sigaction previousAction_ {};
    std::thread watcher_;
    std::atomic<bool> requested_{false}; // set by the watching thread, read by any
};

} // namespace platform
