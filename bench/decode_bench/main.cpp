// decode-bench: decodes a video file with VideoReader and prints one line per frame in the
// form of `ffmpeg -i FILE -vf format=bgra -f framemd5 -`, so that the two can be diffed, and
// the reader's decoding speed. With --orientation or --signature each frame goes through the
// editor's frame composition first, and the line is that output frame's. With --against-ffmpeg
// it prints no lines but times the whole decode against the ffmpeg command decoding the same
// file into the same BGRA pictures with as many decoder threads, and prints the ratio.
#include "bench/support/bench_process.h"
#include "engine/frame_composer.h"
#include "platform/ffmpeg/frame_md5.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/ffmpeg/video_reader.h"

#include <QGuiApplication>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Options {
    const char *file = nullptr;
    std::vector<int64_t> seeks;
    int threads = 1;
    bool composing = false;
    int orientation = 0;
    bool signature = false;
    bool againstFfmpeg = false;
};

void printUsage()
{
    std::fprintf(stderr,
                 "usage: decode-bench FILE [--seek N]... [--threads T] [--orientation M] [--signature]\n"
                 "       decode-bench FILE --against-ffmpeg [--threads T]\n"
                 "  Prints a framemd5 line for every frame of FILE, or with --seek, for the frame\n"
                 "  after each seek to frame N, then the processor time and \"# throughput: X fps\"\n"
                 "  (open, decoding and seeking only, not the checksums).\n"
                 "  With --against-ffmpeg: decodes every frame without checksums, then has the ffmpeg\n"
                 "  command decode FILE into BGRA pictures with T decoder threads, and prints both\n"
                 "  times (wall and processor) and the ratio decode-bench / ffmpeg.\n");
}

bool parseInteger(const char *text, int64_t min, int64_t *out)
{
    char *end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || value < min)
        return false;
    *out = value;
    return true;
}

bool parseOptions(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        int64_t value = 0;
        if (arg == "--seek" && hasValue && parseInteger(argv[i + 1], 0, &value)) {
            options->seeks.push_back(value);
            ++i;
        } else if (arg == "--threads" && hasValue && parseInteger(argv[i + 1], 1, &value)) {
            options->threads = static_cast<int>(value);
            ++i;
        } else if (arg == "--orientation" && hasValue && parseInteger(argv[i + 1], 0, &value) && value <= 7) {
            options->composing = true;
            options->orientation = static_cast<int>(value);
            ++i;
        } else if (arg == "--signature") {
            options->composing = true;
            options->signature = true;
        } else if (arg == "--against-ffmpeg") {
            options->againstFfmpeg = true;
        } else if (arg.rfind("--", 0) != 0 && options->file == nullptr) {
            options->file = argv[i];
        } else {
            return false;
        }
    }
    // The comparison times a plain decode from the start: no seeks, no composition.
    return options->file != nullptr &&
           !(options->againstFfmpeg && (options->composing || !options->seeks.empty()));
}

// One line as FFmpeg's framemd5 muxer writes it for a rawvideo BGRA packet: stream, dts, pts,
// duration, size, checksum.
void printLine(int64_t pts, int width, int height, const std::string &md5)
{
    std::printf("0, %10" PRId64 ", %10" PRId64 ", %8d, %8d, %s\n", pts, pts, 1, width * height * 4,
                md5.c_str());
}

// The line of the reader's current frame, or of the composer's output frame made from it.
void printFrameLine(platform::VideoReader &reader, FrameComposer *composer)
{
    const int64_t pts = reader.currentFrameIndex() + reader.startOffsetFrames();
    if (composer != nullptr) {
        composer->compose(reader);
        // The output frame is stored bottom-up: hash it from its last row with a negative pitch.
        const int32_t rowBytes = composer->width() * 4;
        const auto *lastRow = reinterpret_cast<const uint8_t *>(composer->frame().data()) +
                              static_cast<size_t>(composer->height() - 1) * static_cast<size_t>(rowBytes);
        printLine(pts, composer->width(), composer->height(),
                  platform::pictureMd5Hex(lastRow, -rowBytes, rowBytes, composer->height()));
        return;
    }
    std::string md5;
    {
        const platform::LockedFrame frame = reader.lockFrame();
        md5 = platform::pictureMd5Hex(frame.bits(), frame.pitchBytes(), reader.width() * 4, reader.height());
    }
    printLine(pts, reader.width(), reader.height(), md5);
}

// Wall-clock and processor time spent inside the reader's calls; the processor time stays
// meaningful on a loaded machine, where the wall clock measures the neighbours too.
class BusyTimer {
public:
    void start()
    {
        wallStart_ = std::chrono::steady_clock::now();
        cpuStart_ = cpuSeconds();
    }
    void stop()
    {
        wall_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
        cpu_ += cpuSeconds() - cpuStart_;
    }
    double wallSeconds() const { return wall_; }
    double processorSeconds() const { return cpu_; }

private:
    static double cpuSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }

    std::chrono::steady_clock::time_point wallStart_;
    double cpuStart_ = 0;
    double wall_ = 0;
    double cpu_ = 0;
};

