// The worker thread and its command channel.
#include "filters/worker_thread.h"

#include <array>
#include <new>
#include <system_error>

#include "platform/com/class_registry.h"

namespace filters {
namespace {

ComLibrary defaultLookup()
{
    // The component library is linked into this process: the lookup of its initialiser by
    // name always succeeds here.
    return {&CoInitializeEx, &CoUninitialize};
}

std::atomic<ComLibraryLookup> gLookup{&defaultLookup};

} // namespace

void setComLibraryLookup(ComLibraryLookup lookup)
{
    gLookup.store(lookup ? lookup : &defaultLookup, std::memory_order_release);
}

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() { joinThread(); }

bool WorkerThread::create()
{
    std::lock_guard lock(senderLock_);
    if (thread_.load(std::memory_order_acquire))
        return false;
    endedEvent_.reset();
    std::thread *started = nullptr;
    try {
        started = new std::thread(&WorkerThread::entry, this);
    } catch (const std::system_error &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
    thread_.store(started, std::memory_order_release);
    return true;
}

HRESULT WorkerThread::sendCommand(WorkerCommand command)
{
    std::lock_guard lock(senderLock_);
    if (!thread_.load(std::memory_order_acquire))
        return E_FAIL;
    command_.store(static_cast<std::uint32_t>(command), std::memory_order_release);
    requestEvent_.set();
    // The reply comes first when both are set. A thread that has already ended (its start-up
    // failed) would never answer: that is a failed send, not a hang.
    const std::array<platform::Event *, 2> waitSet{&replyEvent_, &endedEvent_};
    if (platform::waitAny(waitSet) != 0) {
        requestEvent_.reset();
        return E_FAIL;
    }
    return replyValue_.load(std::memory_order_acquire);
}

WorkerCommand WorkerThread::waitForCommand()
{
    requestEvent_.wait();
    return static_cast<WorkerCommand>(command_.load(std::memory_order_acquire));
}

bool WorkerThread::peekCommand(WorkerCommand *command)
{
    if (!requestEvent_.wait(0))
        return false;
    if (command)
        *command = static_cast<WorkerCommand>(command_.load(std::memory_order_acquire));
    return true;
}

void WorkerThread::reply(HRESULT result)
{
    replyValue_.store(result, std::memory_order_release);
    requestEvent_.reset();
    replyEvent_.set();
}

void WorkerThread::joinThread()
{
    std::thread *thread = thread_.exchange(nullptr, std::memory_order_acq_rel);
    if (!thread)
        return;
    if (thread->joinable())
        thread->join();
    delete thread;
}

void WorkerThread::entry(WorkerThread *self)
{
    const ComLibrary library = gLookup.load(std::memory_order_acquire)();
    const HRESULT initialised =
        library.initialise ? library.initialise(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE)
                           : E_FAIL;
    const DWORD code = self->threadBody();
    if (SUCCEEDED(initialised) && library.uninitialise)
        library.uninitialise();
    self->exitCode_.store(code, std::memory_order_release);
    self->endedEvent_.set();
}

} // namespace filters
