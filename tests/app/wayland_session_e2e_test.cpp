// The editor in a Wayland session with XWayland (run by tests/e2e/under_weston.sh inside a
// Weston compositor): it chooses the xcb platform itself, starts, opens a video made by ffmpeg,
// records a take from the 440 Hz source with the pointer confined by the X server's grab, and
// renders it into an AVI that ffprobe reads back.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/qt_platform_choice.h"
#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/kernel/process_exit.h"
#include "platform/window/message_window.h"
#include "platform/window/pointer_confinement.h"
#include "platform/window/post_message.h"

#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Bounds only, so that a stuck step fails instead of hanging; nothing is timed.
constexpr int kRecordBoundMs = 30000;
constexpr int kRenderBoundMs = 240000;
constexpr int kTitleEditId = 1008; // the title box of the new-sequence dialog

// Set by main() before the application exists: whether the editor's own choice took xcb.
bool choseXcb = false;

void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(shellWindows().mainWindow, k, modifiers);
}

QString probe(const QStringList &arguments)
{
    QProcess ffprobe;
    ffprobe.start("ffprobe", QStringList{"-v", "error"} + arguments);
    if (!ffprobe.waitForFinished(kRecordBoundMs) || ffprobe.exitCode() != 0)
        return {};
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

} // namespace

class WaylandSessionE2eTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"),
                 "no Wayland session: run this test through tests/e2e/under_weston.sh");
        QVERIFY(folder_.isValid());
        video_ = folder_.filePath("demo.avi");
        QCOMPARE(QProcess::execute("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                              "testsrc2=size=320x240:rate=15", "-frames:v", "150", "-c:v",
                                              "mpeg4", video_}),
                 0);
    }

    void cleanup() { tearDownRecordingEditor(); }

    void recordsAConfinedTakeAndRendersItThroughXWayland()
    {
        QVERIFY(choseXcb);
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY2(startActiveTestEditor(), "the main window did not become active after the start");
        QVERIFY2(openVideoAtOutputFps(video_, 10), "the video did not open at 10 output frames a second");
        EditorEngine &engine = editorEngine();

        auto started = std::make_shared<bool>(false);
        tvr_test::onNextModal([started](QWidget *dialog) {
            auto *edit = qobject_cast<QPlainTextEdit *>(panelControl(dialog, kTitleEditId));
            QVERIFY(edit != nullptr);
            edit->setPlainText("Under Wayland");
            *started = tvr_test::clickButton(dialog, "START");
        });
        key(Qt::Key_Q, Qt::ControlModifier);
        QVERIFY2(tvr_test::allModalsAnswered(), "the New sequence dialog did not come");
        QVERIFY2(*started, "the New sequence dialog had no START button");
        QVERIFY2(shellState().recording, "START did not start a recording");
        // The confinement follows a posted message.
        QVERIFY2(QTest::qWaitFor([] { return platform::pointerConfinement().has_value(); }, kRecordBoundMs),
                 "the recording did not confine the pointer");
        // XWayland's own pointer grab holds the pointer inside the picture, not the fallback.
        QVERIFY2(platform::pointerConfinedByServer(), "XWayland refused the pointer grab");
        QVERIFY2(
            QTest::qWaitFor([&engine] { return engine.sequenceFrameIndex.load() >= 20; }, kRecordBoundMs),
            "the recording did not reach 20 output frames");
        QVERIFY2(shellState().recording, "the recording ended before 20 output frames");
        // Weston's window manager gives the keyboard to no one when the dialog goes, and back to
        // the main window only about two seconds later (when the dialog went before it had the
        // focus, not by itself); the take runs on meanwhile. The shortcut needs Qt to count the
        // main window active, which asking for the activation does at once.
        shellWindows().mainWindow->activateWindow();
        QVERIFY2(QTest::qWaitForWindowActive(shellWindows().mainWindow, kRecordBoundMs),
                 "the main window did not become active for Space");
        QVERIFY2(shellState().recording, "the recording ended before Space");
        key(Qt::Key_Space);
        QVERIFY2(!shellState().recording, "Space did not end the recording");
        QVERIFY(!platform::pointerConfinedByServer());
        QCOMPARE(engine.sequenceList.count(), 1);
        const std::int64_t recorded = engine.sequenceList.at(0).recordedFrames;
        QVERIFY2(recorded >= 20, qPrintable(QString("recorded output frames: %1").arg(recorded)));

        const QString film = folder_.filePath("film.avi");
        answerCompressionAndSaveDialogs("Motion JPEG", "MPEG Layer-3", film);
        const auto progress = answerRenderProgressWithin(kRenderBoundMs);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_SAVE, 0);
        QVERIFY(tvr_test::allModalsAnswered());
        QCOMPARE(progress->title, QString("Video compression progression"));
        QVERIFY2(!progress->timedOut, "the render did not end");
        QVERIFY(QFile::exists(film));

        // The title card (1 s or more at 10 fps) and the recorded frames, in Motion JPEG, and the
        // sound in MP3.
        const QString video =
            probe({"-select_streams", "v:0", "-count_frames", "-show_entries",
                   "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", film});
        const QStringList fields = video.split(',');
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields[0], QString("mjpeg"));
        QCOMPARE(fields[1], QString("320"));
        QCOMPARE(fields[2], QString("240"));
        QVERIFY2(fields[3].toLongLong() >= recorded + 10, qPrintable("frames in the film: " + fields[3]));
        QCOMPARE(
            probe({"-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of", "csv=p=0", film}),
            QString("mp3"));
    }

private:
    QTemporaryDir folder_;
    QString video_;
};

namespace {

int runTests(int argc, char **argv)
{
    // As the program's main() does, before the application exists.
    choseXcb = chooseQtPlatformForSession();
    tvr_test::PrivateRuntimeDirs runtimeDirs;
    QApplication app(argc, argv);
    WaylandSessionE2eTest test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }

#include "wayland_session_e2e_test.moc"
