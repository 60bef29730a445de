// A video opened through the real Open dialog with its preview panel turned a quarter and signed:
// the editor plays it at the new shape, and a sequence recorded on it renders into frames of that
// shape with the strip. The video is made with the ffmpeg command: its left half red, its right
// half blue, so that the quarter turn shows where the halves went.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/control_ids.h"
#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "engine/open_preview_panel.h"
#include "engine/orientation.h"
#include "platform/ui/control_id.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/list_view.h"
#include "platform/ui/track_bar.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"
#include "render/compression_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(shellWindows().mainWindow, k, modifiers);
}

// The colour class of a pixel, with room for what compression does to flat colours.
char colourClass(int r, int g, int b)
{
    if (r > 150 && g < 90 && b < 90)
        return 'R';
    if (b > 150 && r < 90 && g < 90)
        return 'B';
    if (r < 40 && g < 40 && b < 40)
        return 'K';
    if (r > 200 && g > 200 && b > 200)
        return 'W';
    return '?';
}

// One decoded frame of a file, as rows of RGB triplets from the top.
struct RgbFrame {
    int width = 0;
    int height = 0;
    QByteArray pixels;
    char classAt(int x, int y) const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(pixels.constData()) + (y * width + x) * 3;
        return colourClass(p[0], p[1], p[2]);
    }
};

// What a command printed, or "" when it could not run.
QByteArray output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

