// Ending the process past the libraries' static destructors: what was written arrives, the
// status is kept, and the at_quick_exit handlers (the temporary directory's removal) run.
#include "platform/kernel/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr char kHandlerLine[] = "quick-exit handler ran\n";

void writeHandlerLine()
{
    // Past endProcess's flush, so straight to the descriptor.
    const ssize_t written = ::write(STDOUT_FILENO, kHandlerLine, sizeof kHandlerLine - 1);
    (void)written;
}

// The child's output through a pipe, where stdout is fully buffered: nothing reaches the
// parent unless it is flushed.
std::string expectedStdioText()
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "stdio line " + std::to_string(i) + "\n";
    return text;
}

[[noreturn]] void child(int status)
{
    std::at_quick_exit(writeHandlerLine);
    std::fputs(expectedStdioText().c_str(), stdout);
    std::cout << "the last line, through std::cout\n"; // no std::endl: unflushed
    platform::endProcess(status);
}

struct ExitCase {
    int status;
};
const ExitCase kCases[] = {{0}, {1}, {37}};

class ProcessExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessExitTest, OutputArrivesWholeAndTheStatusIsKept)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::fflush(nullptr); // nothing of the parent's buffers is written twice
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        child(GetParam().status);
    }
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0)
            break;
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    int waitStatus = 0;
    ASSERT_EQ(::waitpid(pid, &waitStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(waitStatus)) << "wait status " << waitStatus;
    EXPECT_EQ(WEXITSTATUS(waitStatus), GetParam().status);
    EXPECT_EQ(output, expectedStdioText() + "the last line, through std::cout\n" + kHandlerLine);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ProcessExitTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return "Status" + std::to_string(info.param.status); });

} // namespace
