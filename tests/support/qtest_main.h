// A Qt Test main() that keeps Qt's runtime and settings files in a private temporary folder.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <QTest>

namespace tvr_test {

// Points XDG_RUNTIME_DIR and XDG_CONFIG_HOME into a fresh 0700 folder for the life of the
// object, so tests neither read nor leave anything in the user's folders or the shared /tmp.
class PrivateRuntimeDirs {
public:
    PrivateRuntimeDirs()
    {
        if (!folder_.isValid())
            return;
        const QByteArray path = folder_.path().toLocal8Bit();
        qputenv("XDG_RUNTIME_DIR", path);
        qputenv("XDG_CONFIG_HOME", path + "/config");
    }

private:
    QTemporaryDir folder_;
};

} // namespace tvr_test

#define TVR_QTEST_MAIN(TestClass)                                                                            \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        tvr_test::PrivateRuntimeDirs runtimeDirs;                                                            \
        QApplication app(argc, argv);                                                                        \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
