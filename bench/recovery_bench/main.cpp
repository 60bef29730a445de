// recovery-bench: how long the user-interface thread stalls when a take ends and the crash
// recovery copy of the session is started, with a long list whose last take is a long recording,
// and how long the recovery writer then works on its own thread.
//
//   recovery-bench VIDEO [--work DIR] [--state DIR] [--sequences N] [--minutes M]
//
// VIDEO is opened as the Open command does (output rate 15, no dialog). N - 1 earlier takes of
// 30 s and a last take of M minutes (defaults 20 and 10) are given journals and pointer tracks
// as recordings of that length make them (a pointer sample each output frame, a rate change
// every 20 s, a picture pause of 3 s every 45 s) and sound tracks made with the ffmpeg command in
// DIR (default: a temporary folder; tracks already there are reused). The earlier takes are in
// the list and in the recovery folder (under --state, default DIR/state) before the measure
// starts. The take's end is the list's part of it: the row added and the recovery write started.
// A 1 ms timer ticks on the UI thread from then until the writer is idle; the largest gap
// between ticks is the stall the user sees.
#include "app/crash_recovery.h"
#include "app/editor_program.h"
#include "app/open_video.h"
#include "app/sequence_list_panel.h"
#include "app/shell_state.h"
#include "bench/support/bench_process.h"
#include "engine/editor_engine.h"
#include "sequences/font_choice.h"
#include "sequences/pointer_pictures.h"
#include "sequences/sequence.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr std::int32_t kOutputFps = 15;
constexpr std::int32_t kEarlierTakeSeconds = 30;
constexpr std::int32_t kRateChangeEverySeconds = 20;
constexpr std::int32_t kPauseEverySeconds = 45;
constexpr std::int32_t kPauseSeconds = 3;
// The aim: a stall the user does not notice as a hang of the window.
constexpr double kAimStallMs = 50.0;
// Bounds of the waits; the bench fails with a message past them.
constexpr int kWriteBoundMs = 300000;

int fail(const char *what)
{
    std::fprintf(stderr, "recovery-bench: %s\n", what);
    return 1;
}

// A PCM sound track of `seconds` as the sound capture writes them (stereo 16-bit 44100 Hz AVI).
bool makeSoundTrack(const std::filesystem::path &path, int seconds)
{
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) > 0 && !ec)
        return true;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=44100", "-ac", "2", "-t", QString::number(seconds), "-c:a",
                  "pcm_s16le", QString::fromStdString(path.string())});
    return ffmpeg.waitForFinished(kWriteBoundMs) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

// A take of `seconds` recorded output as a narrator makes one: the pointer moving over the
// picture each frame, the rate changed now and then, picture pauses.
std::unique_ptr<Sequence> makeTake(std::int32_t number, std::int32_t seconds, const std::string &track)
{
    auto take = std::make_unique<Sequence>();
    take->titleSeconds = 3;
    take->fontChoice = initialFontChoice();
    const std::string title = "Take " + std::to_string(number);
    take->open(0, kOutputFps, number, title.c_str(), kPointerChoices[0] + kCursorIdOffset);
    take->soundTrackPath = track;
    const std::int64_t frames = static_cast<std::int64_t>(seconds) * kOutputFps;
    std::int64_t videoFrame = 0;
    std::int32_t rate = kOutputFps;
    for (std::int64_t f = 0; f < frames; ++f) {
        const std::int64_t second = f / kOutputFps;
        const bool secondStarts = f % kOutputFps == 0 && second > 0;
        if (secondStarts && second % kRateChangeEverySeconds == 0) {
            rate = rate == kOutputFps ? 10 : kOutputFps;
            take->appendEvent(videoFrame, f, EV_RATE, 0, rate);
        }
        const bool paused = second % kPauseEverySeconds >= kPauseEverySeconds - kPauseSeconds;
        if (secondStarts && second % kPauseEverySeconds == kPauseEverySeconds - kPauseSeconds)
            take->appendEvent(videoFrame, f, EV_PAUSE, 0, rate);
        if (secondStarts && second % kPauseEverySeconds == 0)
            take->appendEvent(videoFrame, f, EV_RESUME, 0, rate);
        if (!paused)
            videoFrame += rate == kOutputFps ? 1 : (f % 3 != 0 ? 1 : 0);
        take->cursorTrack.push_back(CursorSample{static_cast<std::int32_t>(10 + f % 300),
                                                 static_cast<std::int32_t>(10 + (f / 7) % 220)});
    }
    take->close(videoFrame, frames);
    return take;
}

void appendTake(std::unique_ptr<Sequence> take)
{
    EditorEngine &engine = editorEngine();
    const std::string title = take->title;
    engine.sequenceList.append(std::move(take));
    addSequenceRow(title, engine.sequenceList.count() - 1);
}

// Lets the event loop run until the writer is idle; false past the bound.
bool runUntilWriterIdle()
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    while (recoveryWriterState().busy) {
        if (clock.elapsed() > kWriteBoundMs)
            return false;
        loop.processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

bool sameFile(const std::filesystem::path &a, const std::filesystem::path &b)
{
    struct stat one {
    }, two{};
    return ::stat(a.c_str(), &one) == 0 && ::stat(b.c_str(), &two) == 0 && one.st_dev == two.st_dev &&
           one.st_ino == two.st_ino;
}

} // namespace

