// The aviconvert program: its window without arguments, the command line with them.
#include <QApplication>
#include <QCoreApplication>

#include <string>
#include <vector>

#include "converter/command_line.h"
#include "converter/converter_window.h"
#include "platform/ffmpeg/ffmpeg_runtime.h"
#include "platform/kernel/process_exit.h"

namespace {

int runProgram(int argc, char *argv[])
{
    platform::quietFfmpegLog();
    if (argc > 1) {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        QCoreApplication application(argc, argv);
        return runCommandLine(arguments);
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("aviconvert");
    return runConverterWindow();
}

} // namespace

// The application object and the worker are gone when runProgram returns; endProcess skips the
// libraries' static destructors (see process_exit.h).
int main(int argc, char *argv[]) { platform::endProcess(runProgram(argc, argv)); }
