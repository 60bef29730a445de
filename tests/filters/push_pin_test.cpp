// The push pin's worker thread: activation, the command protocol and the push loop.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "leak_check.h"
#include "platform/kernel/clock.h"

using namespace filters_test;
using filters::WorkerCommand;

namespace {

// Runs a source filter with a push pin against a test receiver. Pausing or running the filter
// starts a worker for a connected pin, which fills samples and delivers them until the data ends,
// a fill fails, the receiver refuses or Stop is called. The worker obeys commands sent from the
// caller's thread, and Stop returns only after it has ended, so counters and received samples are
// stable from then on. Hooks and gates are set before the pin is activated, because the worker
// uses them on its own thread.
class PushPinTest : public LeakCheckedTest {
protected:
    // The lookup outlives a single test, so it is put back here, which also happens when an ASSERT
    // leaves a test early.
    void TearDown() override
    {
        filters::setComLibraryLookup(nullptr);
        LeakCheckedTest::TearDown();
    }
};

// A one-shot gate a fill can wait at.
class Gate {
public:
    // The gate stays open for good, so a wait that comes later returns at once and no signal is
    // lost.
    void open()
    {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_);
        // The predicate covers both a gate opened before the wait and a spurious wake-up.
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

TEST_F(PushPinTest, PauseWithAnUnconnectedPinStartsNoThread)
{
    Rig rig;
    ASSERT_EQ(rig.source->Pause(), S_OK);
    EXPECT_EQ(rig.source->state(), State_Paused);
    EXPECT_FALSE(rig.pin()->threadExists());
    EXPECT_EQ(rig.pin()->threadStarts.load(), 0);
    EXPECT_EQ(rig.source->Stop(), S_OK);
}

TEST_F(PushPinTest, PausingTwiceStartsOneThreadThatStreamsUntilStop)
{
    Rig rig;
    ASSERT_EQ(rig.connect(), S_OK);
    ASSERT_EQ(rig.source->Pause(), S_OK);
    ASSERT_EQ(rig.source->Pause(), S_OK);
    EXPECT_EQ(rig.pin()->onActivate(), S_FALSE) << "already active";
    EXPECT_TRUE(rig.pin()->threadExists());

    // The pool has two buffers, so five samples show that buffers return and are used again.
    ASSERT_TRUE(rig.receiver->waitForSamples(5));
    ASSERT_EQ(rig.source->Stop(), S_OK);
    EXPECT_FALSE(rig.pin()->threadExists());
    // Can be compared exactly because Stop has already joined the worker.
    EXPECT_EQ(rig.pin()->threadStarts.load(), 1);
    EXPECT_EQ(rig.pin()->threadEnds.load(), 1);
    EXPECT_EQ(rig.pin()->lastExitCode(), 0u);

    // Samples arrive in the order they were filled, as filled.
    const auto samples = rig.receiver->samples();
    // The cast follows the wrap of a byte: sample 256 would be expected to start with 0 again.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].firstByte, static_cast<BYTE>(i));
        EXPECT_EQ(samples[i].start, static_cast<REFERENCE_TIME>(i));
        EXPECT_EQ(samples[i].length, 64) << "a fresh sample's data length is its size";
    }
    EXPECT_EQ(rig.receiver->endOfStreamCount(), 0);

