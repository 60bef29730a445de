// The sequence playback window on a real video made by ffmpeg and the real display graph: its
// layout for the output frame, the video window moved into its picture area and back, the end
// of the play list, the interruption by a drag and the restart, and Close. The functions named
// ...UnderAWindowManager run on the X server of the tests' environment, where openbox frames,
// places and drags the window (xdotool presses its real title bar); elsewhere they are skipped.
#include "engine/sequence_playback_window.h"

#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/video_window.h"
#include "platform/kernel/event.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/list_view.h"
#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"
#include "platform/window/window_timer.h"
#include "stream_fixtures.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <optional>
#include <string>

namespace {

// Only so that a replay that never ends fails instead of hanging; nothing is timed.
constexpr int kHangBoundMs = 30000;
constexpr int kSequences = 2;
constexpr std::int64_t kRecordedFrames = 8;

FILTER_STATE graphState(IGraphBuilder *graph)
{
    ComPtr<IMediaControl> control;
    ComPtr<IGraphBuilder>(graph).queryInterface(IID_IMediaControl, control);
    OAFilterState state = -1;
    if (control)
        control->GetState(0, &state);
    return static_cast<FILTER_STATE>(state);
}

// The display graph's video window, wherever it is a child now.
QWidget *videoWidgetIn(QWidget *host)
{
    const auto found = host->findChildren<platform::VideoWindowWidget *>(Qt::FindDirectChildrenOnly);
    return found.size() == 1 ? found.front() : nullptr;
}

QWidget *control(QWidget *window, int id) { return platform::findControl(window, id); }

void click(QWidget *window, int id) { qobject_cast<QAbstractButton *>(control(window, id))->click(); }

// What a command of the X server's tools printed; empty when it could not run.
QString toolOutput(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(kHangBoundMs) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The window manager's frame around a window as it announces it (_NET_FRAME_EXTENTS: left,
// right, top, bottom), or nothing before it has framed the window.
std::optional<QMargins> frameExtents(WId window)
{
    const QString out = toolOutput("xprop", {"-id", QString::number(window), "_NET_FRAME_EXTENTS"});
    const QRegularExpressionMatch m =
        QRegularExpression(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))").match(out);
    if (!m.hasMatch())
        return std::nullopt;
    return QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(),
                    m.captured(4).toInt());
}

// The client area as the X server has it (xwininfo shows the client window only).
QSize serverClientSize(WId window)
{
    const QString out = toolOutput("xwininfo", {"-id", QString::number(window)});
    const auto width = QRegularExpression(R"(\n\s*Width:\s*(\d+))").match(out);
    const auto height = QRegularExpression(R"(\n\s*Height:\s*(\d+))").match(out);
    return {width.captured(1).toInt(), height.captured(1).toInt()};
}

// The window's outer size on the screen: its client area and the frame around it.
QSize outerSizeOnScreen(WId window)
{
    const QMargins frame = frameExtents(window).value_or(QMargins());
    return serverClientSize(window).grownBy(frame);
}

// Where the X server has the client area's top-left corner on the screen.
QPoint serverClientTopLeft(WId window)
{
    const QString out = toolOutput("xwininfo", {"-id", QString::number(window)});
    const auto x = QRegularExpression(R"(Absolute upper-left X:\s*(-?\d+))").match(out);
    const auto y = QRegularExpression(R"(Absolute upper-left Y:\s*(-?\d+))").match(out);
    return {x.captured(1).toInt(), y.captured(1).toInt()};
}

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void xdotool(const QStringList &arguments)
{
    QVERIFY2(QProcess::execute("xdotool", arguments) == 0, qPrintable("xdotool " + arguments.join(' ')));
}

} // namespace

class SequencePlaybackWindowTest : public QObject {
    Q_OBJECT

private:
    EditorEngine &engine = editorEngine(); // the pump's and the feeder's adapters reach the global engine
    std::unique_ptr<QWidget> mainWindow;
    QWidget *videoHost = nullptr;
    HWND videoHandle = nullptr;
    std::unique_ptr<platform::ListView> list;
    int modalBusyCleared = 0;

