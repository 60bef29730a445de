// Takes recorded from a beeping pipe source, and their sound measured against their picture.
#include "beep_take.h"

#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"

#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/control_id.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"
#include "sequences/new_sequence_dialog.h"
#include "sequences/sequence.h"
#include "sequences/sound_devices.h"

#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>

namespace beep_take {
namespace {

// A chunk is 441 frames of 4 bytes, 1764 bytes in all. It must stay below PIPE_BUF, or a write
// could be cut short and shift every later sample.
constexpr int kChunkFrames = 441; // 10 ms
constexpr int kBeepMs = 80;
const char *const kSourceName = "SyncBeeps";

} // namespace

bool BeepWriter::start(const QString &fifo)
{
    // Never blocking: while no client records, the sound server stops reading and the pipe
    // fills; a chunk that finds it full is dropped (a chunk is smaller than PIPE_BUF, so it goes
    // in whole or not at all).
    fd_ = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    if (fd_ < 0)
        return false;
    // Cleared before the thread exists, so a writer that was stopped can be started again.
    stop_.store(false);
    thread_ = std::thread([this] { run(); });
    return true;
}

void BeepWriter::stop()
{
    // The thread is joined before the descriptor is closed, so run() never writes to a closed or
    // reused one. With the descriptor back at -1 a second call does nothing, which the destructor
    // relies on after an explicit stop.
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void BeepWriter::run()
{
    std::vector<std::int16_t> chunk(kChunkFrames * 2);
    const auto t0 = std::chrono::steady_clock::now();
    int beepChunksLeft = 0;
    long long phase = 0;
    for (long long k = 0; !stop_.load(); ++k) {
        // Each wake-up is counted from t0, not from the previous chunk, so a late chunk doesn't
        // delay those after it: chunk 100 is due 1000 ms after the start however late chunk 99
        // was.
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10 * k));
        // Taking the request also clears it. Requests made within one tick merge into one beep, a
        // request during a beep starts its 8 chunks over, and a beep begins at the next tick,
        // normally up to 10 ms after beep().
        if (requested_.exchange(false))
            beepChunksLeft = kBeepMs / 10;
        // The phase also runs on through silence. A 1000 Hz tone makes exactly 10 cycles in 441
        // frames, so every chunk starts at a zero crossing and a beep joins the silence without a
        // click.
        for (int i = 0; i < kChunkFrames; ++i, ++phase) {
            const auto v =
                beepChunksLeft > 0
                    ? static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 1000.0 * phase / kSampleRate))
                    : std::int16_t{0};
            chunk[2 * i] = chunk[2 * i + 1] = v;
        }
        if (beepChunksLeft > 0)
            --beepChunksLeft;
        const auto bytes = static_cast<ssize_t>(chunk.size() * sizeof(std::int16_t));
        // EAGAIN is the full pipe, where the chunk is simply lost; any other failure ends the
        // thread.
        if (::write(fd_, chunk.data(), static_cast<std::size_t>(bytes)) != bytes && errno != EAGAIN)
            return;
    }
}

bool BeepSource::load(const QString &folder)
{
    // A write into a pipe whose reader has gone fails instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    const QString fifo = folder + "/beeps.fifo";
    // The pipe source makes the pipe and opens it for reading when it loads, so the writer's
    // open returns.
    bool loaded = false;
    const QByteArray module = runTool("pactl",
                                      {"load-module", "module-pipe-source", "source_name=beeps",
                                       "file=" + fifo, "format=s16le", "rate=44100", "channels=2",
                                       QString("source_properties=device.description=%1").arg(kSourceName)},
                                      loaded);
    if (!loaded) {
        qWarning("pactl load-module module-pipe-source failed");
        return false;
    }
    // Kept before the writer starts, so unload() can still remove the module when the pipe won't
    // open.
    module_ = QString::fromUtf8(module).trimmed();
    if (!writer_.start(fifo)) {
        qWarning("the pipe of the pipe source would not open for writing");
        return false;
    }
    return true;
}

void BeepSource::unload()
{
    writer_.stop();
    if (!module_.isEmpty()) {
        bool ok = false;
        runTool("pactl", {"unload-module", module_}, ok);
    }
    module_.clear();
}

