// Opening a real video through the Open dialog: the states the shell reaches and the change of
// source. The video is made with the ffmpeg command at test time.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/control_ids.h"
#include "app/main_menu.h"
#include "app/sequence_list_panel.h"
#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/kernel/temp_directory.h"
#include "platform/ui/list_view.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/track_bar.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"

#include <QFileDialog>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// Queues the answer to the next Open dialog: choose `path`.
void chooseInOpenDialog(const QString &path)
{
    tvr_test::onNextModal([path](QWidget *dialog) {
        auto *open = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(open != nullptr);
        tvr_test::acceptFileDialog(open, path);
    });
}

int sliderMessage(platform::TrackBar *slider, UINT message)
{
    return static_cast<int>(platform::sendMessage(slider->handle(), message, 0, 0));
}

// What the shell showed while the "Video fps config" dialog that follows an open was up.
struct FpsDialogSeen {
    bool seen = false;
    QString rateLabel;
    int sliderPosition = -1;
    int sliderMaximum = -1;
};

// Queues the answers to an open that loads `path`: the Open dialog chooses it, and the fps
// dialog that follows (its test running) is confirmed with OK.
std::shared_ptr<FpsDialogSeen> openVideoThroughDialogs(const QString &path)
{
    chooseInOpenDialog(path);
    auto seen = std::make_shared<FpsDialogSeen>();
    tvr_test::onNextModal([seen](QWidget *dialog) {
        seen->seen = dialog->windowTitle() == QString("Video fps config");
        const ShellWindows &w = shellWindows();
        seen->rateLabel = panelText(w.sliderPanel, IDC_FRAME_RATE_LABEL);
        seen->sliderPosition = sliderMessage(w.frameRateSlider, TBM_GETPOS);
        seen->sliderMaximum = sliderMessage(w.frameRateSlider, TBM_GETRANGEMAX);
        QVERIFY(tvr_test::clickButton(dialog, "OK"));
    });
    return seen;
}

} // namespace

class OpenVideoTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        video_ = folder_.filePath("clip with space.avi");
        const int status = QProcess::execute("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                        "testsrc2=size=96x64:rate=15", "-frames:v", "30",
                                                        "-c:v", "mpeg4", video_});
        QCOMPARE(status, 0);
    }

    void init() { startTestEditor(); }
    void cleanup() { tearDownTestEditor(); }

    void openingAVideoEntersPreview()
    {
        const std::shared_ptr<FpsDialogSeen> fps = openVideoThroughDialogs(video_);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        pumpEvents(100);

        const ShellWindows &w = shellWindows();
        QVERIFY(shellState().videoOpened);
        QCOMPARE(editorEngine().frameCount, std::int64_t{30});
        // The fps dialog opens with its test at 15; confirming it plays at half the output rate.
        QVERIFY(fps->seen);
        QCOMPARE(fps->rateLabel, QString("15"));
        QCOMPARE(fps->sliderPosition, 15);
        QCOMPARE(fps->sliderMaximum, 15);
        const int output = static_cast<int>(editorEngine().outputFps.load());
        QVERIFY(output >= 1 && output <= 15);
        QCOMPARE(panelText(w.sliderPanel, IDC_FRAME_RATE_LABEL), QString::number(output / 2));
        QCOMPARE(sliderMessage(w.frameRateSlider, TBM_GETRANGEMAX), output);
        // The playback thread set the position slider up by posted messages; it ends at the
        // last of the 30 frames.
        QCOMPARE(sliderMessage(w.positionSlider, TBM_GETRANGEMIN), 1);
        QCOMPARE(sliderMessage(w.positionSlider, TBM_GETRANGEMAX), 29);

        // "Preview, before the first sequence" column of the enabling table.
        QVERIFY(w.fileToolbar->isButtonEnabled(ID_OPEN));
        for (int id : {ID_PLAY, ID_STOP, ID_PAUSE, ID_FRAME_AHEAD, ID_FRAME_BACK})
            QVERIFY(w.playerToolbar->isButtonEnabled(id));
        QVERIFY(w.sequenceToolbar->isButtonEnabled(ID_NEW_SEQUENCE));
        for (int id : {ID_DELETE_SEQUENCES, ID_PLAY_SEQUENCES, ID_SAVE, ID_SEQUENCE_UP, ID_SEQUENCE_DOWN})
            QVERIFY(!w.sequenceToolbar->isButtonEnabled(id));
        for (int id : {ID_OPEN, ID_EXIT, ID_FPS_CONFIG, ID_NEW_SEQUENCE})
            QVERIFY(w.menu->isItemEnabled(id));
        QVERIFY(!w.menu->isItemEnabled(ID_SAVE));
        QVERIFY(w.frameRateSlider->isEnabled());
        QVERIFY(w.positionSlider->isEnabled());

        // The player commands now reach the engine.
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY, 0);
        QCOMPARE(panelText(w.statePanel, IDC_STATE_LINE), QString("State         : Run"));
        QCOMPARE(editorEngine().playerState.load(), PS_PLAY);
    }

    // The opened video plays through the display graph in a picture letterboxed inside
    // VideoWindow: it changes while playing, holds while paused, steps one frame at a time and
    // rewinds on Stop.
    void theOpenedVideoPlaysLetterboxedInTheVideoWindow()
    {
        openVideoThroughDialogs(video_);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        pumpEvents(100);
        QWidget *host = shellWindows().videoWindow;
        QVERIFY(host != nullptr);
        QWidget *picture = nullptr;
        for (QWidget *child : host->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                picture = child;
        QVERIFY2(picture != nullptr, "no picture inside VideoWindow");
        // 96 x 64 is wider than the window: full width, bands above and below.
        const QRect placed = picture->geometry();
        QCOMPARE(placed.left(), 0);
        QCOMPARE(placed.width(), host->width());
        QVERIFY(placed.top() > 0);
        QCOMPARE(placed.height(), static_cast<int>(static_cast<float>(host->width()) / (96.0f / 64.0f)));
        const QImage whole = host->grab().toImage();
        QCOMPARE(whole.pixelColor(host->width() / 2, placed.top() / 2), QColor(Qt::black));

        auto positionLabel = [] { return panelText(shellWindows().sliderPanel, IDC_POSITION_LABEL).toInt(); };
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY, 0);
        pumpEvents(700);
        const QImage first = picture->grab().toImage();
        pumpEvents(700);
        const QImage second = picture->grab().toImage();
        QVERIFY2(first != second, "the picture does not change while playing");

        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PAUSE, 0);
        pumpEvents(400);
        const QImage held = picture->grab().toImage();
        const int heldAt = positionLabel();
        pumpEvents(500);
        QCOMPARE(picture->grab().toImage(), held);
        QCOMPARE(positionLabel(), heldAt);

        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_FRAME_AHEAD, 0);
        pumpEvents(400);
        QCOMPARE(positionLabel(), heldAt + 1);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_FRAME_BACK, 0);
        pumpEvents(400);
        QCOMPARE(positionLabel(), heldAt);

        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_STOP, 0);
        pumpEvents(400);
        QCOMPARE(editorEngine().currentFrame.load(), 0u);
    }

    // Played to its last frame the player stops and rewinds by itself: the state line says so, as
    // after Stop, instead of "Run" over a still picture. Space is no stop: without a recording
    // it leaves a playing video and its state line alone.
    void playingToTheLastFrameTellsThePlayerStopped()
    {
        openVideoThroughDialogs(video_);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        pumpEvents(50);
        QVERIFY(shellState().videoOpened);
        auto state = [] { return panelText(shellWindows().statePanel, IDC_STATE_LINE); };

        // Four frames before the end of the 30.
        platform::TrackBar *slider = shellWindows().positionSlider;
        platform::sendMessage(slider->handle(), TBM_SETPOS, 1, 25);
        platform::sendMessage(mainWindowHandle(), WM_HSCROLL, 0, reinterpret_cast<LPARAM>(slider->handle()));
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY, 0);
        QCOMPARE(state(), QString("State         : Run"));
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, MAKEWPARAM(ID_TERMINATE, 1), 0);
        QCOMPARE(state(), QString("State         : Run"));

        // Bounded only so that a player that never ends fails instead of hanging the test.
        QTRY_VERIFY2_WITH_TIMEOUT(editorEngine().currentFrame.load() == 0 &&
                                      editorEngine().playerState.load() == PS_PAUSE,
                                  "the player stopping and rewinding at the end of the video", 30000);
        QTRY_COMPARE_WITH_TIMEOUT(state(), QString("State         : Stop"), 5000);
    }

    void cancellingTheChangeOfSourceKeepsVideoAndSequences()
    {
        openVideoThroughDialogs(video_);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        pumpEvents(50);
        QVERIFY(shellState().videoOpened);
        addSequenceRow("Kept", 0);

        auto question = tvr_test::answerNextModal("Cancel");
        auto dialog = tvr_test::answerNextModalIfAny("OK", 500); // no Open dialog may follow
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        pumpEvents(600);
        QVERIFY(question->seen);
        QCOMPARE(question->title, QString("Change video source"));
        QCOMPARE(question->text, QString("Are you sure you wish to change your video source?\n All existing "
                                         "sequence will be destroyed."));
        QVERIFY(!dialog->seen);
        QCOMPARE(shellWindows().sequenceList->rowCount(), 1);
        QVERIFY(shellState().videoOpened);
        QCOMPARE(editorEngine().frameCount, std::int64_t{30});
    }

    void aFileThatFailsTheProbeKeepsTheOpenVideo()
    {
        openVideoThroughDialogs(video_);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        pumpEvents(50);

        const QString text = folder_.filePath("readme.avi");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a video");
        file.close();
        chooseInOpenDialog(text);
        auto box = tvr_test::answerNextModal("OK");
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        pumpEvents(50);
        QVERIFY(box->seen);
        QCOMPARE(box->text, QString("The file is not a video that can be opened."));
        QVERIFY(shellState().videoOpened);
        QCOMPARE(editorEngine().frameCount, std::int64_t{30});
        QVERIFY(shellWindows().playerToolbar->isButtonEnabled(ID_PLAY));
    }

    // With sequences recorded, a file that is no video is refused before anything is given up:
    // the sequences, their sound tracks and the open video stay.
    void aFileThatFailsTheProbeKeepsTheSequencesAndTheOpenVideo()
    {
        openVideoThroughDialogs(video_);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        pumpEvents(50);
        auto sequence = std::make_unique<Sequence>();
        sequence->title = "Kept";
        sequence->number = 1;
        editorEngine().sequenceList.append(std::move(sequence));
        addSequenceRow("Kept", 0);
        const std::filesystem::path track = platform::privateTempDirectory() / "SoundTrack1.avi";
        std::ofstream(track) << "RIFF";

        const QString text = folder_.filePath("notes.avi");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a video");
        file.close();
        auto question = tvr_test::answerNextModal("OK");
        chooseInOpenDialog(text);
        auto box = tvr_test::answerNextModal("OK", 3000);
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_OPEN, 0);
        pumpEvents(300);
        QVERIFY(question->seen);
        QVERIFY(box->seen);
        QCOMPARE(box->title, QString("Open File"));
        QCOMPARE(box->text, QString("The file is not a video that can be opened."));
        QCOMPARE(shellWindows().sequenceList->rowCount(), 1);
        QCOMPARE(editorEngine().sequenceList.count(), 1);
        QVERIFY(std::filesystem::exists(track));
        QVERIFY(shellState().videoOpened);
        QCOMPARE(editorEngine().frameCount, std::int64_t{30});
        QVERIFY(shellWindows().playerToolbar->isButtonEnabled(ID_PLAY));
        // The display graph runs again: the player still plays.
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_PLAY, 0);
        QCOMPARE(editorEngine().playerState.load(), PS_PLAY);
        std::filesystem::remove(track);
    }

private:
    QTemporaryDir folder_;
    QString video_;
};

TVR_QTEST_MAIN(OpenVideoTest)
#include "open_video_test.moc"
