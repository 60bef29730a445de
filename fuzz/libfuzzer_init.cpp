// Start-up of every libFuzzer binary: FFmpeg's log kept to errors, or its warnings about the
// damaged inputs that fuzzing produces by the million would drown the fuzzer's own output.
#include "platform/ffmpeg/ffmpeg_runtime.h"

#include <cstddef>

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/)
{
    platform::quietFfmpegLog();
    return 0;
}
