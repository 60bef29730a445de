// The main window as built at start-up: layout, texts, painting, start-up and exit.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/control_ids.h"
#include "app/main_menu.h"
#include "app/sequence_list_panel.h"
#include "app/shell_state.h"
#include "app/video_window_painting.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/com/class_registry.h"
#include "platform/graph/capture_graph_builder.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/list_view.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/track_bar.h"
#include "platform/window/message_loop.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

// There is no init() here: the tests call startTestEditor() themselves, because some have to arm
// modal answers or replace a class before start-up, and the one on blackAreas() needs no window.
// cleanup() still runs after each of them, whether or not an editor was started.
class ShellWindowTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { tearDownTestEditor(); }

    void mainWindowHasItsTitleSizeAndPlace()
    {
        startTestEditor();
        QWidget *main = shellWindows().mainWindow;
        QCOMPARE(main->windowTitle(), QString("Tessel Video Editor"));
        // geometry() leaves the window frame out and frameGeometry() includes it, so the size is
        // that of the inside while the place is the frame's outer corner.
        QCOMPARE(main->geometry().size(), QSize(535, 500));
        QCOMPARE(main->frameGeometry().topLeft(), QPoint(150, 150));
        QVERIFY(!(main->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(main->minimumSize(), main->maximumSize()); // no sizing border
    }

    void childrenSitAtTheirRectanglesInTableOrder()
    {
        startTestEditor();
        const ShellWindows &w = shellWindows();
        struct Child {
            QWidget *widget;
            QRect rect;
        };
        // Rectangles are relative to the client area. Some overlap: the state panel begins at y 25
        // while the file toolbar reaches down to 30, and the list panel begins at 155 while the
        // sequence toolbar ends at 166. The sibling order therefore decides which one is drawn on
        // top, and for the video it is the surrounding parent widget that is placed.
        const Child children[] = {
            {w.videoWindow->parentWidget(), {170, 30, 360, 352}},
            {w.fileToolbar, {0, 0, 235, 30}},
            {w.playerToolbar, {235, 0, 295, 30}},
            {w.statePanel, {0, 25, 170, 109}},
            {w.sequenceToolbar, {0, 134, 170, 32}},
            {w.listPanel, {0, 155, 170, 227}},
            {w.ratePanel, {0, 382, 170, 80}},
            {w.sliderPanel, {170, 382, 359, 55}},
        };
        const QObjectList order = w.clientArea->children();
        int previousIndex = -1;
        for (const Child &child : children) {
            QCOMPARE(child.widget->parentWidget(), w.clientArea);
            QCOMPARE(child.widget->geometry(), child.rect);
            // Each child was raised when placed, so the sibling order is the table's.
            const int index = static_cast<int>(order.indexOf(static_cast<QObject *>(child.widget)));
            // indexOf gives -1 for a widget that is not among the children, which fails here as
            // well, since previousIndex starts at -1 and the index must be greater.
            QVERIFY(index > previousIndex);
            previousIndex = index;
        }
        // The status bar comes last, along the bottom edge.
        QCOMPARE(w.statusBar->geometry().bottom(), w.clientArea->height() - 1);
        QVERIFY(order.indexOf(static_cast<QObject *>(w.statusBar)) > previousIndex);
    }

    void panelsCarryTheirControlsAndTexts_data()
    {
        // The number picks an entry from the panels array of the test below: 0 for the state
        // panel, 1 for the slider panel, 2 for the rate panel. The rectangles are in dialog units,
        // not pixels.
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("rectDu");
        QTest::newRow("mode line") << 0 << IDC_MODE_LINE << "Mode : Preview " << QRect(14, 6, 58, 8);
        QTest::newRow("state line") << 0 << IDC_STATE_LINE << "State         : Pause" << QRect(12, 22, 85, 8);
        QTest::newRow("image pause") << 0 << IDC_IMAGE_PAUSE_KEY << "Image Pause" << QRect(52, 31, 46, 10);
        QTest::newRow("recording pause")
            << 0 << IDC_RECORDING_PAUSE_KEY << "Recording Pause" << QRect(51, 41, 57, 10);
        QTest::newRow("rate label") << 1 << IDC_FRAME_RATE_LABEL << "0" << QRect(64, 7, 15, 8);
        QTest::newRow("position label") << 1 << IDC_POSITION_LABEL << "0" << QRect(190, 7, 35, 8);
        QTest::newRow("output rate caption")
            << 2 << IDC_OUTPUT_RATE_CAPTION << "Output Frame Rate    :" << QRect(12, 8, 72, 9);
        QTest::newRow("output rate") << 2 << IDC_OUTPUT_RATE_LABEL << "0" << QRect(88, 9, 15, 9);
        QTest::newRow("skipped caption")
            << 2 << IDC_SKIPPED_CAPTION << "Skipped frames / sec :" << QRect(11, 18, 72, 9);
        QTest::newRow("skipped") << 2 << IDC_SKIPPED_LABEL << "0" << QRect(88, 18, 15, 9);
    }

    void panelsCarryTheirControlsAndTexts()
    {
        QFETCH(int, panel);
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(QRect, rectDu);
        startTestEditor();
        // The order has to match the panel numbers in the data rows; swapping two entries would
        // look the ids up on the wrong panel.
        QWidget *panels[] = {shellWindows().statePanel, shellWindows().sliderPanel, shellWindows().ratePanel};
        QWidget *control = panelControl(panels[panel], id);
        QVERIFY(control != nullptr);
        QCOMPARE(panelText(panels[panel], id), text);
        // The row's dialog units are converted to pixels at run time, so the rows need no pixel
        // values of their own.
        QCOMPARE(control->geometry(),
                 platform::duRect(rectDu.x(), rectDu.y(), rectDu.width(), rectDu.height()));
    }

    // The lines about a take's sound input land in the status bar, along the bottom edge of the
    // main window where the user sees them, and a new recording's start clears them.
    void soundInputLinesShowInTheStatusBar()
    {
        startTestEditor();
        QWidget *main = shellWindows().mainWindow;
        // The window has to be shown for the isVisible() check further down, which is false for
        // any child of a hidden window.
        main->show();
        QStatusBar *bar = shellWindows().statusBar;
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->currentMessage(), QString());
        platform::postMessage(mainWindowHandle(), WM_SOUND_INPUT_FAILED, 0, 0);
        // The message is only queued by postMessage, so the text is waited for instead of being
        // read straight away.
        QTRY_COMPARE(bar->currentMessage(),
                     QString("The sound input cannot be opened: this recording has no sound."));
        QVERIFY(bar->isVisible());
        // The bar sits inside the client area, so its corner is mapped to the main window's
        // coordinates before the two rectangles are compared. A gap of up to 8 pixels below it is
        // accepted.
        const QRect shown(bar->mapTo(main, QPoint(0, 0)), bar->size());
        QVERIFY2(main->rect().contains(shown), "the status bar lies outside the main window");
        QVERIFY2(main->rect().bottom() - shown.bottom() <= 8, "the status bar is not along the bottom edge");
        // Without a capture graph there is no loss to tell of.
        platform::postMessage(mainWindowHandle(), WM_CAPTURE_EVENT, 0, 0);
        // The event gets time to be handled; the earlier line must still stand, neither replaced
        // nor cleared.
        pumpEvents(50);
        QCOMPARE(bar->currentMessage(),
                 QString("The sound input cannot be opened: this recording has no sound."));
    }

    void recordingIndicatorStartsHiddenAndSlidersDisabled()
    {
        startTestEditor();
        // isVisibleTo() asks whether the indicator would show if the panel did. Plain isVisible()
        // is also false while the main window is not shown, so it could not tell a hidden
        // indicator from a visible one.
        QVERIFY(!panelControl(shellWindows().statePanel, IDC_RECORDING_INDICATOR)
                     ->isVisibleTo(shellWindows().statePanel));
        QVERIFY(!shellWindows().frameRateSlider->isEnabled());
        QVERIFY(!shellWindows().positionSlider->isEnabled());
    }

    void menuHasItsItemsInOrder()
    {
        startTestEditor();
        QStringList titles;
        for (QAction *menu : shellWindows().menuBar->actions())
            titles << menu->text();
        QCOMPARE(titles, (QStringList{"&File", "&Config", "&Audio Device", "&Help"}));
        auto texts = [](QMenu *menu) {
            QStringList items;
            for (QAction *item : menu->actions())
                items << item->text();
            return items;
        };
        MainMenu *menu = shellWindows().menu;
        // The empty entry is the separator, an action without text. In the others the part after
        // the tab is the shortcut shown at the right, and the ampersand marks the access key; both
        // belong to the compared text.
        QCOMPARE(texts(menu->fileMenu()),
                 (QStringList{"&Open...\tCtrl+O", "&New Sequence...\tCtrl+Q", "&Save...\tCtrl+S", "E&xit", "",
                              "Save Pro&ject...\tCtrl+Shift+S", "Open P&roject...\tCtrl+Shift+O"}));
        QCOMPARE(texts(menu->configMenu()), QStringList{"Output &Fps config... \tCtrl+F"});
        QCOMPARE(texts(menu->helpMenu()), (QStringList{"&Help Topics", "&About"}));
    }

    void toolbarButtonsHaveTheirTips()
    {
        startTestEditor();
        struct Tip {
            platform::ToolBar *toolbar;
            int command;
            const char *text;
        };
        const ShellWindows &w = shellWindows();
        const Tip tips[] = {
            {w.fileToolbar, ID_OPEN, "Open (Ctrl+O)"},
            {w.playerToolbar, ID_PAUSE, "Pause"},
            {w.playerToolbar, ID_STOP, "Stop"},
            {w.playerToolbar, ID_PLAY, "Play"},
            {w.playerToolbar, ID_FRAME_BACK, "Single frame back"},
            {w.playerToolbar, ID_FRAME_AHEAD, "Single frame ahead"},
            {w.sequenceToolbar, ID_NEW_SEQUENCE, "new sequence"},
            {w.sequenceToolbar, ID_PLAY_SEQUENCES, "Play sequences"},
            {w.sequenceToolbar, ID_DELETE_SEQUENCES, "Delete sequences"},
            {w.sequenceToolbar, ID_SAVE, "Save sequences"},
            {w.sequenceToolbar, ID_SEQUENCE_UP, "One sequence up"},
            {w.sequenceToolbar, ID_SEQUENCE_DOWN, "One sequence down"},
        };
        for (const Tip &tip : tips) {
            // The null check comes first because the next two lines use the button. A command that
            // is missing from its toolbar then fails with the tip as the message instead of
            // crashing.
            QVERIFY2(tip.toolbar->button(tip.command) != nullptr, tip.text);
            QCOMPARE(tip.toolbar->button(tip.command)->toolTip(), QString(tip.text));
            // The buttons carry no caption, so the tip is the only wording a user gets from them.
            QVERIFY(tip.toolbar->button(tip.command)->text().isEmpty());
        }
    }

    void listHasLabelAndSeqColumns()
    {
        startTestEditor();
        platform::ListView *list = shellWindows().sequenceList;
        QCOMPARE(list->columnCount(), 2);
        QCOMPARE(list->headerItem()->text(0), QString("Label"));
        QCOMPARE(list->headerItem()->text(1), QString("Seq"));
        QCOMPARE(list->columnWidth(0), 125);
        QCOMPARE(list->columnWidth(1), 35);
    }

    void missingRuntimeIsReportedOnceAndEndsWithoutAQuestion()
    {
        // Done before start-up, because the editor looks for the capture graph builder while
        // starting. With null in its place the runtime counts as missing.
        platform::overrideClass(CLSID_CaptureGraphBuilder, nullptr);
        auto seen = tvr_test::answerNextModal("OK");
        // Armed second, it catches a repeated report or an exit question within 500 ms. Pumping
        // for 700 ms outlasts that wait, so a result of not seen is final.
        auto second = tvr_test::answerNextModalIfAny("OK", 500);
        startTestEditor();
        pumpEvents(700);
        QVERIFY(seen->seen);
        QVERIFY(!second->seen);
        QCOMPARE(seen->title, QString("DirectX not installed"));
        QCOMPARE(seen->text, QString("DirectX6 or later is not installed on your machine,\n please install "
                                     "it before running this application"));
        // The editor gives up by asking the message loop to quit with code 0, and no main window
        // is left behind.
        QVERIFY(platform::quitReceived());
        QCOMPARE(platform::quitExitCode(), 0);
        QVERIFY(shellWindows().mainWindow == nullptr);
    }

    void runtimePresentStartsWithoutMessages()
    {
        // The 300 ms watch has to start before the editor does, or a message shown during start-up
        // would find nobody to answer it. The 400 ms of pumping below outlasts it.
        auto seen = tvr_test::answerNextModalIfAny("OK", 300);
        startTestEditor();
        pumpEvents(400);
        QVERIFY(!seen->seen);
        QVERIFY(!platform::quitReceived());
    }

    void closingWithoutSequencesEndsAtOnce()
    {
        // The watch is there to prove that no question came: with an empty list the close must
        // lead straight to the quit.
        auto seen = tvr_test::answerNextModalIfAny("OK", 300);
        startTestEditor();
        shellWindows().mainWindow->close();
        pumpEvents(400);
        QVERIFY(!seen->seen);
        QVERIFY(platform::quitReceived());
    }

    void closingWithSequencesAsksAndCancelKeepsRunning()
    {
        startTestEditor();
        addSequenceRow("First take", 0);
        // The line break in the label checks that the list shows it as a blank, Second take. The
        // position passed is counted from 0 while the Seq column counts from 1, hence the 2
        // expected below.
        addSequenceRow("Second\ntake", 1);
        auto seen = tvr_test::answerNextModal("Cancel");
        shellWindows().mainWindow->close();
        pumpEvents(100);
        QVERIFY(seen->seen);
        QCOMPARE(seen->title, QString("Closing application"));
        QCOMPARE(seen->text, QString("Are you sure you wish to exit?"));
        QCOMPARE(seen->buttons, (QStringList{"OK", "Cancel"}));
        // Cancel has to undo the close completely: no quit, the window still there and both rows
        // kept.
        QVERIFY(!platform::quitReceived());
        QVERIFY(shellWindows().mainWindow != nullptr);
        QCOMPARE(shellWindows().sequenceList->rowCount(), 2);
        QCOMPARE(shellWindows().sequenceList->itemText(1, 0), QString("Second take"));
        QCOMPARE(shellWindows().sequenceList->itemText(1, 1), QString("2"));

        auto confirmed = tvr_test::answerNextModal("OK");
        // The Exit command leads to the same question as closing the window. This time OK is
        // given, and only then does the quit arrive.
        platform::sendMessage(mainWindowHandle(), WM_COMMAND, ID_EXIT, 0);
        pumpEvents(100);
        QVERIFY(confirmed->seen);
        QVERIFY(platform::quitReceived());
    }

    void blackAreasFollowThePlacement_data()
    {
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QRectF>("picture");
        QTest::addColumn<QList<QRect>>("expected");
        const QSize client(356, 348);
        // Without a video the whole area is black and the placement is ignored, although the row
        // gives one. The busy row expects the same even with a video open.
        QTest::newRow("no video") << false << false << QRectF(20, 0, 316, 348)
                                  << QList<QRect>{{0, 0, 356, 348}};
        QTest::newRow("modal busy") << true << true << QRectF(20, 0, 316, 348)
                                    << QList<QRect>{{0, 0, 356, 348}};
        // The fractions are cut off before adding: 20.7 becomes 20 and 316.9 becomes 316, so the
        // right band starts at 336, where adding first would give 337. That band is 25 wide and
        // thus ends at 361, past the area's width of 356.
        QTest::newRow("side bands") << true << false << QRectF(20.7f, 0, 316.9f, 348)
                                    << QList<QRect>{{0, 0, 20, 348}, {336, 0, 25, 348}};
        // The lower band starts where the picture ends, 40 + 267 = 307, and takes the remaining
        // 348 - 307 = 41 rows.
        QTest::newRow("top and bottom")
            << true << false << QRectF(0, 40, 356, 267) << QList<QRect>{{0, 0, 356, 40}, {0, 307, 356, 41}};
        QTest::newRow("picture fills") << true << false << QRectF(0, 0, 356, 348) << QList<QRect>{};
    }

    void blackAreasFollowThePlacement()
    {
        QFETCH(bool, opened);
        QFETCH(bool, busy);
        QFETCH(QRectF, picture);
        QFETCH(QList<QRect>, expected);
        // The braces set the fields that are not assigned below to zero. The values go back from
        // the row's doubles to float, which returns exactly the float they were written from.
        PicturePlacement placement{};
        placement.left = static_cast<float>(picture.x());
        placement.top = static_cast<float>(picture.y());
        placement.width = static_cast<float>(picture.width());
        placement.height = static_cast<float>(picture.height());
        const std::vector<QRect> areas = blackAreas(QSize(356, 348), opened, busy, placement);
        // The result is copied into a QList so that it can be compared with the row's list in one
        // step, order and number of rectangles included. A picture that fills the area must give
        // an empty list.
        QCOMPARE(QList<QRect>(areas.begin(), areas.end()), expected);
    }

    void videoWindowIsBlackBeforeAnyVideoAndOnlyBandsAfter()
    {
        startTestEditor();
        platform::MessageWindow *video = shellWindows().videoWindow;
        // grab() paints the widget into a pixmap, so the window need not be on the screen.
        const QImage before = video->grab().toImage();
        QCOMPARE(before.pixelColor(5, 5), QColor(Qt::black));
        QCOMPARE(before.pixelColor(video->width() / 2, video->height() / 2), QColor(Qt::black));

        shellState().videoOpened = true;
        // The picture covers x from 40 up to 316 over the full height. The points at x 10 and 340
        // therefore lie in the left and right bands, and the one at 178, 174 lies inside the
        // picture.
        editorEngine().placement.left = 40;
        editorEngine().placement.top = 0;
        editorEngine().placement.width = 276;
        editorEngine().placement.height = 348;
        const QImage after = video->grab().toImage();
        QCOMPARE(after.pixelColor(10, 100), QColor(Qt::black));
        QCOMPARE(after.pixelColor(340, 100), QColor(Qt::black));
        // Only the absence of black is asked for: painting must leave the picture's part alone,
        // and no frame is there to supply a known colour.
        QVERIFY(after.pixelColor(178, 174) != QColor(Qt::black));
    }
};

// As in the commands test, the moc output is included after this because the Q_OBJECT class lives
// in the source file.
TVR_QTEST_MAIN(ShellWindowTest)
#include "shell_window_test.moc"
