// How many threads a piece of work spreads over on this machine.
#include "platform/kernel/machine_threads.h"

#include <algorithm>
#include <thread>

namespace platform {

int threadsForThisMachine(int cap)
{
    // hardware_concurrency says 0 where it cannot tell: one thread then.
    const int processors = static_cast<int>(std::min(std::thread::hardware_concurrency(), 1024u));
    return std::clamp(processors, 1, std::max(cap, 1));
}

} // namespace platform
