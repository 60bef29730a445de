// How many threads a piece of work spreads over on this machine.
#pragma once

namespace platform {

// One a processor, at least 1 and at most `cap` (itself at least 1). Each caller names its cap
// beside the reason for it: past some count a kind of work gains nothing from more threads.
// Any thread.
int threadsForThisMachine(int cap);

} // namespace platform
