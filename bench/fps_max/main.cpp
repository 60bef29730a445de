// fps-max: opens a video in the editor's engine as the Open command does (playback thread,
// display graph, the renderer's window placed in a video window of the editor's size), runs
// the fps MAX test as the "Video fps config" dialog starts it after an open, and prints the
// rates it tried, the rate it settled at and whether it kept the highest one.
#include "bench/support/bench_process.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "engine/orientation.h"
#include "platform/ffmpeg/video_reader.h"
#include "platform/kernel/event.h"
#include "platform/kernel/process_exit.h"
#include "platform/window/window_registry.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The rate the test starts at, and the share of the rate that held which it recommends.
constexpr std::int32_t kHighestRate = 15;
constexpr std::int32_t kRecommendedAtHighest = kHighestRate * 2 / 3;
// The editor's main window and the video window inside it, in pixels.
constexpr int kMainWidth = 535;
constexpr int kMainHeight = 500;
constexpr int kVideoX = 172;
constexpr int kVideoY = 32;
constexpr int kVideoWidth = 356;
constexpr int kVideoHeight = 348;

struct Options {
    std::string video;
    double timeoutSeconds = 180;
    std::int32_t orientation = OR_IDENTITY;
    bool signature = false;
};

void printUsage()
{
    std::fprintf(stderr,
                 "usage: fps-max VIDEO [--orientation M] [--signature] [--timeout SECONDS]\n"
                 "  Opens VIDEO in the editor's engine (in orientation M, 0 to 7, with the signature\n"
                 "  strip when asked), runs the fps MAX test from %d frames per\n"
                 "  second, and prints each rate it lowered to, the rate that held three seconds, the\n"
                 "  recommended rate and \"kept %d fps: yes\" or \"no\". Fails when the test has not\n"
                 "  finished within SECONDS (default 180).\n",
                 kHighestRate, kHighestRate);
}

bool parseOptions(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--timeout" && i + 1 < argc) {
            char *end = nullptr;
            options->timeoutSeconds = std::strtod(argv[++i], &end);
            if (*end != '\0' || options->timeoutSeconds <= 0)
                return false;
        } else if (arg == "--orientation" && i + 1 < argc) {
            char *end = nullptr;
            const long mode = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || mode < 0 || mode > 7)
                return false;
            options->orientation = static_cast<std::int32_t>(mode);
        } else if (arg == "--signature") {
            options->signature = true;
        } else if (arg.rfind("--", 0) != 0 && options->video.empty()) {
            options->video = arg;
        } else {
            return false;
        }
    }
    return !options->video.empty();
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the playback thread reported while the test ran.
struct TestReport {
    Clock::time_point start;
    // Each rate the test lowered to, with the seconds since the start when it did.
    std::vector<std::pair<std::int32_t, double>> lowered;
    bool finished = false;
    std::int32_t recommended = 0;
    double finishedAfterSeconds = 0;
    // The frame statistics the main window received: the lowest measured rate, and the output
    // frames the catch-up skipped.
    std::int32_t lowestMeasured = kHighestRate;
    std::int64_t caughtUp = 0;

    std::int32_t settledRate() const { return lowered.empty() ? kHighestRate : lowered.back().first; }
};

