// The longest title a take keeps, typed into New sequence on a real video in scripts of two,
// three and four UTF-8 bytes a character: the take, whose title the title card draws, and its
// list row hold every character. One video for the three takes, made with the ffmpeg command.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/shell_state.h"
#include "engine/editor_engine.h"
#include "platform/ui/list_view.h"
#include "platform/window/message_window.h"

#include <QTemporaryDir>
#include <QTest>

class LongTitleE2eTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        video_ = folder_.filePath("lecture.avi");
        QVERIFY(makeTestVideo(video_, 60));
    }

    void init() { QVERIFY(startActiveTestEditor()); }

    void cleanup() { tearDownRecordingEditor(); }

    void longTitlesInAnyScriptReachTheTakeAndTheList()
    {
        const QStringList titles = {
            QString::fromUtf8("\xD0\x96").repeated(254),         // Cyrillic, 2 bytes each
            QString::fromUtf8("\xE4\xB8\xAD").repeated(254),     // Chinese, 3 bytes each
            QString::fromUtf8("\xF0\x9F\x98\x80").repeated(254), // emoji, 4 bytes each
        };
        QVERIFY(openVideoAtOutputFps(video_, 0));
        for (const QString &title : titles) {
            const auto started = answerNewSequenceDialog(title);
            QTest::keyClick(shellWindows().mainWindow, Qt::Key_Q, Qt::ControlModifier);
            QVERIFY(tvr_test::allModalsAnswered());
            QVERIFY(*started);
            QVERIFY(shellState().recording);
            pumpEvents();
            shellWindows().mainWindow->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(shellWindows().mainWindow));
            QTest::keyClick(shellWindows().mainWindow, Qt::Key_Space);
            QVERIFY(!shellState().recording);
        }
        const EditorEngine &engine = editorEngine();
        QCOMPARE(engine.sequenceList.count(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(QString::fromStdString(engine.sequenceList.at(row).title), titles[row]);
            QCOMPARE(shellWindows().sequenceList->itemText(row, 0), titles[row]);
        }
    }

private:
    QTemporaryDir folder_;
    QString video_;
};

TVR_QTEST_MAIN(LongTitleE2eTest)
#include "long_title_e2e_test.moc"
