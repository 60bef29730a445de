// A registered window that keeps every message delivered to it.
#include "message_collector.h"

#include "platform/window/window_registry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

// Registers a window whose handler appends each delivered message to one vector; reading, clearing
// and waiting all run Qt's pending events before they touch it.
MessageCollector::MessageCollector()
{
    handle_ = platform::registerWindow(&object_, [this](UINT message, WPARAM wParam, LPARAM lParam) {
        received_.push_back(PostedMessage{message, wParam, lParam});
        return LRESULT{0};
    });
}

// The handler captures this, so the registration ends before the members go.
MessageCollector::~MessageCollector() { platform::unregisterWindow(handle_); }

// The reference is to the live vector, so later deliveries or clear() change what the caller
// holds.
const std::vector<PostedMessage> &MessageCollector::messages()
{
    QCoreApplication::processEvents();
    return received_;
}

std::vector<PostedMessage> MessageCollector::messagesOf(UINT message)
{
    std::vector<PostedMessage> found;
    for (const PostedMessage &m : messages())
        if (m.message == message)
            found.push_back(m);
    return found;
}

void MessageCollector::clear()
{
    // Delivers what is already queued first, or it would turn up after the clearing.
    QCoreApplication::processEvents();
    received_.clear();
}

bool MessageCollector::waitFor(const std::function<bool(const PostedMessage &)> &predicate, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents();
        // Messages received before the call count too, and even a zero time-out gets one look.
        if (std::any_of(received_.begin(), received_.end(), predicate))
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
}
