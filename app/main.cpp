// The TesselVideoRecorder program.
#include "app/editor_program.h"
#include "platform/media/ffmpeg_runtime.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("TesselVideoRecorder");
    platform::quietFfmpegLog();
    return runEditor();
}
