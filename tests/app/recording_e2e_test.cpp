// One whole recording through the real editor on a real video: Open with its fps dialog, New
// sequence with the program's own dialog and START, the picture pause (S), the recording pause
// (A), a frame-rate step with the left mouse button, and Space; then the list row, the journal
// and the pointer track that the take left behind. The video is made with the ffmpeg command.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/control_ids.h"
#include "app/recording_commands.h"
#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/list_view.h"
#include "platform/window/message_window.h"
#include "platform/window/pointer_confinement.h"
#include "platform/window/post_message.h"

#include <QCursor>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(shellWindows().mainWindow, k, modifiers);
}

// The journal entry the take must hold at one position; the frame stamps are checked apart
// because they depend on how far the video got.
struct ExpectedEvent {
    std::int32_t kind;
    std::int32_t state;
    float rate;
    std::int32_t serial;
};

} // namespace

class RecordingE2eTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        video_ = folder_.filePath("lecture.avi");
        QVERIFY(makeTestVideo(video_, 150));
    }

    void init()
    {
        QVERIFY(startActiveTestEditor());
        now_ = 100000;
        setRecordingPauseClock([this] { return now_; });
    }

    void cleanup()
    {
        setRecordingPauseClock({});
        tearDownRecordingEditor();
    }

    void aTakeWithBothPausesAndARateStepLeavesItsJournalAndPointerTrack()
    {
        openVideo();
        EditorEngine &engine = editorEngine();
        // Confirming the fps dialog plays at half the output rate.
        const float outputFps = engine.outputFps.load();
        const std::int32_t rate = engine.chosenFps.load();
        QCOMPARE(rate, static_cast<std::int32_t>(outputFps) / 2);
        QVERIFY(rate > 1);
        // The play and pause entries carry the rate as the player runs it, worked out in
        // float32 and truncated; the opening and resume entries carry the chosen rate itself.
        const float ratio = static_cast<float>(rate) / outputFps;
        const auto playing = static_cast<float>(static_cast<std::int32_t>(ratio * outputFps));
        const std::uint32_t startFrame = engine.currentFrame.load();

        const QPoint pointerBefore = QCursor::pos();
        const QPoint videoOrigin = shellWindows().videoWindow->mapToGlobal(QPoint(0, 0));
        const QString title = "Lecture one";
        const auto started = answerNewSequenceDialog(title);
        key(Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(tvr_test::allModalsAnswered());
        QVERIFY(*started);
        QVERIFY(shellState().recording);
        pumpEvents(); // WM_CAPTURE_POINTER hands the capture to VideoWindow
        // As with the Open dialog, the offscreen platform gives the activation back to no one
        // when the dialog closes; the program's owner window is the one that gets it.
        shellWindows().mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shellWindows().mainWindow));
        QVERIFY(shellState().recording);
        QCOMPARE(platform::mouseCaptureWindow(), shellWindows().videoWindow->handle());
        const QPoint pointer = QCursor::pos();

        // About two seconds of playing.
        QTRY_VERIFY_WITH_TIMEOUT(engine.sequenceFrameIndex.load() >= 25, 10000);
        // A loaded machine catches the missed output frames up without moving the video (the
        // rate is below 1): the video moves at the next steps.
        QTRY_VERIFY_WITH_TIMEOUT(engine.currentFrame.load() > startFrame, 20000);

        // Picture pause and resume: the output frames go on counting while the picture stands.
        key(Qt::Key_S);
        QVERIFY(shellState().imagePaused);
        const std::uint32_t imagePauseAt = engine.sequenceFrameIndex.load();
        QTRY_VERIFY_WITH_TIMEOUT(engine.sequenceFrameIndex.load() >= imagePauseAt + 5, 10000);
        key(Qt::Key_S);
        QVERIFY(!shellState().imagePaused);
        pumpEvents(700);

        // Recording pause, then a resume well over a second later: the paused time is cut out.
        key(Qt::Key_A);
        QVERIFY(shellState().recordingPaused);
        QVERIFY(engine.recordingSuspended.load());
        pumpEvents(100); // the count is read once the pump has seen the pause
        const std::uint32_t recordingPauseAt = engine.sequenceFrameIndex.load();
        now_ += 1200;
        pumpEvents(1200);
        QCOMPARE(engine.sequenceFrameIndex.load(), recordingPauseAt);
        key(Qt::Key_A);
        QVERIFY(!shellState().recordingPaused);
        QVERIFY(engine.recordingActive.load());
        pumpEvents(700);

        // One step down with the left button on VideoWindow, which holds the mouse capture.
        QWidget *videoWindow = shellWindows().videoWindow;
        const QPoint inVideo = videoWindow->mapFromGlobal(pointer);
        QTest::mouseClick(videoWindow, Qt::LeftButton, {}, inVideo);
        QCOMPARE(engine.chosenFps.load(), rate - 1);
        QCOMPARE(panelText(shellWindows().sliderPanel, IDC_FRAME_RATE_LABEL), QString::number(rate - 1));
        QCOMPARE(shellState().repeatTimer, std::uintptr_t{0});
        pumpEvents(700);

        key(Qt::Key_Space);
        QVERIFY(!shellState().recording);
        QVERIFY(!engine.recordingActive.load());

        // The list: one row, the title on one line, numbered 1.
        platform::ListView *list = shellWindows().sequenceList;
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->itemText(0, 0), title);
        QCOMPARE(list->itemText(0, 1), QString("1"));

        QCOMPARE(engine.sequenceList.count(), 1);
        const Sequence &take = engine.sequenceList.at(0);
        QCOMPARE(take.number, 1);
        QCOMPARE(take.title, title.toStdString());
        QCOMPARE(take.startFrame, static_cast<std::int64_t>(startFrame));

        // Opening play; S pauses and plays; A pauses, resumes from the state it saved (the pause
        // that came just before) and plays; the step; the end repeating the last serial.
        const auto chosen = static_cast<float>(rate);
        const std::vector<ExpectedEvent> expected{
            {EV_PLAY, PS_PLAY, chosen, 1},        {EV_PAUSE, PS_PAUSE, playing, 2},
            {EV_PLAY, PS_PLAY, playing, 3},       {EV_PAUSE, PS_PAUSE, playing, 4},
            {EV_RESUME, PS_PAUSE, chosen, 5},     {EV_PLAY, PS_PLAY, playing, 6},
            {EV_RATE, PS_PLAY, chosen - 1.0f, 7}, {EV_END, 0, 15.0f, 7},
        };
        const std::vector<SequenceEvent> &journal = take.journal;
        QCOMPARE(journal.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const QByteArray where = "journal entry " + QByteArray::number(static_cast<qulonglong>(i));
            QVERIFY2(journal[i].kind == expected[i].kind, where.constData());
            QVERIFY2(journal[i].state == expected[i].state, where.constData());
            QVERIFY2(journal[i].rate == expected[i].rate, where.constData());
            QVERIFY2(journal[i].serial == expected[i].serial, where.constData());
            if (i > 0)
                QVERIFY2(journal[i].sequenceFrame >= journal[i - 1].sequenceFrame, where.constData());
        }
        QCOMPARE(take.eventCount, 7);

        // The frame stamps.
        const SequenceEvent &opening = journal[0];
        const SequenceEvent &imagePause = journal[1];
        const SequenceEvent &imageResume = journal[2];
        const SequenceEvent &recPause = journal[3];
        const SequenceEvent &recResume = journal[4];
        const SequenceEvent &recPlay = journal[5];
        const SequenceEvent &step = journal[6];
        const SequenceEvent &end = journal[7];
        QCOMPARE(opening.sequenceFrame, std::int64_t{0});
        QCOMPARE(opening.videoFrame, static_cast<std::int64_t>(startFrame));
        QVERIFY(imagePause.sequenceFrame >= 25);
        QVERIFY(imagePause.videoFrame > opening.videoFrame);
        // The picture stood still while the output frames went on.
        QCOMPARE(imageResume.videoFrame, imagePause.videoFrame);
        QVERIFY(imageResume.sequenceFrame >= imagePause.sequenceFrame + 5);
        QVERIFY(recPause.videoFrame > imageResume.videoFrame);
        QVERIFY(recPause.sequenceFrame > imageResume.sequenceFrame);
        // The recording pause took no output frames and did not move the video.
        QCOMPARE(recResume.sequenceFrame, recPause.sequenceFrame);
        QCOMPARE(recResume.videoFrame, std::int64_t{0});
        QCOMPARE(recPlay.sequenceFrame, recPause.sequenceFrame);
        QCOMPARE(recPlay.videoFrame, recPause.videoFrame);
        QCOMPARE(static_cast<std::uint32_t>(recPause.sequenceFrame), recordingPauseAt);
        QVERIFY(step.sequenceFrame > recPlay.sequenceFrame);
        QVERIFY(step.videoFrame > recPlay.videoFrame);
        QVERIFY(end.sequenceFrame > step.sequenceFrame);
        QCOMPARE(end.sequenceFrame, take.recordedFrames);

        // One pointer sample per output frame delivered while recording. The recording's first
        // playback step starts the pacing clock again (New sequence held the playback), which
        // counts that step's frame as 1 before the first sample; whether the recording's reset
        // of the count to 0 lands before or after it depends on which thread runs first. So the
        // recorded frame count is the number of samples, or one more.
        const auto samples = static_cast<std::int64_t>(take.cursorTrack.size());
        QVERIFY2(samples == take.recordedFrames || samples == take.recordedFrames - 1,
                 QByteArray::number(static_cast<qlonglong>(samples)) + " samples for " +
                     QByteArray::number(static_cast<qlonglong>(take.recordedFrames)) + " recorded frames");

        // The display graph runs before New sequence places the pointer, so the first samples
        // may still see it where it was (more of them on a loaded machine); from then on it
        // stays at the place.
        const CursorSample before = pointerSampleAt(pointerBefore - videoOrigin);
        const CursorSample place = pointerSampleAt(pointer - videoOrigin);
        QVERIFY(place.x != before.x || place.y != before.y);
        std::size_t first = 0;
        while (first < take.cursorTrack.size() && sameSample(take.cursorTrack[first], before))
            ++first;
        QVERIFY2(first < take.cursorTrack.size(), "no pointer sample at the place New sequence put it");
        for (std::size_t i = first; i < take.cursorTrack.size(); ++i) {
            const QByteArray where = "pointer sample " + QByteArray::number(static_cast<qulonglong>(i));
            QVERIFY2(sameSample(take.cursorTrack[i], place), where.constData());
        }
    }

private:
    static bool sameSample(const CursorSample &a, const CursorSample &b) { return a.x == b.x && a.y == b.y; }

    void openVideo()
    {
        tvr_test::onNextModal([this](QWidget *dialog) {
            auto *open = qobject_cast<QFileDialog *>(dialog);
            QVERIFY(open != nullptr);
            tvr_test::acceptFileDialog(open, video_);
        });
        auto fps = tvr_test::answerNextModal("OK");
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        QVERIFY(fps->seen);
        QVERIFY(shellState().videoOpened);
        QVERIFY(tvr_test::allModalsAnswered());
        // Keys reach the commands only once the main window is active again.
        shellWindows().mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shellWindows().mainWindow));
    }

    QTemporaryDir folder_;
    QString video_;
    std::uint32_t now_ = 0;
};

TVR_QTEST_MAIN(RecordingE2eTest)
#include "recording_e2e_test.moc"