bool BeepSource::choose()
{
    EditorEngine &engine = editorEngine();
    // The index doubles as the loop's "not found yet" mark, and stays -1 when the source never
    // appears.
    engine.audioDeviceIndex = -1;
    QElapsedTimer listed;
    listed.start();
    while (engine.audioDeviceIndex < 0 && listed.elapsed() < 10000) {
        AudioDeviceNames names;
        std::int32_t count = 0;
        EnumerateAudioDevices(names, count);
        for (std::int32_t i = 0; i < count; ++i)
            if (names[static_cast<std::size_t>(i)] == kSourceName)
                engine.audioDeviceIndex = i;
        if (engine.audioDeviceIndex < 0)
            QTest::qWait(50);
    }
    if (engine.audioDeviceIndex < 0)
        qWarning("the pipe source never came among the audio inputs");
    return engine.audioDeviceIndex >= 0;
}

std::vector<double> beepOnsets(const QByteArray &pcm)
{
    const auto *s = reinterpret_cast<const std::int16_t *>(pcm.constData());
    // Four bytes a frame: two channels of 16 bits. Frames left over after the last full window are
    // not examined.
    const long long frames = pcm.size() / 4;
    constexpr int kWindow = kSampleRate / 500;
    std::vector<double> onsets;
    // Starting at 0 makes the opening of the sound count as quiet time, so a beep in the first 300
    // ms gives no onset.
    long long quietSince = 0;
    for (long long start = 0; start + kWindow <= frames; start += kWindow) {
        double sum = 0;
        for (int i = 0; i < kWindow; ++i)
            sum += std::abs(static_cast<double>(s[2 * (start + i)]));
        // The mean magnitude of a sine is about 0.64 of its peak, so a full beep of 12000 measures
        // about 7600, well over the limit.
        const bool loud = sum / kWindow > 2000;
        if (!loud)
            continue;
        if (start - quietSince >= kSampleRate * 3 / 10) {
            // The first sample of the window that passes a tenth of the beep's level.
            long long first = start;
            // The search ends inside the window, since a mean above 2000 needs at least one sample
            // above 2000.
            while (first < start + kWindow && std::abs(s[2 * first]) < 1200)
                ++first;
            onsets.push_back(static_cast<double>(first) / kSampleRate);
        }
        // Moved on by every loud window, so the later windows of the same beep find no quiet
        // before them and add no onset.
        quietSince = start + kWindow;
    }
    return onsets;
}

JumpPlaces jumpPlaces()
{
    const PicturePlacement &p = editorEngine().placement;
    return {QPoint(static_cast<int>(p.left + p.width / 4), static_cast<int>(p.top + p.height / 2)),
            QPoint(static_cast<int>(p.left + 3 * p.width / 4), static_cast<int>(p.top + p.height / 2))};
}

bool recordBeepTake(BeepWriter &writer, int jumps, int jumpEveryMs, int tailMs)
{
    // Shared with the handler, which may outlive this call if no dialog comes. It turns true only
    // after START was clicked, because a failed QVERIFY leaves the handler early.
    auto started = std::make_shared<bool>(false);
    tvr_test::onNextModal([started](QWidget *dialog) {
        auto *seconds = qobject_cast<QComboBox *>(platform::findControl(dialog, IDC_TITLE_SECONDS));
        QVERIFY(seconds != nullptr);
        seconds->setCurrentIndex(seconds->findText("2"));
        QVERIFY(tvr_test::clickButton(dialog, "START"));
        *started = true;
    });
    QTest::keyClick(shellWindows().mainWindow, Qt::Key_Q, Qt::ControlModifier);
    if (!tvr_test::allModalsAnswered() || !*started) {
        qWarning("the new-sequence dialog was not answered");
        return false;
    }
    pumpEvents();
    shellWindows().mainWindow->activateWindow();
    if (!QTest::qWaitForWindowActive(shellWindows().mainWindow) || !shellState().recording) {
        qWarning("the take did not start recording with the main window active");
        return false;
    }
    QWidget *videoWindow = shellWindows().videoWindow;
    const JumpPlaces places = jumpPlaces();
    QCursor::setPos(videoWindow->mapToGlobal(places.left));
    // Gives the cursor track entries at the left place before the first jump; without them that
    // jump could not be found.
    if (!waitRecordedFrames(10)) {
        qWarning("the take recorded no 10 output frames within 30 s");
        return false;
    }
    for (int j = 1; j <= jumps; ++j) {
        QTest::qWait(jumpEveryMs);
        // Odd jumps go right and even ones left, so each jump changes the place. The pointer moves
        // before the beep is asked for.
        QCursor::setPos(videoWindow->mapToGlobal(j % 2 != 0 ? places.right : places.left));
        writer.beep();
    }
    QTest::qWait(tailMs);
    if (!shellState().recording) {
        qWarning("the take ended before its space bar");
        return false;
    }
    QTest::keyClick(shellWindows().mainWindow, Qt::Key_Space);
    if (shellState().recording) {
        qWarning("the space bar did not end the take");
        return false;
    }
    return true;
}

