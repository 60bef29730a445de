// Takes that outlive the editor. A saved project: three takes recorded from the microphone (the
// test sound server's 440 Hz source) with title cards, picture and recording pauses, rate steps
// and pointer moves are rendered and saved as a project by one editor process, which then exits;
// a second editor opens the project and renders it again, and the two films are the same frame
// for frame (framemd5 of the video stream) and sample for sample. A crash: an editor process is
// killed with SIGKILL after two takes (and their render); the next editor is offered the
// recovery, accepts it and renders the same film, or declines it and the folder is gone.
//
// The editor processes of the first halves are this test program itself, started again with
// TVR_PROJECT_CHILD naming the role and TVR_PROJECT_DIR the shared folder.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/crash_recovery.h"
#include "app/recording_commands.h"
#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/control_id.h"
#include "platform/ui/list_view.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"
#include "sequences/new_sequence_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>

namespace {

constexpr int kOutputFps = 10;
// Bounds only, so that a child that hangs fails the test instead of hanging it.
constexpr int kChildBoundMs = 240000;

void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(shellWindows().mainWindow, k, modifiers);
}

QString sharedFolder() { return QString::fromLocal8Bit(qgetenv("TVR_PROJECT_DIR")); }

struct TakePlan {
    QString title;
    int titleSeconds;
    int colourEntry;
    int pointerItem;
    std::function<void()> during; // what the user does while the take runs
};

// The user's clock for the recording pause's one-second guard.
std::uint32_t gNowMs = 100000;

bool recordTake(const TakePlan &plan)
{
    const auto started =
        answerNewSequenceDialog({plan.title, plan.titleSeconds, plan.colourEntry, plan.pointerItem});
    key(Qt::Key_Q, Qt::ControlModifier);
    if (!tvr_test::allModalsAnswered() || !*started)
        return false;
    pumpEvents();
    shellWindows().mainWindow->activateWindow();
    if (!QTest::qWaitForWindowActive(shellWindows().mainWindow) || !shellState().recording)
        return false;
    QWidget *video = shellWindows().videoWindow;
    QCursor::setPos(video->mapToGlobal(QPoint(video->width() / 4, video->height() / 3)));
    if (!waitRecordedFrames(8))
        return false;
    plan.during();
    QCursor::setPos(video->mapToGlobal(QPoint(video->width() * 2 / 3, video->height() / 2)));
    if (!waitRecordedFrames(8) || !shellState().recording)
        return false;
    key(Qt::Key_Space);
    return !shellState().recording;
}

void pictureOnlyPauseAndSlower()
{
    key(Qt::Key_S);
    waitRecordedFrames(5);
    key(Qt::Key_S);
    QWidget *video = shellWindows().videoWindow;
    QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(video->width() / 2, video->height() / 2));
    waitRecordedFrames(4);
}

void recordingPauseAndFaster()
{
    key(Qt::Key_A);
    gNowMs += 1200;
    pumpEvents(300);
    key(Qt::Key_A);
    waitRecordedFrames(4);
    QWidget *video = shellWindows().videoWindow;
    QTest::mouseClick(video, Qt::RightButton, {}, QPoint(video->width() / 2, video->height() / 2));
}

void pointerRoundTheEdge()
{
    QWidget *video = shellWindows().videoWindow;
    for (const QPoint &p : {QPoint(5, 5), QPoint(video->width() - 5, 10), QPoint(-20, -20)}) {
        QCursor::setPos(video->mapToGlobal(p));
        waitRecordedFrames(2);
    }
}

const std::vector<TakePlan> &plans()
{
    static const std::vector<TakePlan> list{
        {"Take one\r\nwith two lines", 2, 3, 1, pictureOnlyPauseAndSlower},
        {"Take two", 1, 5, 4, recordingPauseAndFaster},
        {"Take three", 3, 0, 6, pointerRoundTheEdge},
    };
    return list;
}

bool startEditorWithTakes(int takes, const QString &video)
{
    setRecordingPauseClock([] { return gNowMs; });
    if (!startActiveTestEditor() || !openVideoAtOutputFps(video, kOutputFps))
        return false;
    for (int i = 0; i < takes; ++i)
        if (!recordTake(plans()[static_cast<std::size_t>(i)]))
            return false;
    return editorEngine().sequenceList.count() == takes;
}

// The video stream's per-frame MD5 lines of a film, and its sound as 16-bit stereo PCM.
QByteArray videoFrameMd5(const QString &file, bool &ok)
{
    QByteArray lines =
        runTool("ffmpeg", {"-v", "error", "-i", file, "-map", "0:v:0", "-f", "framemd5", "-"}, ok);
    // Drop the header comments, which name the input.
    QByteArray body;
    for (const QByteArray &line : lines.split('\n'))
        if (!line.startsWith('#'))
            body += line + '\n';
    return body;
}

