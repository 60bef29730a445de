// The modal answerer under both test frameworks: an answer that cannot be given fails the test
// that queued it and takes the window down, so exec() returns instead of hanging the process.
//
// Each case runs in a child process of this executable (a Qt Test or a GoogleTest run of one
// scenario), since a case is a test that must fail; the parent reads the child's verdict.
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kShortAnswerMs = 300;
// A child that hangs in exec() is killed after this; the parent then fails, naming the case.
constexpr int kChildBoundMs = 120000;

// A dialog with OK and Cancel, as the editor's own dialogs are built.
class PlainDialog : public QDialog {
public:
    PlainDialog()
    {
        setWindowTitle(QStringLiteral("Plain"));
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(buttons);
    }
};

// A save dialog that refuses every choice and stays open, as one does for a path it will not take.
class RefusingFileDialog : public QFileDialog {
public:
    RefusingFileDialog()
    {
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptSave);
    }

protected:
    void accept() override {}
};

// Opens a dialog with exec() after delayMs of a busy main thread's kind (nothing processed) and
// says on standard output when exec() has returned.
int execAfter(int delayMs, QDialog &dialog)
{
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < delayMs) {
    }
    const int result = dialog.exec();
    std::printf("exec returned %d\n", result);
    std::fflush(stdout);
    return result;
}

// One scenario, run identically under both frameworks.
void runScenario(const QString &name)
{
    PlainDialog dialog;
    if (name == QLatin1String("answered")) {
        auto seen = tvr_test::answerNextModal(QStringLiteral("OK"));
        execAfter(0, dialog);
    } else if (name == QLatin1String("lateWindow")) {
        tvr_test::answerNextModal(QStringLiteral("OK"), kShortAnswerMs);
        execAfter(2 * kShortAnswerMs, dialog);
    } else if (name == QLatin1String("fileChosen")) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("take.avi"));
        QFileDialog save;
        save.setOption(QFileDialog::DontUseNativeDialog);
        save.setAcceptMode(QFileDialog::AcceptSave);
        tvr_test::onNextModal([path](QWidget *modal) { tvr_test::acceptFileDialog(modal, path); });
        execAfter(0, save);
        if (save.selectedFiles() != QStringList{path})
            std::printf("the dialog chose %s instead\n", qPrintable(save.selectedFiles().join(u',')));
    } else if (name == QLatin1String("fileRefused")) {
        RefusingFileDialog save;
        tvr_test::onNextModal(
            [](QWidget *modal) { tvr_test::acceptFileDialog(modal, QStringLiteral("/tmp/refused.avi")); });
        execAfter(0, save);
    } else if (name == QLatin1String("optionalAnswered")) {
        tvr_test::answerNextModalIfAny(QStringLiteral("OK"), kShortAnswerMs);
        execAfter(0, dialog);
    } else if (name == QLatin1String("optionalLate")) {
        // Nothing came in time, as the test wanted; what comes afterwards must not hang it.
        tvr_test::answerNextModalIfAny(QStringLiteral("OK"), kShortAnswerMs);
        execAfter(2 * kShortAnswerMs, dialog);
    } else if (name == QLatin1String("missingButton")) {
        tvr_test::answerNextModal(QStringLiteral("Start"));
        execAfter(0, dialog);
    } else if (name == QLatin1String("ignoredKey")) {
        // A key the dialog does nothing with leaves it up.
        tvr_test::keyOnNextModal(Qt::Key_F5, kShortAnswerMs);
        execAfter(0, dialog);
    } else if (name == QLatin1String("failingAction")) {
        tvr_test::onNextModal(
            [](QWidget *modal) { QVERIFY(modal->windowTitle() == QLatin1String("Other")); });
        execAfter(0, dialog);
    } else if (name == QLatin1String("failingGtestAction")) {
        tvr_test::onNextModal(
            [](QWidget *modal) { ASSERT_EQ(modal->windowTitle(), QStringLiteral("Other")); });
        execAfter(0, dialog);
    }
}