std::vector<double> jumpFilmTimes(const Sequence &take, std::int64_t firstFrame, int titleFrames, int fps)
{
    // The places come from the present picture placement, so it must be the same as during the
    // take for the track's entries to match.
    const JumpPlaces places = jumpPlaces();
    const CursorSample left = pointerSampleAt(places.left), right = pointerSampleAt(places.right);
    auto at = [](const CursorSample &s, const CursorSample &place) {
        return s.x == place.x && s.y == place.y;
    };
    std::vector<double> jumps;
    for (std::size_t i = 1; i < take.cursorTrack.size(); ++i) {
        const CursorSample a = take.cursorTrack[i - 1], b = take.cursorTrack[i];
        // Only a direct step between two neighbouring entries counts. An entry anywhere in between
        // hides the jump, and offsetsOf() then sees differing counts. With firstFrame 0, 60 title
        // frames and 30 fps, a jump at entry 15 gives 75 / 30 = 2.5 s.
        if ((at(a, left) && at(b, right)) || (at(a, right) && at(b, left)))
            jumps.push_back(static_cast<double>(firstFrame + titleFrames + static_cast<std::int64_t>(i)) /
                            fps);
    }
    return jumps;
}

bool makeClip(const QString &path, const QString &size, int rate, int seconds)
{
    // QProcess::execute returns a negative value when ffmpeg can't start or crashes, so that also
    // counts as failure.
    return QProcess::execute("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                        QString("testsrc2=size=%1:rate=%2").arg(size).arg(rate), "-t",
                                        QString::number(seconds), "-c:v", "mpeg4", "-q:v", "4", path}) == 0;
}

bool saveFilm(const QString &file)
{
    answerCompressionAndSaveDialogs("Motion JPEG", "PCM", file);
    platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_SAVE, 0);
    if (!tvr_test::allModalsAnswered() || !QFile::exists(file)) {
        qWarning("Save did not write the film");
        return false;
    }
    return true;
}

QByteArray decodedSound(const QString &file, bool &ok)
{
    // Converting to two channels at 44100 Hz gives the layout beepOnsets() and pcmSeconds()
    // assume, whatever the file holds.
    return runTool(
        "ffmpeg",
        {"-v", "error", "-i", file, "-map", "0:a:0", "-f", "s16le", "-ac", "2", "-ar", "44100", "-"}, ok);
}

QString Offsets::text() const
{
    QString t;
    for (const double s : seconds)
        t += QString(" %1").arg(s * 1000.0, 0, 'f', 0);
    return t;
}

double Offsets::worst() const
{
    double w = 0;
    // Sizes are compared but the sign is kept: -20 ms and 15 ms give -20 ms. No offsets give 0.
    for (const double s : seconds)
        if (std::abs(s) > std::abs(w))
            w = s;
    return w;
}

Offsets offsetsOf(const std::vector<double> &onsets, const std::vector<double> &jumps)
{
    Offsets o;
    // Pairs are matched by order alone, so one missing or extra beep would shift all that follow.
    // The empty result makes inStep() false, and first() and last() must not be called on it.
    if (onsets.size() != jumps.size())
        return o;
    for (std::size_t j = 0; j < jumps.size(); ++j)
        o.seconds.push_back(onsets[j] - jumps[j]);
    return o;
}

bool inStep(const Offsets &offsets, int fps)
{
    const double frame = 1.0 / fps;
    // At 30 fps a frame is 33.3 ms, so the sound may start from 50 ms before the jump's frame to
    // 16.7 ms after it.
    return !offsets.seconds.empty() &&
           std::all_of(offsets.seconds.begin(), offsets.seconds.end(),
                       [frame](double s) { return s >= -1.5 * frame && s <= 0.5 * frame; });
}

} // namespace beep_take
