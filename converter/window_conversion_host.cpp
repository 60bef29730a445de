// The window's side of a worker: posts and dialogs shown on the user-interface thread.
#include "converter/window_conversion_host.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <utility>

#include "converter/file_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"

namespace {

// Runs `work` on the user-interface thread and returns its result once it has run there.
template <class Work>
auto onUserInterfaceThread(Work work) -> decltype(work())
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() == application->thread())
        return work();
    decltype(work()) result{};
    QMetaObject::invokeMethod(application, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

WindowConversionHost::WindowConversionHost(HWND mainWindow, HWND progressBar, std::shared_ptr<platform::Event> stop,
                                           std::shared_ptr<std::atomic<bool>> ended)
    : mainWindow_(mainWindow), progressBar_(progressBar), stop_(std::move(stop)), ended_(std::move(ended))
{
}

std::optional<std::string> WindowConversionHost::askOutputFile()
{
    return onUserInterfaceThread([] { return showSaveOutputDialog(); });
}

void WindowConversionHost::showMessage(const char *text, const char *caption, unsigned icon)
{
    onUserInterfaceThread([this, text, caption, icon] {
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