QString childScenario;

class ModalChild : public QObject {
    Q_OBJECT
private slots:
    void scenario() { runScenario(childScenario); }
};

} // namespace

TEST(ModalChild, Scenario) { runScenario(childScenario); }

namespace {

struct ChildRun {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

ChildRun runChild(const QString &framework, const QString &scenario)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), framework, scenario});
    ChildRun run;
    if (!child.waitForStarted(kChildBoundMs))
        return run;
    run.finished = child.waitForFinished(kChildBoundMs);
    if (!run.finished) {
        child.kill();
        child.waitForFinished(kChildBoundMs);
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromUtf8(child.readAll());
    return run;
}

class ModalHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void aWindowThatCannotBeAnsweredFailsTheTestAndExecReturns_data()
    {
        QTest::addColumn<QString>("framework");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("message");
        for (const QString &framework : {QStringLiteral("qtest"), QStringLiteral("gtest")}) {
            auto row = [&](const char *scenario, bool passes, const char *message) {
                QTest::addRow("%s %s", qPrintable(framework), scenario)
                    << framework << QString::fromLatin1(scenario) << passes << QString::fromLatin1(message);
            };
            row("answered", true, "exec returned 1");
            row("lateWindow", false, "no modal window came within 300 ms for the answer queued at");
            row("fileChosen", true, "exec returned 1");
            row("fileRefused", false, "stayed open after choosing /tmp/refused.avi");
            row("optionalAnswered", true, "exec returned 1");
            row("optionalLate", false, "came after the answer queued at");
            row("missingButton", false, "has no enabled button \"Start\" (buttons: OK, Cancel); rejected");
            row("ignoredKey", false, "was still open 300 ms later; rejected");
        }
        QTest::addRow("qtest failingAction")
            << QStringLiteral("qtest") << QStringLiteral("failingAction") << false
            << QStringLiteral("modal->windowTitle() == QLatin1String(\"Other\")");
        QTest::addRow("gtest failingAction")
            << QStringLiteral("gtest") << QStringLiteral("failingGtestAction") << false
            << QStringLiteral("Other");
    }

    void aWindowThatCannotBeAnsweredFailsTheTestAndExecReturns()
    {
        QFETCH(QString, framework);
        QFETCH(QString, scenario);
        QFETCH(bool, passes);
        QFETCH(QString, message);
        const ChildRun run = runChild(framework, scenario);
        QVERIFY2(run.finished, qPrintable(QStringLiteral("the child running %1 never finished; it said:\n%2")
                                              .arg(scenario, run.output)));
        QVERIFY2(run.output.contains(QLatin1String("exec returned")), qPrintable(run.output));
        QVERIFY2(run.output.contains(message), qPrintable(run.output));
        QVERIFY2(!run.output.contains(QLatin1String("instead")), qPrintable(run.output));
        QCOMPARE(run.exitCode == 0, passes);
        if (!passes && framework == QLatin1String("qtest"))
            QVERIFY2(run.output.contains(QLatin1String("FAIL!")), qPrintable(run.output));
    }
};

int runTests(int argc, char **argv)
{
    tvr_test::PrivateRuntimeDirs runtimeDirs;
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        const bool gtest = std::strcmp(argv[2], "gtest") == 0;
        childScenario = QString::fromLatin1(argv[3]);
        int childArgc = 1;
        QApplication app(childArgc, argv);
        if (gtest) {
            ::testing::InitGoogleTest(&childArgc, argv);
            return RUN_ALL_TESTS();
        }
        ModalChild child;
        char *childArgv[] = {argv[0], const_cast<char *>("scenario"), nullptr};
        return QTest::qExec(&child, 2, childArgv);
    }
    QApplication app(argc, argv);
    ModalHelpersTest test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace

// Everything of ours is gone when runTests returns; see platform/kernel/process_exit.h.
int main(int argc, char **argv) { platform::endProcess(runTests(argc, argv)); }

#include "modal_helpers_test.moc"
