// InterruptWatch in child processes of its own: every Ctrl+C becomes a stop request, also while
// the process keeps starting and ending threads, and a second one ends the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/kernel/interrupt_watch.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kChildBound = 20s; // how long a child waits for each of its signals
constexpr int kNoRequest = 3;     // the child's status when no request came
constexpr int kNotEnded = 4;      // when the second SIGINT did not end it

void say(int fd, const char *line) { (void)!::write(fd, line, std::char_traits<char>::length(line)); }

// Starts and ends threads on the calling thread too until the request comes, as the converting
// thread does when it runs the graph.
bool waitForRequest(const platform::InterruptWatch &watch)
{
    const auto deadline = std::chrono::steady_clock::now() + kChildBound;
    while (!watch.requested() && std::chrono::steady_clock::now() < deadline)
        std::thread([] {}).join();
    return watch.requested();
}

// The child's life: a watch, then threads that keep starting and ending short-lived threads, as a
// conversion's graph and its encoder's slice threads do while it gets going (the moments when a
// signal handler's run was found to be lost). Reports "ready", then "stopped" once the request
// came; with `second`, then waits for the second SIGINT to end it. With `ignored` the child starts
// with SIGINT ignored, as a job that a script starts in the background does.
[[noreturn]] void childMain(int report, bool second, bool ignored)
{
    if (ignored)
        std::signal(SIGINT, SIG_IGN);
    std::atomic<bool> running{true};
    std::vector<std::thread> churn;
    int status = 0;
    {
        platform::InterruptWatch watch;
        for (int i = 0; i < 3; ++i)
            churn.emplace_back([&running] {
                while (running.load())
                    std::thread([] {}).join();
            });
        say(report, watch.active() ? "ready\n" : "inactive\n");
        if (!waitForRequest(watch)) {
            status = kNoRequest;
        } else {
            say(report, "stopped\n");
            if (second) {
                std::this_thread::sleep_for(kChildBound);
                status = kNotEnded;
            }
        }
        running.store(false);
        for (std::thread &t : churn)
            t.join();
    }
    ::_exit(status);
}

// One child as the parent sees it: its report pipe and its end.
class WatchedChild {
public:
    WatchedChild(bool second, bool ignored)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ends[0]);
            childMain(ends[1], second, ignored);
        }
        ::close(ends[1]);
        report_ = ends[0];
    }
    ~WatchedChild()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (report_ >= 0)
            ::close(report_);
    }
    WatchedChild(const WatchedChild &) = delete;
    WatchedChild &operator=(const WatchedChild &) = delete;

    pid_t pid() const { return pid_; }

    // The next line of the report without its end, or what came before the bound ran out.
    std::string nextLine()
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + kChildBound + 10s;
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd wanted{report_, POLLIN, 0};
            if (::poll(&wanted, 1, 100) != 1)
                continue;
            if (::read(report_, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }

    // The wait status once the child has ended; -1 when it is still running after the bound.
    int end()
    {
        const auto deadline = std::chrono::steady_clock::now() + kChildBound + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int report_ = -1;
};

// Each Ctrl+C lands on whichever thread the kernel picks, often one that is just being started or
// ended; every one of them must reach the request, also where SIGINT was inherited ignored.
TEST(InterruptWatch, EveryCtrlCBecomesARequestWhileThreadsComeAndGo)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WatchedChild child(false, round % 2 == 1);
        ASSERT_GT(child.pid(), 0);
        ASSERT_EQ(child.nextLine(), "ready");
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
        ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
        EXPECT_EQ(child.nextLine(), "stopped") << "the request never came";
        const int status = child.end();
        ASSERT_NE(status, -1) << "the child did not end after its stop";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
}

// The second Ctrl+C ends the process the ordinary way, even while its main thread waits for
// something else and also where SIGINT was inherited ignored.
TEST(InterruptWatch, ASecondCtrlCEndsTheProcessBySignal)
{
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "inherited ignored" : "inherited with its default action");
        WatchedChild child(true, ignored);
        ASSERT_GT(child.pid(), 0);
        ASSERT_EQ(child.nextLine(), "ready");
        ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
        ASSERT_EQ(child.nextLine(), "stopped");
        ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
        const int status = child.end();
        ASSERT_NE(status, -1) << "the second SIGINT did not end the child";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "wait status " << status;
    }
}

} // namespace
