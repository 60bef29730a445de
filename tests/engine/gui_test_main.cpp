// GoogleTest main for the engine tests that need Qt: a QGuiApplication on the offscreen
// platform (fonts for the signature strip, the dispatcher that delivers posted messages).
#include "platform/kernel/process_exit.h"

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int runTests(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt writes into the runtime and configuration folders: where the caller gave none, it gets
    // private ones of this run (mode 0700), removed at the end.
    QTemporaryDir privateFolder(QDir::tempPath() + "/tvr-engine-test-XXXXXX");
    if (privateFolder.isValid()) {
        const QByteArray path = privateFolder.path().toLocal8Bit();
        if (std::getenv("XDG_RUNTIME_DIR") == nullptr)
            setenv("XDG_RUNTIME_DIR", path.constData(), 1);
        if (std::getenv("XDG_CONFIG_HOME") == nullptr)
            setenv("XDG_CONFIG_HOME", path.constData(), 1);
    }
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }
