// The system reference clock and its timer thread.
#include "platform/graph/reference_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/com/ref_counted.h"
#include "platform/kernel/event.h"

namespace platform {
namespace {

// Raised in the constructor and lowered at the end of the destructor, after the join, so a clock
// stops counting only once its timer thread has ended.
std::atomic<long> gLiveClocks{0};

using Hns = std::chrono::duration<REFERENCE_TIME, std::ratio<1, 10'000'000>>;

REFERENCE_TIME steadyNowHns()
{
    return std::chrono::duration_cast<Hns>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The inverse of steadyNowHns: both count from the steady clock's epoch, so a due time serves
// directly as a wait deadline.
std::chrono::steady_clock::time_point toTimePoint(REFERENCE_TIME hns)
{
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(Hns(hns)));
}

class SystemClock final : public RefCounted<IReferenceClock> {
public:
    SystemClock() { gLiveClocks.fetch_add(1); }

    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IReferenceClock)
            return handOut(static_cast<IReferenceClock *>(this), out);
        return noInterface(out);
    }

    HRESULT GetTime(REFERENCE_TIME *time) override
    {
        if (!time)
            return E_POINTER;
        *time = now();
        return S_OK;
    }

    HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                       DWORD_PTR *cookie) override
    {
        if (!cookie)
            return E_POINTER;
        *cookie = 0;
        REFERENCE_TIME due = 0;
        // Both parts are added with an overflow check: a base of 50,000,000 and a stream time of
        // 20,000,000 give a due time of 70,000,000, seven seconds on the clock.
        if (!event || __builtin_add_overflow(baseTime, streamTime, &due) || due <= 0)
            return E_INVALIDARG;
        // A period of 0 marks the advise as one-shot; timerLoop erases it after its set.
        return addAdvise(due, 0, event, cookie);
    }

    HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                           DWORD_PTR *cookie) override
    {
        if (!cookie)
            return E_POINTER;
        *cookie = 0;
        if (!semaphore || startTime < 0 || periodTime <= 0)
            return E_INVALIDARG;
        return addAdvise(startTime, periodTime, semaphore, cookie);
    }

    HRESULT Unadvise(DWORD_PTR cookie) override
    {
        // The timer is not woken for a removal. At worst it wakes at the old deadline, finds
        // nothing due and works out its next wait from what is left.
        std::lock_guard lock(lock_);
        return advises_.erase(cookie) ? S_OK : S_FALSE;
    }

private:
    struct Advise {
        REFERENCE_TIME due;
        REFERENCE_TIME period; // 0 for a one-shot advise
        Event *event;
    };

    // quit_ changes under the lock so that the timer cannot miss it between testing it and
    // starting to wait. The join comes after the lock is released, because the timer needs that
    // lock to come out of its wait.
    ~SystemClock() override
    {
        {
            std::lock_guard lock(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        if (timer_.joinable())
            timer_.join();
        gLiveClocks.fetch_sub(1);
    }

    // Monotonic even if two threads read the steady clock out of order: the last value handed
    // out is a floor.
    REFERENCE_TIME now()
    {
        const REFERENCE_TIME t = steadyNowHns();
        REFERENCE_TIME last = last_.load(std::memory_order_relaxed);
        // A failed exchange reloads `last`, and the loop ends once this reading is stored or a
        // later one is found. With t = 100 and another thread having stored 105, the result is
        // 105. After a successful exchange `last` still holds the older value, so t is returned.
        while (t > last && !last_.compare_exchange_weak(last, t, std::memory_order_relaxed)) {
        }
        return t > last ? t : last;
    }

    HRESULT addAdvise(REFERENCE_TIME due, REFERENCE_TIME period, Event *event, DWORD_PTR *cookie)
    {
        {
            std::lock_guard lock(lock_);
            // Tested under the lock, so two first advises cannot both start a thread. The new
            // thread blocks on the same lock until the advise is in the map, and its first pass
            // sees it.
            if (!timer_.joinable()) {
                try {
                    timer_ = std::thread([this] { timerLoop(); });
                } catch (const std::system_error &) {
                    // Nothing has been registered yet, and the caller's cookie stays 0, a value no
                    // advise gets because ids start at 1.
                    return E_OUTOFMEMORY;
                }
            }
            const DWORD_PTR id = nextCookie_++;
            advises_.emplace(id, Advise{due, period, event});
            *cookie = id;
        }
        // The new advise may be due before the deadline the timer is sleeping towards, so it must
        // look again.
        wake_.notify_all();
        return S_OK;
    }

    // The timer thread. Events are set under the lock so that an Unadvise that has returned
    // can never be followed by a set from its advise (Event::set takes only the events' own
    // leaf lock).
    void timerLoop()
    {
        std::unique_lock lock(lock_);
        while (!quit_) {
            // One reading serves the whole pass, which sets what is due and collects the earliest
            // remaining due time in `next`.
            const REFERENCE_TIME t = now();
            REFERENCE_TIME next = std::numeric_limits<REFERENCE_TIME>::max();
            for (auto it = advises_.begin(); it != advises_.end();) {
                Advise &a = it->second;
                // A periodic advise stays on its own grid. Due at 100 with period 30 and seen at
                // 175, it is set once and moves by (75 / 30 + 1) * 30 = 90 to 190, passing over
                // 130 and 160.
                if (a.due <= t) {
                    a.event->set();
                    if (a.period == 0) {
                        it = advises_.erase(it);
                        continue;
                    }
                    // Sets do not count: skip the periods already missed.
                    a.due += ((t - a.due) / a.period + 1) * a.period;
                }
                next = std::min(next, a.due);
                ++it;
            }
            // No advise is left, so the wait has no deadline and lasts until addAdvise or the
            // destructor notifies. A spurious wake only costs another pass.
            if (next == std::numeric_limits<REFERENCE_TIME>::max())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, toTimePoint(next));
        }
    }

    std::atomic<REFERENCE_TIME> last_{0};
    std::mutex lock_;
    std::condition_variable wake_;        // a new advise, or the end
    std::map<DWORD_PTR, Advise> advises_; // guarded by lock_
    DWORD_PTR nextCookie_ = 1;            // guarded by lock_
    bool quit_ = false;                   // guarded by lock_
    std::thread timer_;                   // started under lock_, joined by the destructor
};

} // namespace

HRESULT createSystemClock(REFIID iid, void **out)
{
    *out = nullptr;
    ComPtr<SystemClock> clock = makeComObject<SystemClock>();
    if (!clock)
        return E_OUTOFMEMORY;
    return clock->QueryInterface(iid, out);
}

long liveSystemClocks() { return gLiveClocks.load(); }

} // namespace platform
