// InterruptWatch: SIGINT blocked in the process's threads and taken by one thread through a
// signal descriptor.
#include "platform/kernel/interrupt_watch.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace platform {
namespace {

sigset_t interruptSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

void closeDescriptor(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Waits until one of the two descriptors can be read; the index of the first that can (0 or 1), or
// -1 on an error other than an interruption.
int waitReadable(int first, int second)
{
    pollfd wanted[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(wanted, second >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        return (wanted[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0 ? 0 : 1;
    }
}

} // namespace

InterruptWatch::InterruptWatch()
{
    // Blocked before the descriptor exists, so that no SIGINT from here on can take its default
    // action in this thread; one that is already pending is read from the descriptor at once.
    const sigset_t interrupt = interruptSet();
    pthread_sigmask(SIG_BLOCK, &interrupt, &previousMask_);
    // The second SIGINT ends the process by the default action, also where SIGINT was inherited
    // ignored (a job that a script starts in the background) or had a handler of the caller's.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(SIGINT, &defaultAction, &previousAction_);
    signalFd_ = ::signalfd(-1, &interrupt, SFD_CLOEXEC | SFD_NONBLOCK);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ >= 0 && wakeFd_ >= 0) {
        try {
            watcher_ = std::thread([this] { watch(); });
            return;
        } catch (const std::system_error &) {
        }
    }
    closeDescriptor(signalFd_);
    closeDescriptor(wakeFd_);
    sigaction(SIGINT, &previousAction_, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

InterruptWatch::~InterruptWatch()
{
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        watcher_.join();
    }
    closeDescriptor(signalFd_);
    closeDescriptor(wakeFd_);
    sigaction(SIGINT, &previousAction_, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

// The watching thread inherited the block from its creator and reads the signal from the
// descriptor, never through a handler.
void InterruptWatch::watch()
{
    for (;;) {
        if (waitReadable(wakeFd_, signalFd_) != 1)
            return;
        // Non-blocking: a signal taken meanwhile by a sigwait elsewhere sends it back to the poll.
        signalfd_siginfo taken{};
        if (::read(signalFd_, &taken, sizeof taken) == static_cast<ssize_t>(sizeof taken))
            break;
        if (errno != EAGAIN && errno != EINTR)
            return;
    }
    requested_.store(true, std::memory_order_release);

    // From now on SIGINT is open in this thread alone, with its default action: the second one
    // ends the process wherever its other threads are.
    const sigset_t interrupt = interruptSet();
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    waitReadable(wakeFd_, -1);
}

} // namespace platform
