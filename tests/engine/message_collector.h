// A registered window that keeps every message delivered to it, for tests of what the engine
// posts. User-interface (test) thread only.
#pragma once

#include "platform/window/message.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <vector>

struct PostedMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    friend bool operator==(const PostedMessage &, const PostedMessage &) = default;
};

class MessageCollector {
public:
    MessageCollector();
    ~MessageCollector();
    MessageCollector(const MessageCollector &) = delete;
    MessageCollector &operator=(const MessageCollector &) = delete;

    HWND handle() const { return handle_; }

    // Delivers the messages queued so far and returns everything received, in order.
    const std::vector<PostedMessage> &messages();
    // The received messages of one kind.
    std::vector<PostedMessage> messagesOf(UINT message);
    void clear();

    // Delivers messages until one satisfies the predicate (true) or the time-out passes
    // (false). The time-out only guards against a hang.
    bool waitFor(const std::function<bool(const PostedMessage &)> &predicate, int timeoutMs = 10000);

private:
    QObject object_;
    HWND handle_ = nullptr;
    std::vector<PostedMessage> received_;
};