QByteArray filmSound(const QString &file, bool &ok)
{
    return runTool("ffmpeg", {"-v", "error", "-i", file, "-map", "0:a:0", "-f", "s16le", "-"}, ok);
}

bool renderFilm(const QString &file)
{
    answerCompressionAndSaveDialogs("Motion JPEG", "PCM", file);
    platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_SAVE, 0);
    if (!tvr_test::allModalsAnswered() || !QFile::exists(file))
        return false;
    // The keys that follow need the main window active again.
    shellWindows().mainWindow->activateWindow();
    return QTest::qWaitForWindowActive(shellWindows().mainWindow);
}

// Runs this program as the editor of a first half; its standard output, which ends with the
// line "ready" once it has done its part.
class Child {
public:
    void start(const QString &role, const QString &folder, const QString &stateHome)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TVR_PROJECT_CHILD", role);
        env.insert("TVR_PROJECT_DIR", folder);
        env.insert("TVR_PROJECT_STATE", stateHome);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(), {role});
    }

    // Waits for "ready" (or the end); false when neither came within the bound.
    bool waitReady()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kChildBoundMs) {
            process_.waitForReadyRead(200);
            output_ += process_.readAllStandardOutput();
            if (output_.contains("\nready\n") || output_.startsWith("ready\n"))
                return true;
            if (process_.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    bool waitFinishedWell()
    {
        const bool ended = process_.waitForFinished(kChildBoundMs);
        output_ += process_.readAllStandardOutput();
        const bool well = ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
        if (!well)
            qWarning("the child said:\n%s", output_.constData());
        return well;
    }

    void kill()
    {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
    }

    const QByteArray &output() const { return output_; }

private:
    QProcess process_;
    QByteArray output_;
};

void announceReady()
{
    std::fputs("\nready\n", stdout);
    std::fflush(stdout);
}

QStringList recoveryFolders(const QString &stateHome)
{
    return QDir(stateHome + "/tesselvideorecorder/recovery").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

class ProjectE2eTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!child_.isEmpty())
            return;
        QVERIFY(folder_.isValid());
        QVERIFY(makeTestVideo(folder_.filePath("lecture.avi"), 150));
    }

    void cleanup()
    {
        setRecordingPauseClock({});
        tearDownRecordingEditor();
    }

    // ---- The first halves, run in a child process -------------------------------------------

    void recordThreeTakesRenderAndSaveAProject()
    {
        if (child_ != "recordThreeTakesRenderAndSaveAProject")
            QSKIP("run by savedProjectRendersTheSameFilmAfterARestart");
        const QString folder = sharedFolder();
        QVERIFY(startEditorWithTakes(3, folder + "/lecture.avi"));
        QVERIFY(renderFilm(folder + "/before.avi"));
        tvr_test::onNextModal(
            [folder](QWidget *modal) { tvr_test::acceptFileDialog(modal, folder + "/lecture"); });
        key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(tvr_test::allModalsAnswered());
        QVERIFY(QFile::exists(folder + "/lecture.tvrproj/project.json"));
        // The project holds its own tracks: the recorded ones go with this editor.
        editorEngine().deleteSoundTrackFiles();
    }

    void recordTwoTakesRenderAndWait()
    {
        if (child_ != "recordTwoTakesRenderAndWait")
            QSKIP("run by killedEditorsTakesAreRecoveredOrDeclined");
        qputenv("XDG_STATE_HOME", qgetenv("TVR_PROJECT_STATE"));
        const QString folder = sharedFolder();
        QVERIFY(startEditorWithTakes(2, folder + "/lecture.avi"));
        QVERIFY(renderFilm(folder + "/before-" + qgetenv("TVR_PROJECT_RUN") + ".avi"));
        waitForRecoveryWriter();
        QVERIFY(!recoveryFolder().empty());
        announceReady();
        // Killed here.
        QTest::qWait(kChildBoundMs);
        QFAIL("not killed");
    }

    // ---- The tests ---------------------------------------------------------------------------

    void savedProjectRendersTheSameFilmAfterARestart()
    {
        if (!child_.isEmpty())
            QSKIP("a child's part");
        Child first;
        first.start("recordThreeTakesRenderAndSaveAProject", folder_.path(), folder_.filePath("state"));
        QVERIFY2(first.waitFinishedWell(), "the first editor did not record, render and save");

        QVERIFY(startActiveTestEditor());
        const QString project = folder_.filePath("lecture.tvrproj/project.json");
        tvr_test::onNextModal([project](QWidget *modal) { tvr_test::acceptFileDialog(modal, project); });
        key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        // No fps dialog: the project's rate is taken as it is.
        QVERIFY(tvr_test::allModalsAnswered());
        QVERIFY(shellState().videoOpened);
        QCOMPARE(editorEngine().outputFps.load(), static_cast<float>(kOutputFps));
        QCOMPARE(shellWindows().sequenceList->rowCount(), 3);
        QCOMPARE(shellWindows().sequenceList->itemText(2, 0), QString("Take three"));
        QCOMPARE(editorEngine().sequenceCounter, 3);
        QVERIFY(renderFilm(folder_.filePath("after.avi")));
        compareFilms(folder_.filePath("before.avi"), folder_.filePath("after.avi"));
    }

    void killedEditorsTakesAreRecoveredOrDeclined()
    {
        if (!child_.isEmpty())
            QSKIP("a child's part");
        const QString state = folder_.filePath("crash-state");
        qputenv("XDG_STATE_HOME", state.toLocal8Bit());

        // Accepted: the same two takes come back and render the same film.
        qputenv("TVR_PROJECT_RUN", "1");
        Child killed;
        killed.start("recordTwoTakesRenderAndWait", folder_.path(), state);
        QVERIFY2(killed.waitReady(), "the editor to be killed did not record its two takes");
        // While its editor lives, another editor neither offers nor touches its folder.
        QVERIFY(startActiveTestEditor());
        const auto none = tvr_test::answerNextModalIfAny("No", 1000);
        offerRecovery();
        pumpEvents(1500);
        QVERIFY2(!none->seen, qPrintable(none->text));
        QCOMPARE(recoveryFolders(state).size(), 1);
        tearDownRecordingEditor();
        killed.kill();
        QCOMPARE(recoveryFolders(state).size(), 1);

        QVERIFY(startActiveTestEditor());
        auto question = tvr_test::answerNextModal("Yes");
        offerRecovery();
        QVERIFY(tvr_test::allModalsAnswered());
        QVERIFY2(question->text.startsWith("Recover 2 sequences recorded on ") &&
                     question->text.endsWith(" from lecture.avi?"),
                 qPrintable(question->text));
        QCOMPARE(shellWindows().sequenceList->rowCount(), 2);
        QVERIFY(renderFilm(folder_.filePath("recovered.avi")));
        compareFilms(folder_.filePath("before-1.avi"), folder_.filePath("recovered.avi"));
        // The recovered folder is now this editor's: a normal end removes it.
        waitForRecoveryWriter();
        QCOMPARE(recoveryFolders(state).size(), 1);
        setRecordingPauseClock({});
        tearDownRecordingEditor();
        QCOMPARE(recoveryFolders(state), QStringList{});

        // Declined: the folder goes.
        qputenv("TVR_PROJECT_RUN", "2");
        Child again;
        again.start("recordTwoTakesRenderAndWait", folder_.path(), state);
        QVERIFY2(again.waitReady(), "the second editor to be killed did not record its two takes");
        again.kill();
        QCOMPARE(recoveryFolders(state).size(), 1);
        QVERIFY(startActiveTestEditor());
        tvr_test::answerNextModal("No");
        offerRecovery();
        QVERIFY(tvr_test::allModalsAnswered());
        QCOMPARE(shellWindows().sequenceList->rowCount(), 0);
        QCOMPARE(recoveryFolders(state), QStringList{});
    }

