// Sound and picture in step, measured: two takes recorded from a PulseAudio pipe source that
// beeps at the moments the pointer jumps, rendered with PCM sound; each take's sound track and
// each take's part of the film as long as its picture, and each beep's onset in the film's sound
// set against the output frame where the pointer's jump shows.
#include "beep_take.h"
#include "editor_fixture.h"
#include "tests/support/qtest_main.h"

#include "engine/editor_engine.h"
#include "sequences/sequence.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdint>

namespace {

constexpr int kOutputFps = 10;
// At 10 output frames a second, 1300 ms puts 13 frames between two jumps, well over the one-frame
// tolerance on the sound lengths below.
constexpr int kJumpEveryMs = 1300;
// Jumps per take, in recording order. The check loop reads this array and the sequence list by the
// same index, so a third entry also needs the literal 2 changed in the list count and the loop
// bound.
constexpr int kJumps[2] = {6, 4};

} // namespace

class SoundSyncE2eTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        video_ = folder_.filePath("lecture.avi");
        // In the longer take the last jump comes at 1500 + 5 * 1300 = 8000 ms, so a 40 s clip
        // leaves ample picture.
        QVERIFY(beep_take::makeClip(video_, "320x240", 15, 40));
        QVERIFY(source_.load(folder_.path()));
    }

    void cleanupTestCase() { source_.unload(); }

    void init() { QVERIFY(startActiveTestEditor()); }

    void cleanup() { tearDownRecordingEditor(); }

    // Both takes go into one film, so its beeps form a single list in film time. The loop walks
    // that list take by take, collecting verdicts and a report, and the verdicts are asserted only
    // after the measurements are logged.
    void eachTakesSoundIsAsLongAsItsPictureAndEachBeepLandsWithItsJump()
    {
        using namespace beep_take;
        QVERIFY(openVideoAtOutputFps(video_, kOutputFps));
        QVERIFY(source_.choose());
        EditorEngine &engine = editorEngine();
        for (const int jumps : kJumps)
            QVERIFY(recordBeepTake(source_.writer(), jumps, kJumpEveryMs, 1500));
        QCOMPARE(engine.sequenceList.count(), 2);

        const QString file = folder_.filePath("sync.avi");
        QVERIFY(saveFilm(file));

        bool ok = false;
        const QByteArray film = decodedSound(file, ok);
        QVERIFY(ok);
        const std::vector<double> onsets = beepOnsets(film);
        const double frame = 1.0 / kOutputFps;
        // The film frame at which the current take's title begins; after the loop, the film's
        // expected frame count.
        std::int64_t firstFrame = 0;
        std::size_t nextOnset = 0;
        bool allInStep = true;
        bool tracksWhole = true;
        QString report;
        for (int k = 0; k < 2; ++k) {
            const Sequence &take = engine.sequenceList.at(k);
            const int titleFrames = static_cast<int>(take.titleSeconds * kOutputFps);
            const double pictureSeconds = static_cast<double>(take.recordedFrames) / kOutputFps;
            // The track as recorded, and the take's share of the film: its title, then its sound.
            bool trackOk = false;
            const QByteArray track = decodedSound(QString::fromStdString(take.soundTrackPath), trackOk);
            QVERIFY(trackOk);
            const std::vector<double> jumps = jumpFilmTimes(take, firstFrame, titleFrames, kOutputFps);
            QCOMPARE(static_cast<int>(jumps.size()), kJumps[k]);
            // This has to come before the slice below, whose end iterator would otherwise pass the
            // end of the list.
            QVERIFY2(nextOnset + jumps.size() <= onsets.size(), "fewer beeps in the film than jumps");
            // Beeps are matched to jumps purely by order: take 1 gets onsets 0 to 5, take 2 gets 6
            // to 9. One missing or extra beep shifts all later pairs.
            const std::vector<double> takeOnsets(onsets.begin() + static_cast<std::ptrdiff_t>(nextOnset),
                                                 onsets.begin() +
                                                     static_cast<std::ptrdiff_t>(nextOnset + jumps.size()));
            nextOnset += jumps.size();
            const Offsets offsets = offsetsOf(takeOnsets, jumps);
            report +=
                QString("\n  take %1: picture %2 s, sound track %3 s; beep onset minus the start of the "
                        "jump's frame, ms:%4 (first %5, last %6, worst %7)")
                    .arg(k + 1)
                    .arg(pictureSeconds, 0, 'f', 3)
                    .arg(pcmSeconds(track), 0, 'f', 3)
                    .arg(offsets.text())
                    .arg(offsets.first() * 1000, 0, 'f', 0)
                    .arg(offsets.last() * 1000, 0, 'f', 0)
                    .arg(offsets.worst() * 1000, 0, 'f', 0);
            // Kept as a flag rather than asserted here, so that a failure in the first take still
            // lets the second be measured.
            tracksWhole = tracksWhole && std::abs(pcmSeconds(track) - pictureSeconds) <= frame;
            allInStep = allInStep && inStep(offsets, kOutputFps);
            // With a 1 s title and 95 recorded frames, for example, the next take would start 10 +
            // 95 = 105 frames later.
            firstFrame += titleFrames + take.recordedFrames;
        }
        // No beep may be left over, such as one sounding twice or after the last take.
        QCOMPARE(onsets.size(), nextOnset);
        // The film as a whole: its sound as long as its pictures.
        const QByteArray frames = runTool("ffprobe",
                                          {"-v", "error", "-select_streams", "v:0", "-count_frames",
                                           "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file},
                                          ok);
        QVERIFY(ok);
        // The count comes from decoding the stream, not from the file's header. Text that is not a
        // number converts to 0 and fails the comparison.
        QCOMPARE(frames.trimmed().toLongLong(), firstFrame);
        const double filmSeconds = static_cast<double>(firstFrame) / kOutputFps;
        report += QString("\n  film: pictures %1 s, sound %2 s")
                      .arg(filmSeconds, 0, 'f', 3)
                      .arg(pcmSeconds(film), 0, 'f', 3);
        qInfo().noquote() << report;
        QVERIFY2(tracksWhole, qPrintable("a sound track not as long as its picture:" + report));
        QVERIFY2(std::abs(pcmSeconds(film) - filmSeconds) <= frame,
                 qPrintable("film sound not as long as its pictures:" + report));
        QVERIFY2(allInStep, qPrintable("beeps out of step with their jumps:" + report));
    }

private:
    // Declared first and so destroyed last: the directory is removed only after the beep source
    // loaded with its path is gone.
    QTemporaryDir folder_;
    QString video_;
    beep_take::BeepSource source_;
};

TVR_QTEST_MAIN(SoundSyncE2eTest)
#include "sound_sync_e2e_test.moc"