RgbFrame extractFrame(const QString &file, int index, int width, int height)
{
    return {width, height,
            output("ffmpeg", {"-v", "error", "-i", file, "-vf", QString("select=eq(n\\,%1)").arg(index),
                              "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})};
}

// What the answer to an Open dialog does once the file is previewed.
enum class Finish { TurnSignAndConfirm, Confirm, MoveSliderAndCancel };

// The Open dialog's answer: the file is previewed (after another one, since the first selection
// of a run is not previewed), then finished as asked.
void answerOpenDialog(const QString &path, const QString &other, Finish finish,
                      std::shared_ptr<bool> previewed)
{
    tvr_test::onNextModal([path, other, finish, previewed](QWidget *dialog) {
        auto *open = qobject_cast<platform::FileOpenDialog *>(dialog);
        QVERIFY(open != nullptr);
        // A failed step below leaves the lambda: the dialog must not stay up and hang the test.
        auto rejectUnlessAnswered = qScopeGuard([open, previewed] {
            if (!*previewed)
                QMetaObject::invokeMethod(open, "reject", Qt::QueuedConnection);
        });
        open->setDirectory(QFileInfo(path).absolutePath());
        auto *panel = open->findChild<OpenPreviewPanel *>();
        QVERIFY(panel != nullptr);
        auto *rotate = qobject_cast<QAbstractButton *>(platform::findControl(panel, IDC_PREVIEW_ROTATE));
        auto *signature = qobject_cast<QCheckBox *>(platform::findControl(panel, IDC_PREVIEW_SIGNATURE));
        auto *slider = qobject_cast<platform::TrackBar *>(platform::findControl(panel, IDC_PREVIEW_POSITION));
        QVERIFY(rotate != nullptr && signature != nullptr && slider != nullptr);
        QVERIFY(QTest::qWaitFor([&] { return open->makeCurrent(other); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !panel->hasPreviewThread(); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return open->makeCurrent(path); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !panel->hasPreviewThread() && rotate->isEnabled(); }, 10000));
        *previewed = true;
        switch (finish) {
        case Finish::TurnSignAndConfirm:
            rotate->click();
            signature->click();
            QVERIFY(signature->isChecked());
            QMetaObject::invokeMethod(open, "accept");
            break;
        case Finish::Confirm:
            QMetaObject::invokeMethod(open, "accept");
            break;
        case Finish::MoveSliderAndCancel:
            // The preview seeks its own stream.
            platform::sendMessage(slider->handle(), TBM_SETPOS, 1, 10);
            panel->procedure(WM_HSCROLL, 0, 0);
            pumpEvents(300);
            QMetaObject::invokeMethod(open, "reject");
            break;
        }
    });
}

// The picture that VideoWindow shows, or none.
QWidget *shownPicture()
{
    QWidget *picture = nullptr;
    for (QWidget *child :
         shellWindows().videoWindow->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            picture = child;
    return picture;
}

char shownClass(const QImage &shown, int x, int y)
{
    const QColor c = shown.pixelColor(x, y);
    return colourClass(c.red(), c.green(), c.blue());
}

} // namespace

class OrientedOpenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        video_ = folder_.filePath("halves.avi");
        other_ = folder_.filePath("another.avi");
        const int halves = QProcess::execute("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                        "color=c=red:s=320x240:r=15", "-vf",
                                                        "drawbox=x=160:y=0:w=160:h=240:color=blue:t=fill",
                                                        "-t", "30", "-c:v", "mpeg4", "-q:v", "2", video_});
        QCOMPARE(halves, 0);
        const int another = QProcess::execute("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                         "testsrc2=size=160x120:rate=15", "-frames:v", "15",
                                                         "-c:v", "mpeg4", other_});
        QCOMPARE(another, 0);
    }

    void init() { QVERIFY(startActiveTestEditor()); }
    void cleanup() { tearDownRecordingEditor(); }

    void theTurnedSignedChoicePlaysAndRendersAtItsShapeWithTheStrip()
    {
        EditorEngine &engine = editorEngine();
        auto previewed = std::make_shared<bool>(false);
        answerOpenDialog(video_, other_, Finish::TurnSignAndConfirm, previewed);
        auto fps = tvr_test::answerNextModal("OK");
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        QVERIFY(*previewed);
        QVERIFY(fps->seen);
        QVERIFY(tvr_test::allModalsAnswered());

        // A quarter turn of 320 x 240 with the strip, as the panel worked it out.
        QCOMPARE(engine.orientation, OR_ROT90CCW);
        QCOMPARE(engine.frameWidth, 224);
        QCOMPARE(engine.frameHeight, 336);
        QVERIFY(engine.signatureOn);

        // In VideoWindow the taller picture fills the height with bands at the sides.
        QWidget *host = shellWindows().videoWindow;
        QWidget *picture = shownPicture();
        QVERIFY2(picture != nullptr, "no picture inside VideoWindow");
        const QRect placed = picture->geometry();
        QCOMPARE(placed.top(), 0);
        QCOMPARE(placed.height(), host->height());
        QVERIFY(placed.left() > 0);
        QVERIFY(qAbs(placed.width() - host->height() * 224 / 336) <= 1);

        // Turned counter-clockwise, the left (red) half lies at the bottom, above the black strip.
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY, 0);
        pumpEvents(600);
        const QImage shown = picture->grab().toImage().scaled(224, 336);
        QCOMPARE(shownClass(shown, 112, 80), 'B');
        QCOMPARE(shownClass(shown, 112, 250), 'R');
        QCOMPARE(shownClass(shown, 4, 333), 'K');

        // One short take on it, then Save with Motion JPEG and MPEG Layer-3.
        shellWindows().mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shellWindows().mainWindow));
        tvr_test::onNextModal([](QWidget *dialog) { QVERIFY(tvr_test::clickButton(dialog, "START")); });
        key(Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(tvr_test::allModalsAnswered());
        QVERIFY(shellState().recording);
        pumpEvents();
        shellWindows().mainWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shellWindows().mainWindow));
        QTRY_VERIFY_WITH_TIMEOUT(engine.sequenceFrameIndex.load() >= 20, 10000);
        key(Qt::Key_Space);
        QVERIFY(!shellState().recording);
        QCOMPARE(engine.sequenceList.count(), 1);

        output_ = folder_.filePath("turned.avi");
        const QString file = output_;
        answerCompressionAndSaveDialogs("Motion JPEG", "MPEG Layer-3", file);
        tvr_test::onNextModal([](QWidget *) {}); // the progress dialog runs to its end
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_SAVE, 0);
        QVERIFY(tvr_test::allModalsAnswered());

        QCOMPARE(output("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=codec_name,width,height", "-of", "csv=p=0", output_}),
                 QByteArray("mjpeg,224,336\n"));
        const QByteArray frames =
            output("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                               "stream=nb_read_frames", "-of", "csv=p=0", output_});
        QCOMPARE(frames.trimmed().toLongLong(), engine.videoFramesTotal);

        // A recorded frame (after the title's): blue above, red below, the strip at the bottom
        // with the signature's white text in it.
        const std::int64_t titleFrames = engine.videoFramesTotal - engine.sequenceList.at(0).recordedFrames;
        const RgbFrame frame = extractFrame(output_, static_cast<int>(titleFrames + 5), 224, 336);
        QCOMPARE(frame.pixels.size(), 224 * 336 * 3);
        QCOMPARE(frame.classAt(112, 60), 'B');
        QCOMPARE(frame.classAt(112, 260), 'R');
        int stripBlack = 0;
        int stripWhite = 0;
        for (int y = 320; y < 336; ++y)
            for (int x = 0; x < 224; ++x) {
                const char c = frame.classAt(x, y);
                stripBlack += c == 'K';
                stripWhite += c == 'W';
            }
        QVERIFY2(stripBlack > 224 * 16 / 2, "the strip is not black");
        QVERIFY2(stripWhite > 20, "the strip carries no text");
        QCOMPARE(engine.sequenceList.count(), 1);
    }

    // The preview plays another file on a stream of its own: the open video keeps its shape,
    // position and pictures, and plays on once the dialog is cancelled.
    void aPreviewInTheDialogLeavesTheOpenVideoPlaying()
    {
        EditorEngine &engine = editorEngine();
        auto previewed = std::make_shared<bool>(false);
        answerOpenDialog(video_, other_, Finish::Confirm, previewed);
        auto fps = tvr_test::answerNextModal("OK");
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        QVERIFY(*previewed && fps->seen);
        QCOMPARE(engine.frameWidth, 320);
        QCOMPARE(engine.frameHeight, 240);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY, 0);
        // The fps test on a busy machine may leave a low rate: what counts is that it moves.
        const QByteArray rates = "output " + QByteArray::number(engine.outputFps.load()) + ", chosen " +
                                 QByteArray::number(engine.chosenFps.load());
        QTRY_VERIFY2_WITH_TIMEOUT(engine.currentFrame.load() >= 2, rates.constData(), 20000);

        auto previewedOther = std::make_shared<bool>(false);
        answerOpenDialog(other_, video_, Finish::MoveSliderAndCancel, previewedOther);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        QVERIFY(*previewedOther);
        QVERIFY(tvr_test::allModalsAnswered());
        const std::uint32_t afterDialog = engine.currentFrame.load();
        QVERIFY(afterDialog >= 2);

        QCOMPARE(engine.orientation, 0);
        QCOMPARE(engine.frameWidth, 320);
        QCOMPARE(engine.frameHeight, 240);
        QVERIFY(!engine.signatureOn);
        QTRY_VERIFY2_WITH_TIMEOUT(engine.currentFrame.load() >= afterDialog + 2, rates.constData(), 20000);
        QCOMPARE(engine.playerState.load(), PS_PLAY);
        QWidget *picture = shownPicture();
        QVERIFY(picture != nullptr);
        const QImage shown = picture->grab().toImage().scaled(320, 240);
        QCOMPARE(shownClass(shown, 60, 120), 'R');
        QCOMPARE(shownClass(shown, 260, 120), 'B');
    }

private:
    QTemporaryDir folder_;
    QString video_;
    QString other_;
    QString output_;
};

TVR_QTEST_MAIN(OrientedOpenTest)
#include "oriented_open_test.moc"
