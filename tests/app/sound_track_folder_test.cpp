// A take whose sound track has no folder to go to: the temporary directory is a plain file, so
// the private folder for the sound tracks cannot be made. The user is told once, before the
// take starts, and the take is recorded without sound. The video is made with the ffmpeg
// command at test time.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/shell_state.h"
#include "engine/editor_engine.h"
#include "platform/kernel/temp_directory.h"
#include "platform/ui/list_view.h"
#include "platform/window/message_window.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(shellWindows().mainWindow, k, modifiers);
}

} // namespace

class SoundTrackFolderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        video_ = folder_.filePath("lecture.avi");
        QVERIFY(makeTestVideo(video_, 60));
        // From here on the temporary directory is a file: no folder can be made in it.
        const QString notAFolder = folder_.filePath("not-a-folder");
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("TMPDIR", notAFolder.toUtf8());
        QVERIFY(platform::privateTempDirectory().empty());
    }

    void init() { QVERIFY(startActiveTestEditor()); }

    void cleanup() { tearDownRecordingEditor(); }

    void takeWithoutASoundTrackFolderSaysSoOnceAndRecordsSilently()
    {
        QVERIFY(openVideoAtOutputFps(video_, 0));
        const auto started = answerNewSequenceDialog("Silent take");
        // Answered while the take has not started yet.
        auto recordingWhenTold = std::make_shared<bool>(true);
        auto told = std::make_shared<tvr_test::ModalRecord>();
        tvr_test::onNextModal([told, recordingWhenTold](QWidget *box) {
            *told = tvr_test::describeModal(box);
            *recordingWhenTold = editorEngine().recordingActive.load();
            QVERIFY(tvr_test::clickButton(box, "OK"));
        });
        key(Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(tvr_test::allModalsAnswered());
        QVERIFY(*started);
        QVERIFY(told->seen);
        QCOMPARE(told->title, QString("Sound track"));
        QCOMPARE(told->text, QString("The sound track cannot be written: no folder for it can be made in the "
                                     "temporary folder ($TMPDIR, else /tmp), or its path would be too long. "
                                     "This sequence is recorded without sound."));
        QCOMPARE(told->iconKind, QString("warning"));
        QVERIFY2(!*recordingWhenTold, "the message came after the recording had started");
        // Told once: nothing else waits for an answer, and the take runs.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(shellState().recording);
        QVERIFY(editorEngine().recordingActive.load());
        QTRY_VERIFY_WITH_TIMEOUT(editorEngine().sequenceFrameIndex.load() >= 3, 10000);

        pumpEvents();
        shellWindows().mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shellWindows().mainWindow));
        key(Qt::Key_Space);
        QVERIFY(!shellState().recording);
        const EditorEngine &engine = editorEngine();
        QCOMPARE(engine.sequenceList.count(), 1);
        QVERIFY(engine.sequenceList.at(0).soundTrackPath.empty());
        QVERIFY(engine.sequenceList.at(0).recordedFrames >= 3);
        QCOMPARE(shellWindows().sequenceList->itemText(0, 0), QString("Silent take"));
    }

private:
    QTemporaryDir folder_;
    QString video_;
};

TVR_QTEST_MAIN(SoundTrackFolderTest)
#include "sound_track_folder_test.moc"
