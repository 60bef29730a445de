// The program's connection to the X server.
#include "platform/window/x11_display.h"

#include <QGuiApplication>

namespace platform {

xcb_connection_t *x11Connection()
{
    if (qGuiApp == nullptr)
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Under the offscreen platform the interface exists without a connection.
    return x11 != nullptr ? x11->connection() : nullptr;
}

} // namespace platform
