// Sound and picture in step, measured: a take recorded from a PulseAudio pipe source that beeps
// at the moments the pointer jumps, rendered with PCM sound, and each beep's onset in the film's
// sound set against the output frame where the pointer's jump shows.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/control_id.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"
#include "render/render_progress_dialog.h"
#include "sequences/new_sequence_dialog.h"
#include "sequences/sound_devices.h"

#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr int kOutputFps = 10;
constexpr int kSampleRate = 44100;
constexpr int kJumps = 8;
constexpr int kJumpEveryMs = 1300;
constexpr int kBeepMs = 80;
constexpr int kChunkFrames = 441; // 10 ms
const char *const kSourceName = "SyncBeeps";

// Writes stereo 16-bit sound into the pipe in real time, 10 ms at a time, silence unless a beep
// is asked for.
class BeepWriter {
public:
    bool start(const QString &fifo)
    {
        // Never blocking: while no client records, the sound server stops reading and the pipe
        // fills; a chunk that finds it full is dropped (a chunk is smaller than PIPE_BUF, so it
        // goes in whole or not at all).
        fd_ = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd_ < 0)
            return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void beep() { requested_.store(true); }

    // Before the pipe's reader goes: a write without a reader fails.
    void stop()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    ~BeepWriter() { stop(); }

private:
    void run()
    {
        std::vector<std::int16_t> chunk(kChunkFrames * 2);
        const auto t0 = std::chrono::steady_clock::now();
        int beepChunksLeft = 0;
        long long phase = 0;
        for (long long k = 0; !stop_.load(); ++k) {
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10 * k));
            if (requested_.exchange(false))
                beepChunksLeft = kBeepMs / 10;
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
            if (::write(fd_, chunk.data(), static_cast<std::size_t>(bytes)) != bytes && errno != EAGAIN)
                return;
        }
    }

    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> requested_{false};
    std::atomic<bool> stop_{false};
};

// Onsets of the beeps in the left channel of 16-bit stereo sound, in seconds: where the level
// over 2 ms first passes a threshold after at least 300 ms of quiet.
std::vector<double> beepOnsets(const QByteArray &pcm)
{
    const auto *s = reinterpret_cast<const std::int16_t *>(pcm.constData());
    const long long frames = pcm.size() / 4;
    constexpr int kWindow = kSampleRate / 500;
    std::vector<double> onsets;
    long long quietSince = 0;
    for (long long start = 0; start + kWindow <= frames; start += kWindow) {
        double sum = 0;
        for (int i = 0; i < kWindow; ++i)
            sum += std::abs(static_cast<double>(s[2 * (start + i)]));
        const bool loud = sum / kWindow > 2000;
        if (!loud)
            continue;
        if (start - quietSince >= kSampleRate * 3 / 10) {
            // The first sample of the window that passes a tenth of the beep's level.
            long long first = start;
            while (first < start + kWindow && std::abs(s[2 * first]) < 1200)
                ++first;
            onsets.push_back(static_cast<double>(first) / kSampleRate);
        }
        quietSince = start + kWindow;
    }
    return onsets;
}

} // namespace