    // A second run starts a new thread.
    ASSERT_EQ(rig.source->Run(0), S_OK);
    // The receiver keeps the first run's samples, so one more than that total proves that the
    // second run delivered.
    ASSERT_TRUE(rig.receiver->waitForSamples(samples.size() + 1));
    ASSERT_EQ(rig.source->Stop(), S_OK);
    EXPECT_EQ(rig.pin()->threadStarts.load(), 2);
}

TEST_F(PushPinTest, StopWaitsForTheSampleInHand)
{
    Rig rig;
    Gate entered;
    Gate release;
    // Holds only the first fill: it reports through entered that the worker is inside, then blocks
    // until the test opens release.
    rig.pin()->fill = [&](IMediaSample *, int index) {
        if (index == 0) {
            entered.open();
            release.wait();
        }
        return S_OK;
    };
    ASSERT_EQ(rig.connect(), S_OK);
    ASSERT_EQ(rig.source->Pause(), S_OK);
    // Makes sure a fill is under way before Stop is called; otherwise Stop might find nothing to
    // wait for.
    entered.wait();

    std::atomic<bool> stopped{false};
    // The -1 means not recorded yet. The stopper reads the counter straight after Stop, so a Stop
    // that returned early would record 0.
    std::atomic<int> fillsDoneWhenStopped{-1};
    std::thread stopper([&] {
        rig.source->Stop();
        fillsDoneWhenStopped = rig.pin()->fillReturns.load();
        stopped = true;
    });
    // Stop cannot return while the fill is held: nothing but the gate lets it go. The pause
    // gives a Stop that does not wait the chance to show it.
    platform::sleepMs(20);
    EXPECT_FALSE(stopped.load());
    // Has to come before the join, as Stop waits for this fill and the join waits for Stop.
    release.open();
    stopper.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_GE(fillsDoneWhenStopped.load(), 1) << "Stop returned before the held fill did";
    EXPECT_EQ(rig.pin()->fillCalls.load(), rig.pin()->fillReturns.load());
    EXPECT_FALSE(rig.pin()->threadExists());
}

TEST_F(PushPinTest, EndOfDataSendsOneEndOfStreamAndIdlesUntilStop)
{
    Rig rig;
    // S_FALSE marks the end of the data: indices 0 to 2 are delivered and index 3 ends the stream,
    // which makes 4 calls but 3 samples.
    rig.pin()->fill = [](IMediaSample *, int index) { return index < 3 ? S_OK : S_FALSE; };
    ASSERT_EQ(rig.connect(), S_OK);
    ASSERT_EQ(rig.source->Run(0), S_OK);
    ASSERT_TRUE(rig.receiver->waitForEndOfStream(1));
    EXPECT_TRUE(rig.pin()->threadExists()) << "idle, not ended";
    ASSERT_EQ(rig.source->Stop(), S_OK);
    EXPECT_EQ(rig.receiver->endOfStreamCount(), 1);
    EXPECT_EQ(rig.receiver->samples().size(), 3u);
    EXPECT_EQ(rig.pin()->fillCalls.load(), 4);
}

TEST_F(PushPinTest, ARefusedDeliveryEndsThePushWithoutEndOfStream)
{
    Rig rig;
    // The index counts from 0, so the second sample is refused. The receiver still records it,
    // hence two samples and two fills below.
    rig.receiver->refuseAt = 1;
    ASSERT_EQ(rig.connect(), S_OK);
    ASSERT_EQ(rig.source->Run(0), S_OK);
    ASSERT_TRUE(rig.receiver->waitForSamples(2));
    ASSERT_EQ(rig.source->Stop(), S_OK);
    EXPECT_EQ(rig.receiver->samples().size(), 2u) << "nothing after the refusal";
    EXPECT_EQ(rig.pin()->fillCalls.load(), 2);
    EXPECT_EQ(rig.receiver->endOfStreamCount(), 0);
}

TEST_F(PushPinTest, AFailedFillEndsTheStreamAndAbortsTheGraph)
{
    Rig rig;
    ComPtr<TestGraph> graph = platform::makeComObject<TestGraph>();
    // Without a graph the filter would have nowhere to report the error that this test waits for.
    ASSERT_EQ(rig.source->JoinFilterGraph(graph.get(), u"Source"), S_OK);
    rig.pin()->fill = [](IMediaSample *, int index) { return index < 2 ? S_OK : E_OUTOFMEMORY; };
    ASSERT_EQ(rig.connect(), S_OK);
    ASSERT_EQ(rig.source->Run(0), S_OK);
    ASSERT_TRUE(graph->waitForEvents(1));
    ASSERT_TRUE(rig.receiver->waitForEndOfStream(1));
    ASSERT_EQ(rig.source->Stop(), S_OK);

    const auto events = graph->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EC_ERRORABORT);
    // The first parameter carries the fill's own error code to the graph.
    EXPECT_EQ(events[0].param1, E_OUTOFMEMORY);
    EXPECT_EQ(events[0].param2, 0);
    EXPECT_EQ(rig.receiver->samples().size(), 2u);
    EXPECT_EQ(rig.receiver->endOfStreamCount(), 1);
    // graph is declared after rig and so is destroyed first; the filter has to leave it before
    // that.
    rig.source->JoinFilterGraph(nullptr, nullptr);
}

TEST_F(PushPinTest, StopSucceedsWhileEveryBufferIsHeldDownstream)
{
    Rig rig;
    // Held samples never return to the pool, so after two deliveries the worker has no buffer to
    // fill. Stop must end that wait itself, or it would block on the join.
    rig.receiver->holdSamples = true;
    ASSERT_EQ(rig.connect(), S_OK);
    ASSERT_EQ(rig.source->Run(0), S_OK);
    ASSERT_TRUE(rig.receiver->waitForSamples(2)); // both buffers are now downstream
    ASSERT_EQ(rig.source->Stop(), S_OK);
    EXPECT_FALSE(rig.pin()->threadExists());
    EXPECT_EQ(rig.receiver->samples().size(), 2u);
    rig.receiver->releaseHeld();
}

