// What the benchmark tools share: processor time as the kernel counts it, and the display they
// run on when none is set.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <sys/resource.h>
#include <sys/time.h>

namespace bench {

inline double timevalSeconds(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// User and system time of `who` (RUSAGE_SELF, or RUSAGE_CHILDREN for the waited-for children).
inline double processorSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return timevalSeconds(usage.ru_utime) + timevalSeconds(usage.ru_stime);
}

// The tools draw with Qt (the signature strip's text, the editor's windows) but show nothing:
// Qt's offscreen platform unless the caller chose one. Call before the application object.
inline void useOffscreenPlatformUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace bench