    SequencePlaybackShell shell()
    {
        SequencePlaybackShell s;
        s.mainWindow = mainWindow.get();
        s.clearModalBusy = [this] { ++modalBusyCleared; };
        return s;
    }

    // As the shell starts a playback: the whole list collected, the graph restarted with the
    // sound source connected, the replay started and the pump's first pass awaited.
    void startPlayback()
    {
        auto pumpPass = std::make_shared<platform::Event>(false, false);
        engine.pumpPassEvent.store(pumpPass);
        engine.collectSequences(list.get(), list->rowCount());
        engine.stopDisplayGraph();
        engine.runDisplayGraph();
        engine.setSoundSourceActive(true);
        engine.startSequencePlayback();
        QVERIFY(pumpPass->wait(kHangBoundMs));
    }

    std::unique_ptr<SequencePlaybackWindow> openWindow()
    {
        startPlayback();
        return std::make_unique<SequencePlaybackWindow>(engine, shell());
    }

    // The frame pump's or the sound feeder's end message, delivered as the real replay ends.
    static bool waitForEndOfPlayList(SequencePlaybackWindow &window)
    {
        return QTest::qWaitFor([&window] { return !window.replayRunning(); }, kHangBoundMs);
    }

    // Under the window manager: the window framed, and its client area what the frame leaves
    // of its outer size.
    void waitUntilFramed(QWidget &window)
    {
        QVERIFY2(
            QTest::qWaitFor([&window] { return frameExtents(window.winId()).has_value(); }, kHangBoundMs),
            "the window manager did not frame the window (no _NET_FRAME_EXTENTS)");
        const QMargins frame = *frameExtents(window.winId());
        QVERIFY2(QTest::qWaitFor(
                     [&window, frame] {
                         return window.frameGeometry().size() - window.geometry().size() ==
                                QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
                     },
                     kHangBoundMs),
                 "Qt did not learn the window's frame");
        // The window with its frame keeps the outer size of the opening: 320 x 240 + 20 x 70.
        QVERIFY2(QTest::qWaitFor([&window] { return outerSizeOnScreen(window.winId()) == QSize(340, 310); },
                                 kHangBoundMs),
                 qPrintable(QString("the window's outer size stayed %1 x %2, not 340 x 310")
                                .arg(outerSizeOnScreen(window.winId()).width())
                                .arg(outerSizeOnScreen(window.winId()).height())));
    }