int runBench(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        printUsage();
        return 2;
    }
    bench::useOffscreenPlatformUnlessSet();
    QApplication application(argc, argv);

    platform::VideoReader probe;
    if (FAILED(probe.open(options.video.c_str()))) {
        std::fprintf(stderr, "fps-max: cannot open %s\n", options.video.c_str());
        return 1;
    }
    const std::int32_t videoWidth = probe.width();
    const std::int32_t videoHeight = probe.height();
    const FrameSize frame = outputFrameSize(options.orientation, options.signature, videoWidth, videoHeight);
    const double sourceFps = 1e7 / static_cast<double>(probe.timePerFrameHns());
    probe.close();

    TestReport report;
    QEventLoop waiting;
    QWidget mainWidget;
    mainWidget.resize(kMainWidth, kMainHeight);
    const HWND mainWindow =
        platform::registerWindow(&mainWidget, [&report](UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_FRAME_STATS && !report.finished) {
                report.lowestMeasured = std::min(report.lowestMeasured, static_cast<std::int32_t>(wParam));
                report.caughtUp += lParam;
            }
            return LRESULT{0};
        });
    QWidget videoWidget(&mainWidget);
    videoWidget.setGeometry(kVideoX, kVideoY, kVideoWidth, kVideoHeight);
    const HWND videoWindow =
        platform::registerWindow(&videoWidget, [](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
    QWidget testWidget;
    const HWND testWindow = platform::registerWindow(
        &testWidget, [&report, &waiting](UINT message, WPARAM wParam, LPARAM lParam) {
            if (message != WM_FPS_TEST || report.finished)
                return LRESULT{0};
            const auto rate = static_cast<std::int32_t>(wParam);
            if (lParam == 1) {
                report.finished = true;
                report.recommended = rate;
                report.finishedAfterSeconds = secondsSince(report.start);
                waiting.quit();
            } else {
                report.lowered.emplace_back(rate, secondsSince(report.start));
            }
            return LRESULT{0};
        });
    mainWidget.show();

    EditorEngine &engine = editorEngine();
    engine.resetPlayer();
    engine.attachWindows(videoWindow, nullptr, mainWindow);
    engine.setOutputGeometry(options.orientation, frame.width, frame.height, options.signature);
    if (engine.openVideoSource(options.video.c_str()) != 0 || !engine.sourceReadyEvent->wait(60000) ||
        engine.frameWidth != frame.width || engine.frameHeight != frame.height) {
        std::fprintf(stderr, "fps-max: the editor could not open %s\n", options.video.c_str());
        return 1;
    }
    engine.buildDisplayGraph();
    engine.fitVideoWindow(videoWindow);
    engine.runDisplayGraph();

    // As the dialog does after an open: the highest rate, the video at its own pace of one
    // video frame per output frame, then the test and play.
    const double processorStart = bench::processorSeconds(RUSAGE_SELF);
    report.start = Clock::now();
    engine.outputFps.store(static_cast<float>(kHighestRate), std::memory_order_relaxed);
    engine.applyOutputFps();
    engine.setFrameRate(kHighestRate);
    engine.setFpsTest(true, testWindow);
    engine.play();

    // The test's end or the time-out ends the loop; until then the user-interface thread does
    // what it does in the editor: repaints, and takes the playback thread's posts.
    QTimer::singleShot(static_cast<int>(options.timeoutSeconds * 1000), &waiting, &QEventLoop::quit);
    waiting.exec();
    const double processor = bench::processorSeconds(RUSAGE_SELF) - processorStart;
    engine.setFpsTest(false, testWindow);
    engine.stop();

    engine.stopDisplayGraph();
    engine.releaseDisplayGraph();
    engine.stopVideoSource();

    std::printf("%s: %dx%d at %.2f fps, output frame %dx%d (orientation %d%s)\n", options.video.c_str(),
                videoWidth, videoHeight, sourceFps, frame.width, frame.height, options.orientation,
                options.signature ? ", signature strip" : "");
    for (const auto &[rate, atSeconds] : report.lowered)
        std::printf("fell behind, lowered to %2d fps after %6.2f s\n", rate, atSeconds);
    if (!report.finished) {
        std::printf("the test did not finish within %.0f s (at %d fps)\n", options.timeoutSeconds,
                    report.settledRate());
        return 1;
    }
    std::printf("settled at %d fps after %.2f s (%.3f s processor), recommended %d fps\n",
                report.settledRate(), report.finishedAfterSeconds, processor, report.recommended);
    std::printf("frame statistics: lowest measured %d fps, %lld output frames caught up\n",
                report.lowestMeasured, static_cast<long long>(report.caughtUp));
    std::printf("kept %d fps: %s\n", kHighestRate,
                report.lowered.empty() && report.recommended == kRecommendedAtHighest ? "yes" : "no");
    return 0;
}

} // namespace

// Everything of ours is gone when runBench returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runBench(argc, argv)); }
