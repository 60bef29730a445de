// The private PulseAudio daemon: started with posix_spawn, readiness polled with pactl.
#include "private_pulse_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bad_input_corpus.h"

namespace test_support {

// Spawns the daemon, then polls until pactl can reach it. On a timeout the child stays in pid_, so
// stop() or the destructor still ends and reaps it. A restart must follow stop(), because the
// spawn overwrites pid_.
bool PrivateDaemon::start()
{
    using namespace std::chrono_literals;
    std::vector<std::string> argv = {
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--disallow-exit",
        "--use-pid-file=no",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + runtime_ + "/native",
        "--load=module-sine-source source_name=sine rate=44100 frequency=440"};
    // These pointers lead into the strings of argv, which must stay unchanged until the spawn.
    std::vector<char *> raw;
    for (std::string &a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log = runtime_ + "/pulseaudio.log";
    // O_APPEND keeps the earlier output when a restart reuses the log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order added, so stderr joins stdout only once that is the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&pid_, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        return false;
    }
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < giveUp) {
        // pactl finds the daemon through PULSE_SERVER. The deadline is checked only between
        // attempts, so the last one may run past it.
        const bad_input::Run info = bad_input::runProgram({"pactl", "info"}, {std::chrono::seconds(5)});
        if (info.exited && info.exitCode == 0)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void PrivateDaemon::stop(int signal)
{
    // kill() with 0 or -1 would signal a whole group of processes, not one child.
    if (pid_ <= 0)
        return;
    kill(pid_, signal);
    int status = 0;
    // Blocks until the daemon has ended, so the signal must be one that ends it.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::unique_ptr<PrivateDaemon> startPrivateDaemonIn(const std::string &folder)
{
    // The daemon's own runtime files stay apart from the test run's daemon.
    const std::string runtime = folder + "/runtime";
    // An existing folder fails here too, so each `folder` serves one call.
    if (mkdir(runtime.c_str(), 0700) != 0) {
        std::printf("FAILED: cannot make %s\n", runtime.c_str());
        return nullptr;
    }
    // Set before start(), since the daemon inherits this environment.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto daemon = std::make_unique<PrivateDaemon>(runtime);
    setenv("PULSE_SERVER", daemon->server().c_str(), 1);
    if (!daemon->start()) {
        std::printf("FAILED: the private PulseAudio daemon did not start\n");
        return nullptr;
    }
    return daemon;
}

} // namespace test_support
