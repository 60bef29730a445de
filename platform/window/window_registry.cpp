// The handle table behind registerWindow, postMessage and sendMessage.
#include "platform/window/window_registry.h"

#include "platform/window/post_message.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct Entry {
    QPointer<QObject> object;
    std::shared_ptr<MessageHandler> handler;
};

// One lock guards both maps: posting threads look handles up while the user-interface thread
// registers and unregisters windows.
std::mutex &tableLock()
{
    static std::mutex lock;
    return lock;
}
std::unordered_map<std::uintptr_t, Entry> &entries()
{
    static std::unordered_map<std::uintptr_t, Entry> table;
    return table;
}
std::unordered_map<const QObject *, std::uintptr_t> &handlesByObject()
{
    static std::unordered_map<const QObject *, std::uintptr_t> table;
    return table;
}
std::atomic<std::uintptr_t> nextHandle{0x10000};

const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct QueuedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::function<void()> call; // postCall's work instead of a message, when set
};

// Posted messages wait here, in posting order; each carries its handle, so that a window that
// dies before delivery simply misses it. The queue has its own lock (rather than riding inside
// Qt's event) so that the hand-off between threads is visible to the thread checkers.
std::mutex &queueLock()
{
    static std::mutex lock;
    return lock;
}
std::deque<QueuedMessage> &queuedMessages()
{
    static std::deque<QueuedMessage> queue;
    return queue;
}

// Lives on the user-interface thread; each wake-up event hands the oldest queued message to its
// window's handler.
class MessageDispatcher : public QObject {
public:
    bool event(QEvent *event) override
    {
        if (event->type() != kPostedMessageEvent)
            return QObject::event(event);
        QueuedMessage next{};
        {
            std::lock_guard guard(queueLock());
            if (queuedMessages().empty())
                return true;
            next = std::move(queuedMessages().front());
            queuedMessages().pop_front();
        }
        if (!next.call)
            sendMessage(next.window, next.message, next.wParam, next.lParam);
        else if (isWindow(next.window))
            next.call();
        return true;
    }
};

std::atomic<MessageDispatcher *> dispatcher{nullptr};

MessageDispatcher *ensureDispatcher()
{
    MessageDispatcher *current = dispatcher.load();
    if (current == nullptr && QCoreApplication::instance() != nullptr) {
        current = new MessageDispatcher;
        current->moveToThread(QCoreApplication::instance()->thread());
        // The dispatcher goes with the application object.
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed,
                         [] { delete dispatcher.exchange(nullptr); });
        dispatcher.store(current);
    }
    return current;
}

void forget(std::uintptr_t key)
{
    std::lock_guard guard(tableLock());
    auto found = entries().find(key);
    if (found == entries().end())
        return;
    for (auto it = handlesByObject().begin(); it != handlesByObject().end(); ++it) {
        if (it->second == key) {
            handlesByObject().erase(it);
            break;
        }
    }
    entries().erase(found);
}

} // namespace

HWND registerWindow(QObject *object, MessageHandler handler)
{
    ensureDispatcher();
    const std::uintptr_t key = nextHandle.fetch_add(0x10);
    {
        std::lock_guard guard(tableLock());
        entries()[key] =
            Entry{QPointer<QObject>(object), std::make_shared<MessageHandler>(std::move(handler))};
        handlesByObject()[object] = key;
    }
    QObject::connect(object, &QObject::destroyed, [key] { forget(key); });
    return reinterpret_cast<HWND>(key);
}

void unregisterWindow(HWND window) { forget(reinterpret_cast<std::uintptr_t>(window)); }

HWND windowHandle(const QObject *object)
{
    std::lock_guard guard(tableLock());
    auto found = handlesByObject().find(object);
    return found == handlesByObject().end() ? nullptr : reinterpret_cast<HWND>(found->second);
}

QObject *windowObject(HWND window)
{
    std::lock_guard guard(tableLock());
    auto found = entries().find(reinterpret_cast<std::uintptr_t>(window));
    return found == entries().end() ? nullptr : found->second.object.data();
}

bool isWindow(HWND window)
{
    std::lock_guard guard(tableLock());
    return entries().count(reinterpret_cast<std::uintptr_t>(window)) != 0;
}

bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MessageDispatcher *target = dispatcher.load();
    if (target == nullptr || !isWindow(window))
        return false;
    {
        std::lock_guard guard(queueLock());
        queuedMessages().push_back({window, message, wParam, lParam, {}});
    }
    QCoreApplication::postEvent(target, new QEvent(kPostedMessageEvent));
    return true;
}

bool postCall(HWND window, std::function<void()> call)
{
    MessageDispatcher *target = dispatcher.load();
    if (target == nullptr || !call || !isWindow(window))
        return false;
    {
        std::lock_guard guard(queueLock());
        queuedMessages().push_back({window, 0, 0, 0, std::move(call)});
    }
    QCoreApplication::postEvent(target, new QEvent(kPostedMessageEvent));
    return true;
}

LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<MessageHandler> handler;
    {
        std::lock_guard guard(tableLock());
        auto found = entries().find(reinterpret_cast<std::uintptr_t>(window));
        if (found == entries().end() || found->second.object.isNull())
            return 0;
        handler = found->second.handler;
    }
    return (*handler)(message, wParam, lParam);
}

} // namespace platform
