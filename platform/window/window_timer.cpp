// Window timers on QTimer, keyed by window and id like the platform's.
#include "platform/window/window_timer.h"

#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <utility>

namespace platform {
namespace {

using TimerKey = std::pair<std::uintptr_t, std::uintptr_t>;

// Owned by the user-interface thread only; no lock.
std::map<TimerKey, QTimer *> &timers()
{
    static std::map<TimerKey, QTimer *> table;
    return table;
}

TimerKey keyOf(HWND window, std::uintptr_t id) { return {reinterpret_cast<std::uintptr_t>(window), id}; }

} // namespace

bool setTimer(HWND window, std::uintptr_t id, std::uint32_t periodMs)
{
    QObject *owner = windowObject(window);
    if (owner == nullptr)
        return false;
    // A new key gets a null entry here, which the branch below fills through the reference; a
    // known key reuses its timer and connections and only restarts it with the new period.
    QTimer *&timer = timers()[keyOf(window, id)];
    if (timer == nullptr) {
        timer = new QTimer(owner);
        const TimerKey key = keyOf(window, id);
        QObject::connect(timer, &QTimer::timeout, [window, id] { sendMessage(window, WM_TIMER, id, 0); });
        QTimer *created = timer;
        // killTimer erases the entry at once but the object dies later, so a setTimer in between
        // can put a new timer under the same key. Comparing with created keeps the old timer's end
        // from erasing the new entry. When the owner dies with its timers, this is what clears the
        // table.
        QObject::connect(created, &QObject::destroyed, [key, created] {
            auto found = timers().find(key);
            if (found != timers().end() && found->second == created)
                timers().erase(found);
        });
    }
    timer->start(static_cast<int>(periodMs));
    return true;
}

bool killTimer(HWND window, std::uintptr_t id)
{
    auto found = timers().find(keyOf(window, id));
    if (found == timers().end())
        return false;
    QTimer *timer = found->second;
    timers().erase(found);
    timer->stop();
    // Deletion is left to the event loop, because the call may come from this timer's own WM_TIMER
    // handler while its timeout signal is still being delivered.
    timer->deleteLater();
    return true;
}

bool timerRunning(HWND window, std::uintptr_t id)
{
    auto found = timers().find(keyOf(window, id));
    return found != timers().end() && found->second->isActive();
}

std::uint32_t timerPeriod(HWND window, std::uintptr_t id)
{
    auto found = timers().find(keyOf(window, id));
    return found != timers().end() && found->second->isActive()
               ? static_cast<std::uint32_t>(found->second->interval())
               : 0;
}

} // namespace platform
