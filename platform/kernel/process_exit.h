// The end of a program: our own state torn down, then out without third-party destructors.
#pragma once

namespace platform {

// Ends the process with `status` without running the static destructors of the libraries we
// link. At exit() Qt Multimedia's static destructor (libQt6Multimedia's __cxa_finalize) drops
// its PulseAudio connection on the main thread while libpulse's own thread may still be
// handling a message from the sound server; libpulse then aborts in pdispatch.c ("_ref >= 1"),
// turning a finished run into a crash. Nothing of ours needs those destructors: by the time
// this is called the caller has destroyed its objects, windows, graphs and the QApplication.
//
// What it still does, in order: flushes every C stdio stream and std::cout, std::cerr and
// std::clog (so a piped listing such as --gtest_list_tests arrives whole); under
// AddressSanitizer runs the leak check that exit() would have run and, when it finds leaks,
// ends with a failing status (kLeakStatus unless `status` already fails); under
// ThreadSanitizer, fails likewise (kRaceStatus) when it printed a report; then the handlers
// registered with std::at_quick_exit (the private temporary directory's removal among them);
// then _Exit. Main thread only, once, after every thread of ours has been joined.
[[noreturn]] void endProcess(int status);

// The status endProcess ends with when the leak check finds leaks and `status` was 0: the
// sanitizers' own default exit code.
inline constexpr int kLeakStatus = 23;
// Likewise when ThreadSanitizer reported a race (or another error) and `status` was 0: its
// own default exit code. Reports of threads left unjoined, which it makes in its exit handler,
// are not made.
inline constexpr int kRaceStatus = 66;

} // namespace platform
