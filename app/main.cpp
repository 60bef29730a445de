// The TesselVideoRecorder program.
#include "app/editor_program.h"
#include "app/qt_platform_choice.h"
#include "platform/media/ffmpeg_runtime.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    chooseQtPlatformForSession();
    QApplication application(argc, argv);
    QApplication::setApplicationName("TesselVideoRecorder");
    platform::quietFfmpegLog();
    return runEditor();
}
