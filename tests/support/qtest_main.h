// A Qt Test main() that keeps Qt's runtime and settings files in a private temporary folder and
// ends through platform::endProcess once the test object and the QApplication are gone.
#pragma once

#include "platform/kernel/process_exit.h"

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <QTest>

namespace tvr_test {

// Points XDG_RUNTIME_DIR, XDG_CONFIG_HOME and XDG_STATE_HOME (the editor's crash-recovery
// copies) into a fresh 0700 folder for the life of the object, so tests neither read nor leave
// anything in the user's folders, the shared /tmp or one another's.
class PrivateRuntimeDirs {
public:
    PrivateRuntimeDirs()
    {
        if (!folder_.isValid())
            return;
        const QByteArray path = folder_.path().toLocal8Bit();
        qputenv("XDG_RUNTIME_DIR", path);
        qputenv("XDG_CONFIG_HOME", path + "/config");
        qputenv("XDG_STATE_HOME", path + "/state");
    }

private:
    QTemporaryDir folder_;
};

} // namespace tvr_test

#define TVR_QTEST_MAIN(TestClass)                                                                            \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        int status = 0;                                                                                      \
        {                                                                                                    \
            tvr_test::PrivateRuntimeDirs runtimeDirs;                                                        \
            QApplication app(argc, argv);                                                                    \
            TestClass test;                                                                                  \
            status = QTest::qExec(&test, argc, argv);                                                        \
        }                                                                                                    \
        platform::endProcess(status);                                                                        \
    }
