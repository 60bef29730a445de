// The message loop: a QEventLoop that the quit message ends.
#include "platform/window/message_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

namespace platform {
namespace {

// User-interface thread only.
bool quitSeen = false;
int quitCode = 0;
QPointer<QEventLoop> runningLoop;

} // namespace

int runMessageLoop()
{
    if (quitSeen)
        return quitCode;
    QEventLoop loop;
    runningLoop = &loop;
    const int code = loop.exec();
    runningLoop = nullptr;
    return code;
}

void postQuitMessage(int exitCode)
{
    if (QCoreApplication::instance() == nullptr)
        return;
    // Queued, so that what was posted before the quit message is still handled.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [exitCode] {
            quitSeen = true;
            quitCode = exitCode;
            if (runningLoop)
                runningLoop->exit(exitCode);
        },
        Qt::QueuedConnection);
}

bool quitReceived() { return quitSeen; }

int quitExitCode() { return quitCode; }

void resetQuitState()
{
    quitSeen = false;
    quitCode = 0;
}

} // namespace platform
