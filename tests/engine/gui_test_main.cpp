// GoogleTest main for the engine tests that need Qt: a QGuiApplication on the offscreen
// platform (fonts for the signature strip, the dispatcher that delivers posted messages).
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Qt writes into the runtime and configuration folders: give it private ones of this run.
void usePrivateFolders()
{
    std::string base = "/tmp/tvr-engine-test-XXXXXX";
    if (const char *tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0')
        base = std::string(tmp) + "/tvr-engine-test-XXXXXX";
    char *made = mkdtemp(base.data()); // mode 0700
    if (made == nullptr)
        return;
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr)
        setenv("XDG_RUNTIME_DIR", made, 1);
    if (std::getenv("XDG_CONFIG_HOME") == nullptr)
        setenv("XDG_CONFIG_HOME", made, 1);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    usePrivateFolders();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
