// The editor at rest: once nothing changes on screen, its windows stop painting, with no video,
// with a paused video, after a video has played to its end and while a dialog is up.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <map>

namespace {

// Counts the paint events of the main window and of every window inside it.
class PaintCounter : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    int count() const { return count_; }

    // The windows that painted, with their paint counts, for a failure's message.
    QString painters() const
    {
        QStringList parts;
        for (const auto &[name, times] : byName_)
            parts << QStringLiteral("%1 x%2").arg(name).arg(times);
        return parts.join(QStringLiteral(", "));
    }

    void clear()
    {
        count_ = 0;
        byName_.clear();
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *widget = qobject_cast<QWidget *>(object);
        QWidget *main = shellWindows().mainWindow;
        if (widget == nullptr || main == nullptr || (widget != main && !main->isAncestorOf(widget)))
            return false;
        ++count_;
        const QString name = widget == shellWindows().videoWindow ? QStringLiteral("VideoWindow")
                             : widget == main                     ? QStringLiteral("MainWindow")
                                              : QString::fromLatin1(widget->metaObject()->className());
        ++byName_[name];
        return false;
    }

private:
    int count_ = 0;
    std::map<QString, int> byName_;
};

// Processes events until the main window's windows have not painted for kQuietMs, for at most
// kBoundMs. Fails naming the windows that went on painting.
constexpr int kQuietMs = 600;
constexpr int kBoundMs = 8000;

bool settles(PaintCounter &paints, QString *why)
{
    QElapsedTimer bound;
    bound.start();
    while (bound.elapsed() < kBoundMs) {
        paints.clear();
        QTest::qWait(kQuietMs);
        if (paints.count() == 0)
            return true;
    }
    *why = QStringLiteral(
               "the main window's windows still painted after %1 ms: %2 paints in the last %3 ms (%4)")
               .arg(kBoundMs)
               .arg(paints.count())
               .arg(kQuietMs)
               .arg(paints.painters());
    return false;
}

} // namespace

class EditorAtRestTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        video_ = folder_.filePath("rest.avi");
        const int status = QProcess::execute("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                        "testsrc2=size=160x120:rate=15", "-frames:v", "15",
                                                        "-c:v", "mpeg4", video_});
        QCOMPARE(status, 0);
    }

    void init() { QVERIFY(startActiveTestEditor()); }
    void cleanup() { tearDownTestEditor(); }

    void nothingOpenPaintsNothing()
    {
        PaintCounter paints;
        QString why;
        QVERIFY2(settles(paints, &why), qPrintable(why));
    }

    void aPausedAndAnEndedVideoPaintNothing()
    {
        QVERIFY(openVideoAtOutputFps(video_, 15));
        PaintCounter paints;
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY, 0);
        QTest::qWait(300);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PAUSE, 0);
        QString why;
        QVERIFY2(settles(paints, &why), qPrintable("paused: " + why));

        // The second of video plays to its end at the playing rate (half the output rate).
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(editorEngine().currentFrame.load() + 1 >= 15,
                                  "the video playing to its last frame", 20000);
        QVERIFY2(settles(paints, &why), qPrintable("ended: " + why));
    }

    // While a modal dialog is up, the main window behind it is at rest too.
    void aDialogUpLeavesTheMainWindowAtRest_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("withVideo");
        QTest::addColumn<QString>("closeWith");
        QTest::newRow("Open") << int(ID_OPEN) << false << "Cancel";
        QTest::newRow("Video fps config") << int(ID_FPS_CONFIG) << true << "OK";
        QTest::newRow("New sequence") << int(ID_NEW_SEQUENCE) << true << "Cancel";
    }

    void aDialogUpLeavesTheMainWindowAtRest()
    {
        QFETCH(int, command);
        QFETCH(bool, withVideo);
        QFETCH(QString, closeWith);
        if (withVideo)
            QVERIFY(openVideoAtOutputFps(video_, 15));
        PaintCounter paints;
        auto seen = std::make_shared<bool>(false);
        auto quiet = std::make_shared<bool>(false);
        auto why = std::make_shared<QString>();
        auto closed = std::make_shared<bool>(false);
        tvr_test::onNextModal([&paints, seen, quiet, why, closed, closeWith](QWidget *dialog) {
            *seen = true;
            *quiet = settles(paints, why.get());
            *closed = tvr_test::clickButton(dialog, closeWith);
        });
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, static_cast<WPARAM>(command), 0);
        QVERIFY2(*seen, "the dialog did not come up");
        QVERIFY2(*closed, qPrintable("the dialog had no button " + closeWith));
        QVERIFY2(*quiet, qPrintable(*why));
    }

private:
    QTemporaryDir folder_;
    QString video_;
};

TVR_QTEST_MAIN(EditorAtRestTest)

#include "editor_at_rest_test.moc"
