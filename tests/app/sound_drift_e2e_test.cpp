// Sound against picture over a long take: minutes recorded from a PulseAudio pipe source that
// beeps every 30 s as the pointer jumps, on a low-resolution clip as long, rendered with PCM sound;
// every beep stays with its jump, the last as well as the first. The suite records three minutes;
// TVR_DRIFT_TAKE_MINUTES=10 gives the ten-minute take (it fits the test's time-out).
#include "beep_take.h"
#include "editor_fixture.h"
#include "tests/support/qtest_main.h"

#include "engine/editor_engine.h"
#include "sequences/sequence.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr int kOutputFps = 10;
constexpr int kJumpEveryMs = 30000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int takeMinutes()
{
    bool ok = false;
    const int minutes = qEnvironmentVariableIntValue("TVR_DRIFT_TAKE_MINUTES", &ok);
    return ok && minutes >= 1 && minutes <= 10 ? minutes : 3;
}

} // namespace

class SoundDriftE2eTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        video_ = folder_.filePath("long.avi");
        QVERIFY(beep_take::makeClip(video_, "160x120", 10, takeMinutes() * 60 + 40));
        QVERIFY(source_.load(folder_.path()));
    }

    void cleanupTestCase() { source_.unload(); }

    void init() { QVERIFY(startActiveTestEditor()); }

    void cleanup() { tearDownRecordingEditor(); }

    void theLastBeepOfALongTakeLandsAsTheFirstDid()
    {
        using namespace beep_take;
        QVERIFY(openVideoAtOutputFps(video_, kOutputFps));
        QVERIFY(source_.choose());
        EditorEngine &engine = editorEngine();
        // The first jump 15 s in, the last 15 s before the end: two jumps a minute.
        const int jumpCount = takeMinutes() * 2;
        QVERIFY(recordBeepTake(source_.writer(), jumpCount, kJumpEveryMs, kJumpEveryMs / 2));
        QCOMPARE(engine.sequenceList.count(), 1);
        const Sequence &take = engine.sequenceList.at(0);

        const QString file = folder_.filePath("drift.avi");
        QVERIFY(saveFilm(file));

        bool ok = false;
        const QByteArray film = decodedSound(file, ok);
        QVERIFY(ok);
        bool trackOk = false;
        const QByteArray track = decodedSound(QString::fromStdString(take.soundTrackPath), trackOk);
        QVERIFY(trackOk);
        const int titleFrames = static_cast<int>(take.titleSeconds * kOutputFps);
        const std::vector<double> jumps = jumpFilmTimes(take, 0, titleFrames, kOutputFps);
        const std::vector<double> onsets = beepOnsets(film);
        QCOMPARE(static_cast<int>(jumps.size()), jumpCount);
        QCOMPARE(static_cast<int>(onsets.size()), jumpCount);
        const Offsets offsets = offsetsOf(onsets, jumps);
        const double pictureSeconds = static_cast<double>(take.recordedFrames) / kOutputFps;
        const double frame = 1.0 / kOutputFps;
        const QString report =
            QString("picture %1 s, sound track %2 s, film sound %3 s for %4 s of pictures; beep "
                    "onset minus the start of the jump's frame, ms:%5 (first %6, last %7, worst %8)")
                .arg(pictureSeconds, 0, 'f', 3)
                .arg(pcmSeconds(track), 0, 'f', 3)
                .arg(pcmSeconds(film), 0, 'f', 3)
                .arg(static_cast<double>(titleFrames + take.recordedFrames) / kOutputFps, 0, 'f', 3)
                .arg(offsets.text())
                .arg(offsets.first() * 1000, 0, 'f', 0)
                .arg(offsets.last() * 1000, 0, 'f', 0)
                .arg(offsets.worst() * 1000, 0, 'f', 0);
        qInfo().noquote() << report;
        QVERIFY2(std::abs(pcmSeconds(track) - pictureSeconds) <= frame,
                 qPrintable("the sound track is not as long as its picture: " + report));
        QVERIFY2(inStep(offsets, kOutputFps), qPrintable("beeps out of step with their jumps: " + report));
        // No drift: the beeps of the take's second half lie where those of its first half did, to
        // half a frame. Medians, because the pointer is read when a frame is recorded: on a loaded
        // machine a frame recorded late shows the pointer of a later moment, and one jump then
        // lands a frame early without any drift of the sound.
        const auto half = static_cast<std::ptrdiff_t>(offsets.seconds.size() / 2);
        const double early = median({offsets.seconds.begin(), offsets.seconds.begin() + half});
        const double late = median({offsets.seconds.end() - half, offsets.seconds.end()});
        QVERIFY2(std::abs(late - early) <= 0.5 * frame, qPrintable("the sound drifts: " + report));
    }

private:
    QTemporaryDir folder_;
    QString video_;
    beep_take::BeepSource source_;
};

TVR_QTEST_MAIN(SoundDriftE2eTest)
#include "sound_drift_e2e_test.moc"