    // The counters of a replay that will start again from its first sequence.
    void verifyReplayAtItsStart()
    {
        QCOMPARE(engine.sequencesToStart.load(), kSequences);
        QCOMPARE(engine.soundTracksToStart.load(), kSequences);
        QCOMPARE(engine.currentSequenceIndex.load(), 0);
        QVERIFY(!engine.playingSequences.load());
        QCOMPARE(engine.playerState.load(), PS_STOP);
    }

private slots:
    void initTestCase()
    {
        const std::string video = stream_test::makeVideo(
            "playwin320",
            "-f lavfi -i testsrc2=size=320x240:rate=15 -frames:v 45 -c:v mpeg4 -q:v 3 -g 8 -bf 0", "avi");
        mainWindow = std::make_unique<QWidget>();
        mainWindow->setGeometry(120, 100, 600, 560);
        const HWND mainHandle =
            platform::registerWindow(mainWindow.get(), [](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
        videoHost = new QWidget(mainWindow.get());
        videoHost->setGeometry(10, 10, 400, 400);
        videoHandle = platform::registerWindow(videoHost, [](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
        mainWindow->show();

        engine.attachWindows(videoHandle, nullptr, mainHandle);
        QCOMPARE(engine.openVideoSource(video.c_str()), 0);
        engine.sourceReadyEvent->wait();
        QCOMPARE(engine.frameWidth, 320);
        QCOMPARE(engine.frameHeight, 240);
        engine.buildDisplayGraph();
        QVERIFY(engine.displayGraph != nullptr);
        engine.fitVideoWindow(videoHandle);
        engine.runDisplayGraph();

        list = std::make_unique<platform::ListView>();
        list->insertColumn(0, "Label", 125);
        for (int n = 1; n <= kSequences; ++n) {
            const std::string title = "Take " + std::to_string(n);
            auto sequence = std::make_unique<Sequence>();
            sequence->open(0, 15, n, title.c_str(), 20130);
            // The shortest title card the new-sequence dialog offers.
            sequence->titleSeconds = 1;
            sequence->close(kRecordedFrames, kRecordedFrames);
            engine.sequenceList.append(std::move(sequence));
            list->insertRow(n - 1, QString::fromStdString(title));
        }
    }

    void init()
    {
        modalBusyCleared = 0;
        mainWindow->setFixedSize(600, 560);
    }

    // Whatever a test left running, the next one starts from a stopped replay on the display
    // graph, as the shell leaves it after the window.
    void cleanup()
    {
        engine.stopDisplayGraph();
        engine.resetSequencePlayback();
        engine.finishSequencePlayback();
        engine.runDisplayGraph();
    }

    void cleanupTestCase()
    {
        engine.stopDisplayGraph();
        engine.stopVideoSource();
        engine.releaseDisplayGraph();
        while (engine.sequenceList.count() > 0)
            engine.deleteSequence(0);
        mainWindow.reset();
    }

    // 320 x 240: a window of 340 x 310, Play at (120, 260) and Close at (180, 260).
    void opensLaidOutForTheFrameWithPlayDisabled()
    {
        // Where a window of the template's size opens over the main window.
        QDialog reference(mainWindow.get());
        reference.resize(platform::duToPxX(235), platform::duToPxY(215));
        reference.show();
        const QPoint designed = reference.frameGeometry().topLeft();
        reference.hide();

        auto window = openWindow();
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QString());
        QCOMPARE(window->frameGeometry().size(), QSize(340, 310));
        // Its left edge kept, its top 40 pixels higher.
        QCOMPARE(window->frameGeometry().topLeft(), designed + QPoint(0, -40));
        QCOMPARE(control(window.get(), IDC_PLAYBACK_PICTURE)->geometry(), QRect(10, 10, 320, 240));
        QCOMPARE(control(window.get(), IDC_PLAYBACK_PLAY)->geometry(), QRect(120, 260, 40, 20));
        QCOMPARE(control(window.get(), IDC_PLAYBACK_CLOSE)->geometry(), QRect(180, 260, 40, 20));
        QCOMPARE(platform::controlText(window.get(), IDC_PLAYBACK_PLAY), std::string("Play"));
        QCOMPARE(platform::controlText(window.get(), IDC_PLAYBACK_CLOSE), std::string("Close"));
        QVERIFY(!control(window.get(), IDC_PLAYBACK_PLAY)->isEnabled());
        QVERIFY(control(window.get(), IDC_PLAYBACK_CLOSE)->isEnabled());
        QCOMPARE(engine.playbackWindow.load(), window->handle());
        QVERIFY(window->replayRunning());
        // The window's own placement at opening is no drag.
        QTest::qWait(50);
        QVERIFY(!window->windowMoving());
        QVERIFY(!platform::timerRunning(window->handle(), kMoveSettledTimer));
    }

    void showsTheReplayAtFrameSizeAndGivesTheVideoBackOnClose()
    {
        const PicturePlacement before = engine.placement;
        auto window = openWindow();
        QWidget *picture = control(window.get(), IDC_PLAYBACK_PICTURE);
        QTRY_VERIFY_WITH_TIMEOUT(window->videoPlaced(), kHangBoundMs);
        QWidget *video = videoWidgetIn(picture);
        QVERIFY(video != nullptr);
        QCOMPARE(video->geometry(), QRect(0, 0, 320, 240));
        QVERIFY(video->isVisibleTo(window.get()));
        QVERIFY(videoWidgetIn(videoHost) == nullptr);
        // While sequences play the placement keeps describing VideoWindow, where the pointer
        // was recorded.
        QCOMPARE(engine.placement.top, before.top);
        QCOMPARE(engine.placement.height, before.height);

        click(window.get(), IDC_PLAYBACK_CLOSE);
        window.reset();
        video = videoWidgetIn(videoHost);
        QVERIFY(video != nullptr);
        // Letterboxed into the 400 x 400 host again.
        QCOMPARE(video->geometry(), QRect(0, 50, 400, 300));
        QVERIFY(video->isVisibleTo(mainWindow.get()));
        QCOMPARE(engine.placement.top, 50.0f);
    }

    void endOfPlayListEnablesPlayAndPlayReplaysTheWholeList()
    {
        auto window = openWindow();
        QWidget *play = control(window.get(), IDC_PLAYBACK_PLAY);
        for (int round = 1; round <= 2; ++round) {
            QVERIFY2(waitForEndOfPlayList(*window), qPrintable(QString("round %1").arg(round)));
            QVERIFY(play->isEnabled());
            QCOMPARE(engine.currentFrame.load(), 0u);
            QVERIFY(!engine.playingSequences.load());
            QCOMPARE(graphState(engine.displayGraph.get()), State_Running);

            click(window.get(), IDC_PLAYBACK_PLAY);
            QVERIFY(!play->isEnabled());
            QVERIFY(window->replayRunning());
            QVERIFY(engine.playingSequences.load());
            // From the first sequence of the list, both of whose pictures are still to come.
            QCOMPARE(engine.currentSequenceIndex.load(), 0);
            QCOMPARE(engine.sequencesToStart.load(), kSequences - 1);
        }
        click(window.get(), IDC_PLAYBACK_CLOSE);
    }

    void draggingStopsTheReplayAndReleasingRestartsIt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("button released over the frame") << "release";
        QTest::newRow("timer after the last move") << "timer";
    }

    void draggingStopsTheReplayAndReleasingRestartsIt()
    {
        QFETCH(QString, how);
        auto window = openWindow();
        const HWND handle = window->handle();
        QWidget *play = control(window.get(), IDC_PLAYBACK_PLAY);

        platform::sendMessage(handle, WM_MOVING, 0, 0);
        // The first move only marks the drag.
        QVERIFY(window->windowMoving());
        QVERIFY(window->replayRunning());
        QVERIFY(engine.playingSequences.load());
        QCOMPARE(platform::timerPeriod(handle, kMoveSettledTimer), kMoveSettledPeriodMs);
        platform::sendMessage(handle, WM_MOVE, 0, 0);
        // Interrupted: stopped graph, counters back at the start, Play enabled.
        QVERIFY(!window->replayRunning());
        QVERIFY(window->restartPending());
        QVERIFY(play->isEnabled());
        QCOMPARE(graphState(engine.displayGraph.get()), State_Stopped);
        verifyReplayAtItsStart();

        if (how == "release") {
            // Moves while interrupted change nothing but the timer.
            platform::sendMessage(handle, WM_MOVING, 0, 0);
            platform::sendMessage(handle, WM_MOVE, 0, 0);
            QVERIFY(window->restartPending());
            platform::sendMessage(handle, kNonClientButtonUp, 0, 0);
            QVERIFY(window->replayRunning());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(window->replayRunning(), kHangBoundMs);
            QVERIFY(!platform::timerRunning(handle, kMoveSettledTimer));
        }
        QVERIFY(!window->restartPending());
        QVERIFY(!play->isEnabled());
        QVERIFY(engine.playingSequences.load());
        QCOMPARE(graphState(engine.displayGraph.get()), State_Running);
        // A tick with nothing pending does nothing.
        platform::sendMessage(handle, WM_TIMER, kMoveSettledTimer, 0);
        QVERIFY(window->replayRunning());
        // The restarted replay runs the whole list to its end.
        QVERIFY(waitForEndOfPlayList(*window));
        QVERIFY(play->isEnabled());
        click(window.get(), IDC_PLAYBACK_CLOSE);
    }

    // The program moving the window (or the window system doing so with no button held over the
    // frame) is no drag: the replay plays on.
    void movesWithoutADragLeaveTheReplayRunning()
    {
        auto window = openWindow();
        const int startedBefore = engine.sequencesToStart.load();
        window->move(window->pos() + QPoint(30, 0));
        QTest::qWait(100);
        window->move(window->pos() + QPoint(0, 30));
        QTest::qWait(600); // past the 400 ms timer, had one been armed
        QVERIFY(window->replayRunning());
        QVERIFY(!window->windowMoving());
        QVERIFY(!window->restartPending());
        QVERIFY(!platform::timerRunning(window->handle(), kMoveSettledTimer));
        QVERIFY(!control(window.get(), IDC_PLAYBACK_PLAY)->isEnabled());
        // Not started again from its first sequence.
        QVERIFY(engine.sequencesToStart.load() <= startedBefore);
        click(window.get(), IDC_PLAYBACK_CLOSE);
    }

    // The window manager places the window when it maps it: no drag, so the replay plays on
    // through its first seconds. The window with its frame has the outer size of the opening,
    // and its caption is empty on the window system too.
    void opensFramedAndPlaysOnUnderAWindowManager()
    {
        if (!onX11())
            QSKIP("needs the X server with its window manager (the _wm run)");
        auto window = openWindow();
        waitUntilFramed(*window);
        QCOMPARE(window->frameGeometry().size(), QSize(340, 310));
        // The picture area and the buttons still fit inside the client area.
        QVERIFY(window->rect().contains(control(window.get(), IDC_PLAYBACK_CLOSE)->geometry()));
        const QString names = toolOutput(
            "xprop", {"-id", QString::number(window->winId()), "-notype", "_NET_WM_NAME", "WM_NAME"});
        QCOMPARE(names, QString("_NET_WM_NAME = \nWM_NAME = \n"));

        QTest::qWait(1500); // the first seconds of the replay (it lasts about 3 s)
        QVERIFY2(window->replayRunning(), "the replay was interrupted");
        QVERIFY(!control(window.get(), IDC_PLAYBACK_PLAY)->isEnabled());
        QVERIFY(!window->windowMoving());
        QVERIFY(!window->restartPending());
        QVERIFY(!platform::timerRunning(window->handle(), kMoveSettledTimer));
        click(window.get(), IDC_PLAYBACK_CLOSE);
    }

    // The user drags the window by its title bar: the replay stops at the first move, stays
    // stopped while the button holds the frame (also when the pointer rests longer than the
    // 400 ms timer), and starts again from the first sequence when the button is released.
    void titleBarDragInterruptsAndReleaseRestartsUnderAWindowManager()
    {
        if (!onX11())
            QSKIP("needs the X server with its window manager (the _wm run)");
        auto window = openWindow();
        waitUntilFramed(*window);
        QWidget *play = control(window.get(), IDC_PLAYBACK_PLAY);
        const QMargins frame = *frameExtents(window->winId());
        // On the middle of the title bar, as the X server has it now.
        const QPoint client = serverClientTopLeft(window->winId());
        const int x = client.x() + window->width() / 2;
        const int y = client.y() - frame.top() / 2;
        xdotool({"mousemove", "--sync", QString::number(x), QString::number(y)});
        QTest::qWait(200);
        xdotool({"mousedown", "1"});
        QTest::qWait(200);
        // In small steps, as a hand moves: openbox starts a move only after a few motions.
        for (int step = 1; step <= 20; ++step) {
            xdotool({"mousemove", QString::number(x + 2 * step), QString::number(y + step)});
            QTest::qWait(20);
        }
        QVERIFY2(QTest::qWaitFor([&window] { return window->restartPending(); }, kHangBoundMs),
                 "the drag by the title bar did not interrupt the replay");
        QVERIFY(!window->replayRunning());
        QVERIFY(play->isEnabled());
        verifyReplayAtItsStart();

        QTest::qWait(800); // the pointer rests on the held title bar past the 400 ms timer
        QVERIFY2(window->restartPending(), "the replay restarted while the title bar was still held");
        QVERIFY(play->isEnabled());

        xdotool({"mouseup", "1"});
        QVERIFY2(QTest::qWaitFor([&window] { return window->replayRunning(); }, kHangBoundMs),
                 "releasing the title bar did not restart the replay");
        QVERIFY(!window->restartPending());
        QVERIFY(!play->isEnabled());
        QCOMPARE(engine.currentSequenceIndex.load(), 0);
        QVERIFY(waitForEndOfPlayList(*window));
        click(window.get(), IDC_PLAYBACK_CLOSE);
    }

    void closeEndsTheWindowAndClearsModalBusy_data()
    {
        QTest::addColumn<bool>("afterTheEnd");
        QTest::newRow("during the replay") << false;
        QTest::newRow("after the end of the list") << true;
    }

    void closeEndsTheWindowAndClearsModalBusy()
    {
        QFETCH(bool, afterTheEnd);
        auto window = openWindow();
        if (afterTheEnd)
            QVERIFY(waitForEndOfPlayList(*window));
        else // a few frames into the replay, so that there is something to rewind
            QVERIFY(QTest::qWaitFor([this] { return engine.sequenceFrameIndex.load() >= 2; }, kHangBoundMs));

        const QPoint mainTopLeft = mainWindow->frameGeometry().topLeft();
        click(window.get(), IDC_PLAYBACK_CLOSE);
        QVERIFY(!window->isVisible());
        QCOMPARE(window->result(), 0);
        QCOMPARE(modalBusyCleared, 1);
        QCOMPARE(graphState(engine.displayGraph.get()), State_Stopped);
        QVERIFY(!window->videoPlaced());
        QVERIFY(!window->windowMoving());
        QVERIFY(!engine.playingSequences.load());
        // Only an interrupted replay needs its counters put back; after the end the streams
        // have done it.
        if (!afterTheEnd)
            verifyReplayAtItsStart();
        // Its standard client area, the frame (if any) outside it, where it stood.
        QCOMPARE(mainWindow->geometry().size(), QSize(535, 500));
        QCOMPARE(mainWindow->frameGeometry().topLeft(), mainTopLeft);
        if (onX11()) {
            QVERIFY2(
                QTest::qWaitFor([this] { return serverClientSize(mainWindow->winId()) == QSize(535, 500); },
                                kHangBoundMs),
                "the X server never gave the main window its 535 x 500 client area");
            const QMargins frame = frameExtents(mainWindow->winId()).value_or(QMargins());
            QCOMPARE(outerSizeOnScreen(mainWindow->winId()),
                     QSize(535 + frame.left() + frame.right(), 500 + frame.top() + frame.bottom()));
        }
    }

    void escapeAndTheCloseBoxLeaveTheWindowOpen()
    {
        auto window = openWindow();
        QTest::keyClick(window.get(), Qt::Key_Escape);
        window->close();
        QVERIFY(window->isVisible());
        QCOMPARE(modalBusyCleared, 0);
        click(window.get(), IDC_PLAYBACK_CLOSE);
        QVERIFY(!window->isVisible());
    }

    // The shell's way in: exec() returns once Close has been pressed, with the video back.
    void showReturnsAfterClose()
    {
        startPlayback();
        bool wasPlaybackWindow = false;
        tvr_test::onNextModal([&wasPlaybackWindow](QWidget *modal) {
            wasPlaybackWindow = qobject_cast<SequencePlaybackWindow *>(modal) != nullptr;
            click(modal, IDC_PLAYBACK_CLOSE);
        });
        showSequencePlaybackWindow(engine, shell());
        QVERIFY(wasPlaybackWindow);
        QCOMPARE(modalBusyCleared, 1);
        QVERIFY(videoWidgetIn(videoHost) != nullptr);
    }
};

TVR_QTEST_MAIN(SequencePlaybackWindowTest)
#include "sequence_playback_window_test.moc"
