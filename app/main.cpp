// The TesselVideoRecorder program.
#include "app/editor_program.h"
#include "app/qt_platform_choice.h"
#include "platform/ffmpeg/ffmpeg_runtime.h"
#include "platform/kernel/process_exit.h"
#include "platform/kernel/temp_directory.h"

#include <QApplication>

namespace {

int runProgram(int argc, char *argv[])
{
    chooseQtPlatformForSession();
    QApplication application(argc, argv);
    QApplication::setApplicationName("TesselVideoRecorder");
    platform::quietFfmpegLog();
    // Sound-track folders of editors that ended without removing them (killed, crashed).
    for (const auto &folder : platform::stalePrivateDirectories())
        platform::removeStalePrivateDirectory(folder);
    return runEditor();
}

} // namespace

// The QApplication and every window are gone when runProgram returns; endProcess skips the
// libraries' static destructors (see process_exit.h).
int main(int argc, char *argv[]) { platform::endProcess(runProgram(argc, argv)); }