TEST_F(PushPinTest, CommandsFollowTheProtocol)
{
    Rig rig; // not connected: the thread is driven by hand
    TestPushPin *pin = rig.pin();
    EXPECT_EQ(pin->sendCommand(WorkerCommand::Init), E_FAIL) << "no thread";
    ASSERT_TRUE(pin->create());
    EXPECT_FALSE(pin->create()) << "one thread at a time";
    // Init must be the first command. An earlier one is refused, but the thread survives and can
    // still take Init, and the start hook has not run by then.
    EXPECT_EQ(pin->sendCommand(WorkerCommand::Pause), E_UNEXPECTED) << "before Init";
    EXPECT_EQ(pin->threadStarts.load(), 0);
    EXPECT_EQ(pin->sendCommand(WorkerCommand::Init), S_OK);
    EXPECT_EQ(pin->threadStarts.load(), 1);
    // A value the worker does not know is answered and the loop goes on, as the next two commands
    // show.
    EXPECT_EQ(pin->sendCommand(static_cast<WorkerCommand>(9)), E_NOTIMPL);
    EXPECT_EQ(pin->sendCommand(WorkerCommand::Stop), S_OK);
    EXPECT_EQ(pin->sendCommand(WorkerCommand::Exit), S_OK);
    // Exit only tells the thread to finish; its end count and exit code are read after the join.
    pin->joinThread();
    EXPECT_EQ(pin->threadEnds.load(), 1);
    EXPECT_EQ(pin->lastExitCode(), 0u);
}

TEST_F(PushPinTest, AFailedThreadStartLeavesTheFilterStoppedAndThePinUnusable)
{
    Rig rig;
    // Makes the start hook fail. The worker then ends with exit code 1, and Pause returns the
    // hook's error unchanged.
    rig.pin()->threadStartResult = VFW_E_RUNTIME_ERROR;
    ASSERT_EQ(rig.connect(), S_OK);
    EXPECT_EQ(rig.source->Pause(), VFW_E_RUNTIME_ERROR);
    EXPECT_EQ(rig.source->state(), State_Stopped);
    EXPECT_EQ(rig.pin()->threadEnds.load(), 1);
    // The ended thread's handle stays recorded: later activations fail.
    EXPECT_TRUE(rig.pin()->threadExists());
    // The recorded handle makes create() refuse a second thread, so the error is now E_FAIL and
    // not the hook's. Joining by hand, below, collects the ended thread.
    EXPECT_EQ(rig.source->Pause(), E_FAIL);
    EXPECT_EQ(rig.pin()->fillCalls.load(), 0);
    rig.pin()->joinThread();
    EXPECT_EQ(rig.pin()->lastExitCode(), 1u);
}

// The library is given as two plain function pointers, which carry no object, so the records are
// static. They are atomic because the calls come from the worker, and they keep their values
// between uses, so they are reset first.
struct LibraryCalls {
    static inline std::atomic<int> initialised{0};
    static inline std::atomic<std::uint32_t> flags{0};
    static inline std::atomic<int> uninitialised{0};
    static HRESULT initialise(void *, std::uint32_t coInit)
    {
        flags = coInit;
        ++initialised;
        return S_OK;
    }
    static void uninitialise() { ++uninitialised; }
};

TEST_F(PushPinTest, TheThreadSetsUpTheComponentLibraryWhenItIsThere)
{
    LibraryCalls::initialised = 0;
    LibraryCalls::uninitialised = 0;
    filters::setComLibraryLookup([] {
        return filters::ComLibrary{&LibraryCalls::initialise, &LibraryCalls::uninitialise};
    });
    {
        Rig rig;
        ASSERT_EQ(rig.connect(), S_OK);
        ASSERT_EQ(rig.source->Run(0), S_OK);
        ASSERT_TRUE(rig.receiver->waitForSamples(1));
        ASSERT_EQ(rig.source->Stop(), S_OK);
    }
    EXPECT_EQ(LibraryCalls::initialised.load(), 1);
    // COINIT_MULTITHREADED is 0 and COINIT_DISABLE_OLE1DDE is 4, so the two combined give 4.
    EXPECT_EQ(LibraryCalls::flags.load(), 4u) << "multithreaded, DDE disabled";
    EXPECT_EQ(LibraryCalls::uninitialised.load(), 1);

    // Without an initialiser the thread still streams, and does not uninitialise.
    LibraryCalls::uninitialised = 0;
    // Uninitialising must pair with an initialisation that took place, so this function is offered
    // but must not be called.
    filters::setComLibraryLookup([] { return filters::ComLibrary{nullptr, &LibraryCalls::uninitialise}; });
    {
        Rig rig;
        ASSERT_EQ(rig.connect(), S_OK);
        ASSERT_EQ(rig.source->Run(0), S_OK);
        ASSERT_TRUE(rig.receiver->waitForSamples(1));
        ASSERT_EQ(rig.source->Stop(), S_OK);
    }
    EXPECT_EQ(LibraryCalls::uninitialised.load(), 0);
}

} // namespace
