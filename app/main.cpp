// The TesselVideoRecorder program.
#include "app/editor_program.h"
#include "platform/kernel/process_exit.h"
#include "platform/media/ffmpeg_runtime.h"

#include <QApplication>

namespace {

int runProgram(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("TesselVideoRecorder");
    platform::quietFfmpegLog();
    return runEditor();
}

} // namespace

// The QApplication and every window are gone when runProgram returns; endProcess skips the
// libraries' static destructors (see process_exit.h).
int main(int argc, char *argv[]) { platform::endProcess(runProgram(argc, argv)); }
