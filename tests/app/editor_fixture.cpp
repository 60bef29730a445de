// The editor inside a test process.
#include "editor_fixture.h"

#include "app/crash_recovery.h"
#include "app/editor_program.h"
#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "engine/fps_config_dialog.h"
#include "platform/com/class_registry.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"
#include "platform/window/message_loop.h"
#include "platform/window/message_window.h"
#include "platform/window/pointer_confinement.h"
#include "platform/window/post_message.h"
#include "render/compression_dialog.h"
#include "render/render_progress_dialog.h"
#include "sequences/new_sequence_dialog.h"
#include "tests/support/modal_helpers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

// Runs the real editor inside a test process. A start function and its matching teardown bracket
// each test, and the functions between them feed the dialogs. An answer is queued with onNextModal
// before the command that opens its dialog, because that command does not return until the dialog
// has closed. The queued lambdas run after the function that queued them has returned, so results
// travel back through shared pointers that the caller reads once the command is done.
void startTestEditor()
{
    platform::resetQuitState();
    editorEngine().resetPlayer();
    startEditor();
    pumpEvents();
}

void tearDownTestEditor()
{
    // As the exit procedure does: no graph thread may outlive the video it shows.
    editorEngine().stopDisplayGraph();
    // Deleting the main window also deletes its child widgets, so this sits between stopping the
    // display graph and releasing it.
    if (QWidget *main = shellWindows().mainWindow)
        delete main;
    editorEngine().stopVideoSource();
    editorEngine().releaseDisplayGraph();
    // As a normal exit does: the recovery writer ends and this editor's recovery folder goes.
    endSessionRecovery();
    resetShell();
    editorEngine().resetPlayer();
    platform::clearClassOverrides();
    // Pumped before the last reset, so that a quit raised by leftover messages is cleared too and
    // does not reach the next test.
    pumpEvents();
    platform::resetQuitState();
}

bool startActiveTestEditor()
{
    startTestEditor();
    QWidget *main = shellWindows().mainWindow;
    main->activateWindow();
    return QTest::qWaitForWindowActive(main);
}

void tearDownRecordingEditor()
{
    // Confinement and capture are given up while the main window still exists.
    platform::releasePointerConfinement();
    platform::releaseMouseCapture();
    tearDownTestEditor();
    // Index 0 is deleted each time because the remaining sequences move down; the loop relies on
    // every call shortening the list.
    while (!editorEngine().sequenceList.empty())
        editorEngine().deleteSequence(0);
}

QWidget *panelControl(QWidget *panel, int id) { return platform::findControl(panel, id); }

QString panelText(QWidget *panel, int id) { return QString::fromStdString(platform::controlText(panel, id)); }

// QTest::qWait keeps processing events for the whole span, unlike a plain sleep, so the editor's
// timers and posted messages go on running.
void pumpEvents(int ms) { QTest::qWait(ms); }

QByteArray runTool(const QString &program, const QStringList &arguments, bool &ok)
{
    QProcess process;
    process.start(program, arguments);
    // The order matters: the exit status and code mean something only once the process has
    // finished. A program that cannot start also fails the first check.
    ok = process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
    if (!ok)
        qWarning().noquote() << program << arguments.join(' ') << process.readAllStandardError();
    return ok ? process.readAllStandardOutput() : QByteArray();
}

bool waitRecordedFrames(std::uint32_t count)
{
    // The target is relative to the frames already counted: at 40 with a count of 20, the wait
    // ends at 60.
    const std::uint32_t target = editorEngine().sequenceFrameIndex.load() + count;
    QElapsedTimer clock;
    clock.start();
    while (editorEngine().sequenceFrameIndex.load() < target) {
        if (clock.elapsed() > 30000)
            return false;
        // Events are processed between the checks, so a recording that depends on this thread's
        // messages can advance.
        QTest::qWait(5);
    }
    return true;
}

bool openVideoAtOutputFps(const QString &path, int outputFps)
{
    // Held on the heap because a dialog that never comes leaves its lambda queued after this
    // function has returned.
    auto chosen = std::make_shared<bool>(false);
    tvr_test::onNextModal([path, chosen](QWidget *dialog) {
        auto *open = qobject_cast<QFileDialog *>(dialog);
        if (open == nullptr)
            return;
        tvr_test::acceptFileDialog(open, path);
        *chosen = true;
    });
    auto answered = std::make_shared<bool>(false);
    tvr_test::onNextModal([outputFps, answered](QWidget *dialog) {
        if (outputFps > 0) {
            // As the user's click on the list's entry: the rate stops the running test.
            auto *list = qobject_cast<QListWidget *>(platform::findControl(dialog, IDC_FPS_LIST));
            if (list == nullptr || outputFps > list->count())
                return;
            // Rows count from 0 and rates from 1, so 10 frames per second selects row 9.
            list->setCurrentRow(outputFps - 1);
        }
        *answered = tvr_test::clickButton(dialog, "OK");
    });
    // Both answers are already queued here; the call returns after the dialogs have closed, which
    // is why the flags can be read right below.
    platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
    if (!*chosen || !*answered || !tvr_test::allModalsAnswered() || !shellState().videoOpened)
        return false;
    shellWindows().mainWindow->activateWindow();
    return QTest::qWaitForWindowActive(shellWindows().mainWindow);
}

