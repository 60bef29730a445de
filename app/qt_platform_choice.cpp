// The X11 platform under a Wayland session.
#include "app/qt_platform_choice.h"

#include <QByteArray>
#include <QtGlobal>

bool chooseQtPlatformForSession()
{
    // The test is true for an unset variable and for one set to nothing, so an empty
    // QT_QPA_PLATFORM does not count as the user's choice.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    const bool waylandSession = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                                qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
    if (!waylandSession || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    return true;
}
