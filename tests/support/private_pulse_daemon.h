// A PulseAudio daemon of a test process's own, for tests that kill and restart the sound server
// under a recording without touching the test run's shared daemon.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <signal.h>
#include <sys/types.h>

namespace test_support {

// One 440 Hz source "sine" (the default source), on a socket in `runtime` (an existing folder
// of mode 0700, which also takes the daemon's log). The process must point PULSE_SERVER at
// server() before Qt first touches sound. Stopped with SIGTERM on destruction.
class PrivateDaemon {
public:
    explicit PrivateDaemon(std::string runtime) : runtime_(std::move(runtime)) {}
    ~PrivateDaemon() { stop(SIGTERM); }
    PrivateDaemon(const PrivateDaemon &) = delete;
    PrivateDaemon &operator=(const PrivateDaemon &) = delete;

    std::string server() const { return "unix:" + runtime_ + "/native"; }
    // Starts it (again, on the same socket) and waits until `pactl info` answers: false when it
    // does not within 10 s.
    bool start();
    // Sends `signal` and reaps the daemon; nothing when it is not running.
    void stop(int signal);

private:
    std::string runtime_;
    pid_t pid_ = -1;
};

// For a test's child process: makes `folder`/runtime (0700), points XDG_RUNTIME_DIR and
// PULSE_SERVER at it and starts a daemon there. Null, with a "FAILED: ..." line printed for the
// parent, when any of that fails.
std::unique_ptr<PrivateDaemon> startPrivateDaemonIn(const std::string &folder);

} // namespace test_support
