// The window's side of a worker: posts and dialogs shown on the user-interface thread.
#include "converter/window_conversion_host.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "converter/file_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"

namespace {

// Runs `work` on the user-interface thread and returns its result once it has run there. The
// call travels in the window layer's locked queue and the answer under a mutex of its own, so
// the thread checkers see both hand-offs. Should `window` go before the call runs, the worker
// gets the empty result instead of waiting for ever.
template <class Work>
auto onUserInterfaceThread(HWND window, Work work) -> decltype(work())
{
    using Result = decltype(work());
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() == application->thread())
        return work();
    struct Answer {
        std::mutex lock;
        std::condition_variable ready;
        bool done = false;
        std::conditional_t<std::is_void_v<Result>, bool, Result> value{};
    };
    auto answer = std::make_shared<Answer>();
    const bool posted = platform::postCall(window, [answer, work] {
        if constexpr (std::is_void_v<Result>) {
            work();
        } else {
            auto value = work();
            std::lock_guard guard(answer->lock);
            answer->value = std::move(value);
        }
        {
            std::lock_guard guard(answer->lock);
            answer->done = true;
        }
        answer->ready.notify_all();
    });
    std::unique_lock lock(answer->lock);
    while (posted && !answer->done) {
        if (answer->ready.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout &&
            !platform::isWindow(window))
            break;
    }
    if constexpr (!std::is_void_v<Result>)
        return answer->done ? std::move(answer->value) : Result{};
}

} // namespace

WindowConversionHost::WindowConversionHost(HWND mainWindow, HWND progressBar,
                                           std::shared_ptr<platform::Event> stop,
                                           std::shared_ptr<std::atomic<bool>> ended)
    : mainWindow_(mainWindow), progressBar_(progressBar), stop_(std::move(stop)), ended_(std::move(ended))
{}

std::optional<OutputChoice> WindowConversionHost::askOutputFile()
{
    return onUserInterfaceThread(mainWindow_, [] { return showSaveOutputDialog(); });
}

void WindowConversionHost::showMessage(const char *text, const char *caption, unsigned icon)
{
    onUserInterfaceThread(mainWindow_, [this, text, caption, icon] {
        QObject *bar = platform::windowObject(progressBar_);
        QWidget *owner = bar != nullptr && bar->isWidgetType() ? static_cast<QWidget *>(bar) : nullptr;
        return platform::messageBox(owner, text, caption, platform::MB_OK | icon);
    });
}

void WindowConversionHost::progress(int percent)
{
    platform::postMessage(progressBar_, PBM_SETPOS, static_cast<WPARAM>(percent), 1);
}

bool WindowConversionHost::stopRequested() { return stop_->wait(0); }

void WindowConversionHost::finished()
{
    ended_->store(true, std::memory_order_release);
    platform::postMessage(progressBar_, PBM_STEPIT, 0, 0);
    platform::postMessage(mainWindow_, WM_USER, 0, 0);
}
