// Ending the process past the libraries' static destructors.
#include "platform/kernel/process_exit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVR_LEAK_CHECK_AT_END 1
#endif
#endif
#if !defined(TVR_LEAK_CHECK_AT_END) && defined(__SANITIZE_ADDRESS__)
#define TVR_LEAK_CHECK_AT_END 1
#endif

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TVR_COUNT_RACE_REPORTS 1
#endif
#endif
#if !defined(TVR_COUNT_RACE_REPORTS) && defined(__SANITIZE_THREAD__)
#define TVR_COUNT_RACE_REPORTS 1
#endif

#if defined(TVR_LEAK_CHECK_AT_END)
#include <sanitizer/lsan_interface.h>
#endif

#if defined(TVR_COUNT_RACE_REPORTS)
namespace {
std::atomic<int> gRaceReports{0}; // any thread that ThreadSanitizer reports on; read at the end
} // namespace

// ThreadSanitizer's hook, called for every report it prints (suppressed ones are not). Its
// own exit handler, which quick_exit skips, is what would turn reports into a failing status.
extern "C" void __tsan_on_report(void *) { gRaceReports.fetch_add(1, std::memory_order_relaxed); }
#endif

namespace platform {

void endProcess(int status)
{
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
#if defined(TVR_LEAK_CHECK_AT_END)
    // exit() would have run this check from the sanitizer's own exit handler; quick_exit skips
    // it. The recoverable form reports and returns rather than ending the process itself, so
    // the handlers below still run. Reachable memory of the libraries' statics is not a leak.
    if (__lsan_do_recoverable_leak_check() != 0 && status == 0)
        status = kLeakStatus;
    std::fflush(nullptr);
#endif
#if defined(TVR_COUNT_RACE_REPORTS)
    if (gRaceReports.load(std::memory_order_relaxed) != 0 && status == 0)
        status = kRaceStatus;
#endif
    std::quick_exit(status);
}

} // namespace platform