double perSecond(int64_t frames, double seconds)
{
    return seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
}

struct Timing {
    double wallSeconds = 0;
    double processorSeconds = 0;
};

// The ffmpeg command doing the reader's work: the same number of decoder threads, the pictures
// converted to BGRA by the same bicubic scaler on one thread, then dropped. Its processor time
// is its own, from wait4, whatever else this process has run. False when it could not start or
// failed.
bool decodeWithFfmpeg(const Options &options, Timing *timing)
{
    std::vector<std::string> arguments{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
    arguments.insert(arguments.end(),
                     {"-threads", std::to_string(options.threads), "-i", options.file, "-map", "0:v:0"});
    arguments.insert(arguments.end(),
                     {"-sws_flags", "bicubic", "-filter_threads", "1", "-vf", "format=bgra"});
    arguments.insert(arguments.end(), {"-fps_mode", "passthrough", "-f", "null", "-"});
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "decode-bench: cannot run ffmpeg: %s\n", std::strerror(spawned));
        return false;
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return false;
    }
    timing->wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timing->processorSeconds = bench::timevalSeconds(usage.ru_utime) + bench::timevalSeconds(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "decode-bench: ffmpeg failed on %s\n", options.file);
        return false;
    }
    return true;
}

// The comparison in the form the other benchmarks print it, wall and processor times side by
// side: the processor times are the steadier figures on a shared machine.
int compareWithFfmpeg(const Options &options, const platform::VideoReader &reader, int64_t frames,
                      const BusyTimer &busy)
{
    Timing ffmpeg;
    if (!decodeWithFfmpeg(options, &ffmpeg))
        return 1;
    const auto ratio = [](double ours, double theirs) { return theirs > 0 ? ours / theirs : 0.0; };
    std::printf("%s: %" PRId64 " frames of %dx%d, %d decoder thread%s\n", options.file, frames,
                reader.width(), reader.height(), options.threads, options.threads == 1 ? "" : "s");
    std::printf("decode-bench: %7.3f s (%.3f s processor), %6.1f fps\n", busy.wallSeconds(),
                busy.processorSeconds(), perSecond(frames, busy.wallSeconds()));
    std::printf("ffmpeg:       %7.3f s (%.3f s processor), %6.1f fps\n", ffmpeg.wallSeconds,
                ffmpeg.processorSeconds, perSecond(frames, ffmpeg.wallSeconds));
    std::printf("ratio decode-bench / ffmpeg: %.2f (processor %.2f)\n",
                ratio(busy.wallSeconds(), ffmpeg.wallSeconds),
                ratio(busy.processorSeconds(), ffmpeg.processorSeconds));
    return 0;
}

int fail(const char *what, HRESULT hr)
{
    std::fprintf(stderr, "decode-bench: %s: %s (0x%08X)\n", what, platform::describeMediaResult(hr),
                 static_cast<unsigned>(hr));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        printUsage();
        return 2;
    }
    // The signature strip's text is drawn with Qt's fonts.
    bench::useOffscreenPlatformUnlessSet();
    QGuiApplication application(argc, argv);

    platform::VideoReader reader;
    reader.setDecoderThreads(options.threads);
    BusyTimer busy;
    busy.start();
    HRESULT hr = reader.open(options.file);
    busy.stop();
    if (FAILED(hr))
        return fail(options.file, hr);
    FrameComposer composer;
    if (options.composing &&
        !composer.configure(reader.width(), reader.height(), options.orientation, options.signature)) {
        std::fprintf(stderr, "decode-bench: no output frame for a %dx%d picture in orientation %d%s\n",
                     reader.width(), reader.height(), options.orientation,
                     options.signature ? " with the signature strip" : "");
        return 1;
    }
    FrameComposer *composing = options.composing ? &composer : nullptr;

    int64_t frames = 0;
    if (options.seeks.empty()) {
        for (;;) {
            busy.start();
            hr = reader.decodeNextFrame();
            busy.stop();
            if (hr != S_OK)
                break;
            ++frames;
            if (!options.againstFfmpeg)
                printFrameLine(reader, composing);
        }
        if (FAILED(hr))
            return fail("decoding", hr);
        if (options.againstFfmpeg)
            return compareWithFfmpeg(options, reader, frames, busy);
    } else {
        for (const int64_t target : options.seeks) {
            busy.start();
            hr = reader.seek(target * reader.timePerFrameHns());
            if (hr == S_OK)
                hr = reader.decodeNextFrame();
            busy.stop();
            if (FAILED(hr))
                return fail("seeking", hr);
            if (hr != S_OK) {
                std::printf("# frame %" PRId64 ": end of stream\n", target);
                continue;
            }
            ++frames;
            printFrameLine(reader, composing);
        }
    }
    std::printf("# processor time: %.3f s, %.1f fps\n", busy.processorSeconds(),
                perSecond(frames, busy.processorSeconds()));
    std::printf("# throughput: %.1f fps\n", perSecond(frames, busy.wallSeconds()));
    return 0;
}