int main(int argc, char **argv)
{
    bench::useOffscreenPlatformUnlessSet();
    std::string video;
    std::string work;
    std::string state;
    int sequences = 20;
    int minutes = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--work" && i + 1 < argc)
            work = argv[++i];
        else if (arg == "--state" && i + 1 < argc)
            state = argv[++i];
        else if (arg == "--sequences" && i + 1 < argc)
            sequences = std::atoi(argv[++i]);
        else if (arg == "--minutes" && i + 1 < argc)
            minutes = std::atoi(argv[++i]);
        else if (video.empty() && arg.rfind("--", 0) != 0)
            video = arg;
        else
            return fail(
                "usage: recovery-bench VIDEO [--work DIR] [--state DIR] [--sequences N] [--minutes M]");
    }
    if (video.empty() || sequences < 1 || minutes < 1)
        return fail("usage: recovery-bench VIDEO [--work DIR] [--state DIR] [--sequences N] [--minutes M]");
    video = std::filesystem::absolute(video).string();

    QApplication app(argc, argv);
    QTemporaryDir scratch;
    if (work.empty()) {
        if (!scratch.isValid())
            return fail("no temporary folder");
        work = scratch.path().toStdString();
    }
    std::filesystem::create_directories(work);
    // The recovery folder goes where the bench says, never into the user's own state.
    if (state.empty())
        state = (std::filesystem::path(work) / "state").string();
    std::filesystem::remove_all(std::filesystem::path(state) / "tesselvideorecorder");
    std::filesystem::create_directories(state);
    ::chmod(state.c_str(), 0700);
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(std::filesystem::absolute(state).string()));

    startEditor();
    loadVideo(video, kOutputFps);
    if (!shellState().videoOpened)
        return fail("the video did not open");

    const auto trackOf = [&work](int number) {
        return std::filesystem::path(work) / ("SoundTrack" + std::to_string(number) + ".avi");
    };
    for (int n = 1; n <= sequences; ++n)
        if (!makeSoundTrack(trackOf(n), n < sequences ? kEarlierTakeSeconds : minutes * 60))
            return fail("ffmpeg did not make a sound track");

    // The list before the take: its recovery copy written already, as after the earlier takes.
    for (int n = 1; n < sequences; ++n)
        appendTake(makeTake(n, kEarlierTakeSeconds, trackOf(n).string()));
    if (sequences > 1) {
        noteSessionChanged();
        if (!runUntilWriterIdle())
            return fail("the recovery copy of the earlier takes was not written within 300 s");
    }
    std::unique_ptr<Sequence> last = makeTake(sequences, minutes * 60, trackOf(sequences).string());
    const std::size_t journalEvents = last->journal.size();
    const std::size_t pointerSamples = last->cursorTrack.size();

    // The ticks before the take's end show what the loop's own jitter is on this machine.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestGapNs = 0;
    qint64 ticks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGapNs = std::max(longestGapNs, now - lastTick);
        lastTick = now;
        ++ticks;
    });
    ticker.start();
    lastTick = clock.nsecsElapsed();
    QEventLoop loop;
    while (clock.elapsed() < 200)
        loop.processEvents(QEventLoop::AllEvents, 1);
    const double restGapMs = static_cast<double>(longestGapNs) * 1e-6;

    // The take's end: the row added and the recovery write started, as one UI-thread turn.
    longestGapNs = 0;
    ticks = 0;
    const qint64 endStarted = clock.nsecsElapsed();
    QTimer::singleShot(0, [&] {
        appendTake(std::move(last));
        noteSessionChanged();
    });
    // The turn itself runs inside the loop, between two ticks.
    while (clock.nsecsElapsed() - endStarted < 5'000'000 || recoveryWriterState().busy) {
        if (clock.nsecsElapsed() - endStarted > static_cast<qint64>(kWriteBoundMs) * 1'000'000)
            return fail("the recovery copy was not written within 300 s");
        loop.processEvents(QEventLoop::AllEvents, 1);
    }
    const double untilWrittenMs = static_cast<double>(clock.nsecsElapsed() - endStarted) * 1e-6;
    ticker.stop();
    const double stallMs = static_cast<double>(longestGapNs) * 1e-6;
    const RecoveryWriterState writer = recoveryWriterState();

    const std::filesystem::path folder = recoveryFolder();
    const std::filesystem::path kept = folder / trackOf(sequences).filename();
    std::error_code ec;
    const double trackMb = static_cast<double>(std::filesystem::file_size(trackOf(sequences), ec)) / 1e6;
    if (folder.empty() || !std::filesystem::exists(folder / "project.json") || !std::filesystem::exists(kept))
        return fail("the recovery folder does not hold the session");

    std::printf("recovery: %d sequences, the last %d min (%zu journal events, %zu pointer samples, "
                "%.1f MB sound, %s)\n",
                sequences, minutes, journalEvents, pointerSamples, trackMb,
                sameFile(kept, trackOf(sequences)) ? "linked" : "copied");
    std::printf("recovery: UI stall %.1f ms (aim at most %.0f ms: %s; %.1f ms at rest), %lld ticks\n",
                stallMs, kAimStallMs, stallMs <= kAimStallMs ? "within" : "over", restGapMs,
                static_cast<long long>(ticks));
    std::printf("recovery: write on its thread %.1f ms; written %.1f ms after the take's end\n",
                writer.lastWriteSeconds * 1e3, untilWrittenMs);
    std::fflush(stdout);

    endSessionRecovery();
    // As the editor does, the process ends without running the engine's destructors.
    if (scratch.isValid())
        std::filesystem::remove_all(scratch.path().toStdString(), ec);
    std::quick_exit(0);
}