void answerCompressionAndSaveDialogs(const QString &video, const QString &audio, const QString &file,
                                     const QString &fileType)
{
    tvr_test::onNextModal([video, audio](QWidget *modal) {
        auto *videoList = qobject_cast<QComboBox *>(platform::findControl(modal, IDC_VIDEO_COMPRESSOR_LIST));
        auto *audioList = qobject_cast<QComboBox *>(platform::findControl(modal, IDC_AUDIO_COMPRESSOR_LIST));
        // A failed QVERIFY leaves only this lambda, not the test function that queued it.
        QVERIFY(videoList != nullptr && audioList != nullptr);
        // findText gives -1 for a name that is not listed, and that index clears the selection.
        videoList->setCurrentIndex(videoList->findText(video));
        if (!audio.isEmpty())
            audioList->setCurrentIndex(audioList->findText(audio));
        // Each answer returns to the answerer before the next window opens from inside it.
        QTimer::singleShot(0, modal, [modal] { tvr_test::clickButton(modal, "OK"); });
    });
    // Queued second, to match the order in which a Save opens its dialogs.
    answerSaveDialog(file, fileType);
}

std::shared_ptr<RenderProgressSeen> answerRenderProgressWithin(int boundMs)
{
    auto seen = std::make_shared<RenderProgressSeen>();
    tvr_test::onNextModal([seen, boundMs](QWidget *modal) {
        seen->title = modal->windowTitle();
        auto *dialog = qobject_cast<RenderProgressDialog *>(modal);
        if (dialog == nullptr)
            return;
        // The dialog is the timer's context object, so if it is destroyed before the bound the
        // timer never fires and timedOut stays false.
        QTimer::singleShot(boundMs, dialog, [dialog, seen] {
            seen->timedOut = true;
            // Queued before the cancel, since a message box raised by cancelling would open inside
            // the procedure call below.
            tvr_test::answerNextModal("OK");
            dialog->procedure(WM_COMMAND, MAKEWPARAM(platform::IDCANCEL, 0), 0);
        });
    });
    return seen;
}

void answerSaveDialog(const QString &file, const QString &fileType)
{
    tvr_test::onNextModal([file, fileType](QWidget *modal) {
        auto *save = qobject_cast<QFileDialog *>(modal);
        QVERIFY(save != nullptr);
        // An empty file type keeps the filter the dialog opened with; otherwise it must be set
        // before the dialog is accepted.
        if (!fileType.isEmpty())
            save->selectNameFilter(fileType);
        tvr_test::acceptFileDialog(save, file);
    });
}

bool makeTestVideo(const QString &path, int frames)
{
    // Zero means ffmpeg ran and succeeded; a failed start or a crash gives a negative result. An
    // existing file at the path is overwritten.
    return QProcess::execute("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                        "testsrc2=size=320x240:rate=15", "-frames:v", QString::number(frames),
                                        "-c:v", "mpeg4", path}) == 0;
}

std::shared_ptr<bool> answerNewSequenceDialog(const QString &title)
{
    constexpr int kTitleEditId = 1008; // the title box of the new-sequence dialog
    auto started = std::make_shared<bool>(false);
    tvr_test::onNextModal([title, started](QWidget *dialog) {
        // A different dialog fails here and leaves the flag false, so the caller can tell that
        // START was not clicked.
        QCOMPARE(dialog->windowTitle(), QString("New sequence config"));
        auto *edit = qobject_cast<QPlainTextEdit *>(panelControl(dialog, kTitleEditId));
        QVERIFY(edit != nullptr);
        edit->setPlainText(title);
        QVERIFY(tvr_test::clickButton(dialog, "START"));
        *started = true;
    });
    return started;
}

std::shared_ptr<bool> answerNewSequenceDialog(const NewSequenceAnswer &answer)
{
    auto started = std::make_shared<bool>(false);
    tvr_test::onNextModal([answer, started](QWidget *dialog) {
        QCOMPARE(dialog->windowTitle(), QString("New sequence config"));
        auto *title = qobject_cast<QPlainTextEdit *>(platform::findControl(dialog, IDC_NEW_TITLE));
        auto *seconds = qobject_cast<QComboBox *>(platform::findControl(dialog, IDC_TITLE_SECONDS));
        auto *colours = qobject_cast<QComboBox *>(platform::findControl(dialog, IDC_BACKGROUND_COLOUR));
        auto *pointers = qobject_cast<QComboBox *>(platform::findControl(dialog, IDC_POINTER_CHOICE));
        QVERIFY(title != nullptr && seconds != nullptr && colours != nullptr && pointers != nullptr);
        title->setPlainText(answer.title);
        // Matched by its text, not its position: 5 picks the entry reading "5". The two lists
        // below take positions.
        seconds->setCurrentIndex(seconds->findText(QString::number(answer.titleSeconds)));
        colours->setCurrentIndex(answer.colourEntry);
        pointers->setCurrentIndex(answer.pointerItem);
        QVERIFY(tvr_test::clickButton(dialog, "START"));
        *started = true;
    });
    return started;
}

CursorSample pointerSampleAt(QPoint client)
{
    const PicturePlacement &p = editorEngine().placement;
    const float dx = static_cast<float>(client.x()) - p.left;
    const float dy = static_cast<float>(client.y()) - p.top;
    // The strict bounds also reject a placement of zero width or height, so the divisions below
    // never divide by zero.
    if (!(dx > 0.0f && dx < p.width && dy > 0.0f && dy < p.height))
        return CursorSample{0, 0};
    // With a 320 x 240 frame shown at 640 x 480 from (0, 20), client point (100, 60) gives dx 100
    // and dy 40, hence x = 50 and y = 240 - 20 = 220. Fractions are cut off, not rounded.
    return CursorSample{static_cast<std::int32_t>(std::trunc(dx / p.width * p.frameWidth)),
                        static_cast<std::int32_t>(std::trunc(p.frameHeight - dy / p.height * p.frameHeight))};
}