private:
    void compareFilms(const QString &before, const QString &after)
    {
        bool ok = false;
        const QByteArray frames = videoFrameMd5(before, ok);
        QVERIFY(ok);
        QVERIFY(frames.count('\n') > 20);
        QCOMPARE(videoFrameMd5(after, ok), frames);
        QVERIFY(ok);
        const QByteArray sound = filmSound(before, ok);
        QVERIFY(ok);
        QVERIFY(!sound.isEmpty());
        const QByteArray soundAfter = filmSound(after, ok);
        QVERIFY(ok);
        QCOMPARE(soundAfter.size(), sound.size());
        QVERIFY2(soundAfter == sound, "the sound differs");
        // The microphone's tone is in it, not silence only.
        qint64 loud = 0;
        for (qsizetype i = 0; i + 1 < sound.size(); i += 2)
            if (std::abs(static_cast<std::int16_t>((static_cast<std::uint8_t>(sound[i + 1]) << 8) |
                                                   static_cast<std::uint8_t>(sound[i]))) > 1000)
                ++loud;
        QVERIFY2(loud > 44100, "no tone under the recorded parts");
    }

    const QString child_ = QString::fromLocal8Bit(qgetenv("TVR_PROJECT_CHILD"));
    QTemporaryDir folder_;
};

TVR_QTEST_MAIN(ProjectE2eTest)
#include "project_e2e_test.moc"
