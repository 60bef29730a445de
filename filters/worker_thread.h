// WorkerThread: a thread with a one-slot synchronous command channel, the first base of a
// push pin.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/com/hresult.h"
#include "platform/graph/graph_types.h"
#include "platform/kernel/event.h"

namespace filters {

enum class WorkerCommand : std::uint32_t {
    Init = 0,
    Pause = 1,
    Run = 2, // sent by nobody in this program; obeyed like Pause
    Stop = 3,
    Exit = 4,
};

// The component library's per-thread set-up as the worker thread finds it at run time. The
// layer's library is part of this process, so the default lookup always finds
// CoInitializeEx/CoUninitialize; a test may install another lookup, including one that finds
// nothing (initialise null), to see a thread that runs without the library.
struct ComLibrary {
    HRESULT (*initialise)(void *reserved, std::uint32_t coInit);
    void (*uninitialise)();
};
using ComLibraryLookup = ComLibrary (*)();
// Null restores the default. Affects threads started afterwards. Any thread.
void setComLibraryLookup(ComLibraryLookup lookup);

// The protocol: a sender (the graph's thread, one at a time under the sender lock) stores a
// command, sets the request event and waits for the reply event; the worker waits for (or
// peeks at) the request, and replies, which resets the request and sets the reply. The command
// and the reply value are atomic; the events order them.
//
// The thread runs threadBody() after setting up the component library for itself
// (multithreaded, DDE disabled: flags 4); a failed set-up is not fatal. Its exit code is
// threadBody's result.
class WorkerThread {
public:
    WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // The thread's work; runs on the worker thread.
    virtual DWORD threadBody() = 0;
    // Waits for a thread still recorded (one that ended by itself, or one a derived class
    // failed to stop) and closes its handle.
    virtual ~WorkerThread();

    // Starts the thread. False if one is already recorded or starting fails.
    bool create();
    // Sends a command and waits for its reply without a time limit. E_FAIL when no thread is
    // recorded, or when the thread has ended without replying.
    HRESULT sendCommand(WorkerCommand command);

    // Worker side. The request stays set until the reply.
    WorkerCommand waitForCommand();
    bool peekCommand(WorkerCommand *command);
    void reply(HRESULT result);

    bool threadExists() const { return thread_.load(std::memory_order_acquire) != nullptr; }
    // Takes the recorded thread out (atomically), waits for it to end and closes it. Does nothing
    // when none is recorded. Not from the worker thread itself.
    void joinThread();
    // threadBody's result of the last thread that ended.
    DWORD lastExitCode() const { return exitCode_.load(std::memory_order_acquire); }

private:
    static void entry(WorkerThread *self);

    platform::Event requestEvent_{true, false}; // manual reset: set while a command waits
    platform::Event replyEvent_{false, false};  // auto reset
    platform::Event endedEvent_{true, false};   // manual reset: the thread has left threadBody
    std::atomic<std::uint32_t> command_{0};
    std::atomic<HRESULT> replyValue_{S_OK};
    std::atomic<std::thread *> thread_{nullptr};
    std::mutex senderLock_;
    std::atomic<DWORD> exitCode_{0};
};

} // namespace filters
