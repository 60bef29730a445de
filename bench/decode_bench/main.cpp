// decode-bench: decodes a video file with VideoReader and prints one line per frame in the
// form of `ffmpeg -i FILE -vf format=bgra -f framemd5 -`, so that the two can be diffed, and
// the reader's decoding speed. With --orientation or --signature each frame goes through the
// editor's frame composition first, and the line is that output frame's.
#include "engine/frame_composer.h"
#include "platform/media/frame_md5.h"
#include "platform/media/media_result.h"
#include "platform/media/video_reader.h"

#include <QGuiApplication>

#include <chrono>
#include <cinttypes>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
};

void printUsage()
{
    std::fprintf(stderr,
                 "usage: decode-bench FILE [--seek N]... [--threads T] [--orientation M] [--signature]\n"
                 "  Prints a framemd5 line for every frame of FILE, or with --seek, for the frame\n"
                 "  after each seek to frame N, then the processor time and \"# throughput: X fps\"\n"
                 "  (open, decoding and seeking only, not the checksums).\n");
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
        } else if (arg == "--orientation" && hasValue && parseInteger(argv[i + 1], 0, &value) &&
                   value <= 7) {
            options->composing = true;
            options->orientation = static_cast<int>(value);
            ++i;
        } else if (arg == "--signature") {
            options->composing = true;
            options->signature = true;
        } else if (arg.rfind("--", 0) != 0 && options->file == nullptr) {
            options->file = argv[i];
        } else {
            return false;
        }
    }
    return options->file != nullptr;
}

// One line as FFmpeg's framemd5 muxer writes it for a rawvideo BGRA packet: stream, dts, pts,
// duration, size, checksum.
void printLine(int64_t pts, int width, int height, const std::string &md5)
{
    std::printf("0, %10" PRId64 ", %10" PRId64 ", %8d, %8d, %s\n", pts, pts, 1, width * height * 4, md5.c_str());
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
    int32_t pitch = 0;
    const uint8_t *bits = reader.lockFrame(&pitch);
    const std::string md5 = platform::pictureMd5Hex(bits, pitch, reader.width() * 4, reader.height());
    reader.unlockFrame();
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
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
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
            printFrameLine(reader, composing);
        }
        if (FAILED(hr))
            return fail("decoding", hr);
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
