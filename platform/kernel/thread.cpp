// Worker threads over std::thread with an end-of-function event for timed joins.
#include "platform/kernel/thread.h"

#include <system_error>

namespace platform {

Thread::~Thread() { join(kInfinite); }

bool Thread::start(std::function<unsigned()> function)
{
    if (thread_.joinable() || !function)
        return false;
    finished_.reset();
    workerId_.store(std::thread::id(), std::memory_order_relaxed);
    exitCode_.store(0, std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread([this, function = std::move(function)] {
            workerId_.store(std::this_thread::get_id(), std::memory_order_relaxed);
            const unsigned code = function();
            exitCode_.store(code, std::memory_order_release);
            running_.store(false, std::memory_order_release);
            // Last touch of this object by the thread: once the owner sees the event it may
            // join and destroy us.
            finished_.set();
        });
    } catch (const std::system_error &) {
        running_.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

bool Thread::join(std::uint32_t timeoutMs)
{
    if (workerId_.load(std::memory_order_relaxed) == std::this_thread::get_id())
        return false;
    if (!thread_.joinable())
        return true;
    if (!finished_.wait(timeoutMs))
        return false;
    thread_.join();
    // Ids are reused by later threads; this one must not be mistaken for them.
    workerId_.store(std::thread::id(), std::memory_order_relaxed);
    return true;
}

} // namespace platform