class SoundSyncE2eTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        video_ = folder_.filePath("lecture.avi");
        QCOMPARE(QProcess::execute("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                              "testsrc2=size=320x240:rate=15", "-t", "30", "-c:v", "mpeg4",
                                              "-q:v", "3", video_}),
                 0);
        // A write into a pipe whose reader has gone fails instead of ending the process.
        std::signal(SIGPIPE, SIG_IGN);
        fifo_ = folder_.filePath("beeps.fifo");
        // The pipe source makes the pipe and opens it for reading when it loads, so the writer's
        // open returns.
        bool loaded = false;
        const QByteArray module = runTool(
            "pactl",
            {"load-module", "module-pipe-source", "source_name=beeps", "file=" + fifo_, "format=s16le",
             "rate=44100", "channels=2", QString("source_properties=device.description=%1").arg(kSourceName)},
            loaded);
        QVERIFY2(loaded, "pactl load-module module-pipe-source");
        module_ = QString::fromUtf8(module).trimmed();
        QVERIFY(writer_.start(fifo_));
    }

    void cleanupTestCase()
    {
        writer_.stop();
        if (!module_.isEmpty()) {
            bool ok = false;
            runTool("pactl", {"unload-module", module_}, ok);
        }
    }

    void init() { QVERIFY(startActiveTestEditor()); }

    void cleanup() { tearDownRecordingEditor(); }

    void eachBeepLandsWithThePointerJumpItWasMadeWith()
    {
        QVERIFY(openVideoAtOutputFps(video_, kOutputFps));
        EditorEngine &engine = editorEngine();
        // The sound server announces the new source to the program's device list a moment later.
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
        QVERIFY2(engine.audioDeviceIndex >= 0, "the pipe source never came among the audio inputs");

        auto started = std::make_shared<bool>(false);
        tvr_test::onNextModal([started](QWidget *dialog) {
            auto *seconds = qobject_cast<QComboBox *>(platform::findControl(dialog, IDC_TITLE_SECONDS));
            QVERIFY(seconds != nullptr);
            seconds->setCurrentIndex(seconds->findText("2"));
            QVERIFY(tvr_test::clickButton(dialog, "START"));
            *started = true;
        });
        QTest::keyClick(shellWindows().mainWindow, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(tvr_test::allModalsAnswered());
        QVERIFY(*started);
        pumpEvents();
        shellWindows().mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shellWindows().mainWindow));
        QVERIFY(shellState().recording);

        QWidget *videoWindow = shellWindows().videoWindow;
        const PicturePlacement &p = engine.placement;
        const QPoint places[2] = {
            QPoint(static_cast<int>(p.left + p.width / 4), static_cast<int>(p.top + p.height / 2)),
            QPoint(static_cast<int>(p.left + 3 * p.width / 4), static_cast<int>(p.top + p.height / 2))};
        QCursor::setPos(videoWindow->mapToGlobal(places[0]));
        QVERIFY(waitRecordedFrames(10));
        for (int j = 1; j <= kJumps; ++j) {
            QTest::qWait(kJumpEveryMs);
            QCursor::setPos(videoWindow->mapToGlobal(places[j % 2]));
            writer_.beep();
        }
        QVERIFY(waitRecordedFrames(15));
        QTest::keyClick(shellWindows().mainWindow, Qt::Key_Space);
        QVERIFY(!shellState().recording);
        QCOMPARE(engine.sequenceList.count(), 1);
        const Sequence &take = engine.sequenceList.at(0);

        const QString file = folder_.filePath("sync.avi");
        answerCompressionAndSaveDialogs("Motion JPEG", "PCM", file);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_SAVE, 0);
        QVERIFY(tvr_test::allModalsAnswered());
        QVERIFY(QFile::exists(file));

        // The jumps in the picture: recorded frame n shows track entry n - 1, at film time
        // (title frames + n - 1) / fps.
        const auto titleFrames = static_cast<int>(take.titleSeconds * engine.outputFps.load());
        const CursorSample left = pointerSampleAt(places[0]), right = pointerSampleAt(places[1]);
        auto at = [](const CursorSample &s, const CursorSample &place) {
            return s.x == place.x && s.y == place.y;
        };
        std::vector<double> jumps;
        for (std::size_t i = 1; i < take.cursorTrack.size(); ++i) {
            const CursorSample a = take.cursorTrack[i - 1], b = take.cursorTrack[i];
            if ((at(a, left) && at(b, right)) || (at(a, right) && at(b, left)))
                jumps.push_back(static_cast<double>(titleFrames + static_cast<int>(i)) / kOutputFps);
        }
        bool ok = false;
        const QByteArray pcm = runTool(
            "ffmpeg",
            {"-v", "error", "-i", file, "-map", "0:a:0", "-f", "s16le", "-ac", "2", "-ar", "44100", "-"}, ok);
        QVERIFY(ok);
        const std::vector<double> onsets = beepOnsets(pcm);
        const double pictureSeconds = static_cast<double>(take.recordedFrames) / kOutputFps;
        bool soundOk = false;
        const QByteArray track = runTool("ffmpeg",
                                         {"-v", "error", "-i", QString::fromStdString(take.soundTrackPath),
                                          "-f", "s16le", "-ac", "2", "-ar", "44100", "-"},
                                         soundOk);
        QVERIFY(soundOk);
        qInfo().noquote() << "picture" << pictureSeconds << "s, sound track"
                          << static_cast<double>(track.size()) / (kSampleRate * 4.0) << "s";
        QCOMPARE(static_cast<int>(jumps.size()), kJumps);
        QCOMPARE(static_cast<int>(onsets.size()), kJumps);
        // A beep made at a moment belongs to the frame shown then; the jump shows in the first
        // frame sampled after that moment, so in step the beep starts within the frame before
        // the jump's frame. Half a frame either way is the allowance.
        const double frame = 1.0 / kOutputFps;
        QString offsets;
        bool inStep = true;
        for (int j = 0; j < kJumps; ++j) {
            const double offset = onsets[static_cast<std::size_t>(j)] - jumps[static_cast<std::size_t>(j)];
            offsets += QString(" %1").arg(offset * 1000.0, 0, 'f', 0);
            inStep = inStep && offset >= -1.5 * frame && offset <= 0.5 * frame;
        }
        qInfo().noquote() << "beep onset minus the start of the jump's frame, ms:" << offsets;
        QVERIFY2(inStep, qPrintable("beeps out of step with their jumps (ms):" + offsets));
    }

private:
    QTemporaryDir folder_;
    QString video_;
    QString fifo_;
    QString module_;
    BeepWriter writer_;
};

TVR_QTEST_MAIN(SoundSyncE2eTest)
#include "sound_sync_e2e_test.moc"
