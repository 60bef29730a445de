// The sequence list panel driven with the mouse: rows, click, double-click, the context menu and
// its items, the delete and move procedures. The playback tests open a video made with the
// ffmpeg command, so that the frame pump really runs before the playback window would open.
#include "editor_fixture.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include "app/control_ids.h"
#include "app/main_menu.h"
#include "app/sequence_list_dialogs.h"
#include "app/sequence_list_panel.h"
#include "app/shell_state.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/control_id.h"
#include "platform/ui/list_view.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/track_bar.h"
#include "platform/window/message_window.h"
#include "platform/window/post_message.h"
#include "sequences/sequence_title_dialog.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

using Rows = QList<int>;

// Looked up anew at every use instead of being kept, since init() starts the editor again for each
// test and data row.
platform::ListView *sequenceList() { return shellWindows().sequenceList; }

// Files `count` sequences numbered 1 upwards and titled "Take n", with their rows.
void fillList(int count)
{
    EditorEngine &engine = editorEngine();
    for (int n = 1; n <= count; ++n) {
        const std::string title = "Take " + std::to_string(n);
        auto sequence = std::make_unique<Sequence>();
        // The third argument is the sequence's number, which sequenceNumbers() reads back later.
        // It stays with the sequence when rows move, so it tells sequences apart where a position
        // can't.
        sequence->open(0, 15, n, title.c_str(), 20130);
        sequence->close(0, 10);
        engine.sequenceList.append(std::move(sequence));
        // The engine's list and the panel's rows are filled separately, so both calls are needed
        // and must run in the same order. Rows count from 0, hence n - 1: "Take 1" goes to row 0.
        addSequenceRow(title, n - 1);
    }
}

void selectRows(const Rows &rows)
{
    // Only adds to the selection. Rows that were already selected stay so.
    for (int row : rows)
        sequenceList()->setRowSelected(row, true);
}

Rows selectedRows()
{
    // The scan runs from the top row down, so the result is ascending whatever the order of
    // selecting. Expected values have to be written in ascending order too.
    Rows rows;
    for (int row = 0; row < sequenceList()->rowCount(); ++row)
        if (sequenceList()->isRowSelected(row))
            rows << row;
    return rows;
}

// The sequence numbers in list order.
Rows sequenceNumbers()
{
    Rows numbers;
    const SequenceList &list = editorEngine().sequenceList;
    for (std::int32_t p = 0; p < list.count(); ++p)
        numbers << list.at(p).number;
    return numbers;
}

// Every row shows its own sequence's title and its position counted from 1.
void verifyRowsMatchSequences()
{
    const SequenceList &list = editorEngine().sequenceList;
    // The counts are compared first, because a failed QCOMPARE returns and so keeps the loop from
    // asking for rows that don't exist. It returns from this helper only: the test is marked as
    // failed, but its next lines still run.
    QCOMPARE(sequenceList()->rowCount(), list.count());
    for (int row = 0; row < list.count(); ++row) {
        QCOMPARE(sequenceList()->itemText(row, 0), QString::fromStdString(list.at(row).title));
        QCOMPARE(sequenceList()->itemText(row, 1), QString::number(row + 1));
    }
}

// A point of the list's viewport: the middle of a row, or (row -1) below the last row.
QPoint viewportPoint(int row)
{
    platform::ListView *list = sequenceList();
    // The row must exist, as its item is used without a check. The rectangle is in viewport
    // coordinates, which is what the mouse events in clickList() expect.
    if (row >= 0)
        return list->visualItemRect(list->topLevelItem(row)).center();
    // Four pixels above the lower edge. This is free of rows only while the list is not full, so
    // tests that use -1 file just a few sequences.
    return {10, list->viewport()->height() - 4};
}

void clickList(Qt::MouseButton button, int row, Qt::KeyboardModifiers modifiers = {})
{
    // Worked out once, so that the real pointer and the simulated click are at the same spot.
    const QPoint at = viewportPoint(row);
    // The context menu is placed by the pointer's real position, as the user's would be.
    QCursor::setPos(sequenceList()->viewport()->mapToGlobal(at));
    QTest::mouseClick(sequenceList()->viewport(), button, modifiers, at);
}

// What a test saw of a popup menu.
struct PopupRecord {
    // Stays false when no menu came up in time, so a test can check for a menu's absence as well
    // as its presence.
    bool seen = false;
    QStringList items;
    QPoint topLeft;
};

// Waits for the next popup menu, records it and chooses the item with the text; an empty text
// (or one the menu lacks) dismisses the menu.
std::shared_ptr<PopupRecord> answerNextPopup(const QString &item, int timeoutMs = 3000)
{
    // Shared between the caller and the timer's lambda: the lambda fills it in after this function
    // has returned, and may still hold it when the test has ended.
    auto record = std::make_shared<PopupRecord>();
    // Has no parent. The lambda gets rid of it on both of its ways out, after a popup or after the
    // time limit. It uses deleteLater() because it is running inside the timer's own signal.
    auto *timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, record, item, timeoutMs] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            // The limit counts only while no popup is open. Tests that expect no menu pass 300 and
            // then pump for 400 ms, so the timer has given up before the test ends and can't
            // answer a menu of the next one.
            if (clock->elapsed() > timeoutMs) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        // Stopped before the menu is touched. Choosing an item can open a dialog with its own
        // event loop, in which another tick would otherwise run this code again.
        timer->stop();
        timer->deleteLater();
        record->seen = true;
        // Read while the menu is still open, before it is closed or an item is chosen.
        record->topLeft = menu->geometry().topLeft();
        QAction *chosen = nullptr;
        // The loop goes on after a match so that the record holds the complete menu. The check for
        // an empty text keeps "dismiss" from matching an action without text, such as a separator.
        for (QAction *action : menu->actions()) {
            record->items << action->text();
            if (!item.isEmpty() && action->text() == item)
                chosen = action;
        }
        if (chosen == nullptr) {
            menu->close();
            return;
        }
        // Return triggers the menu's active action, so that has to be set first.
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    timer->start(10);
    return record;
}

// Right-clicks the row (selected beforehand, so the selection stays) and chooses the item.
std::shared_ptr<PopupRecord> chooseFromContextMenu(int row, const QString &item)
{
    // Armed before the click, because the menu is shown and answered while the click is still
    // being handled. Armed afterwards, the timer would not exist yet when the menu waits for an
    // answer.
    auto popup = answerNextPopup(item);
    clickList(Qt::RightButton, row);
    pumpEvents();
    return popup;
}

void sendCommand(int id)
{
    // Callers check the outcome on the next line, so they count on the command having been carried
    // out when this returns. Dialogs it opens must therefore have their answers queued beforehand.
    platform::sendMessage(mainWindowHandle(), WM_COMMAND, static_cast<WPARAM>(id), 0);
}

// What the playback window would have been shown with.
struct PlaybackSeen {
    int calls = 0;
    // The -1 here and in playListCount can't be mistaken for a real count, so a window that was
    // never opened doesn't look like one opened with an empty list.
    int rowCount = -1;
    std::vector<std::int32_t> entries;
    int playListCount = -1;
    bool modalBusy = false;
};

// Stands in for the playback window: notes what the list handed over and then closes as the
// window's Close does.
std::shared_ptr<PlaybackSeen> watchPlaybackWindow()
{
    auto seen = std::make_shared<PlaybackSeen>();
    // The hook stays in place until cleanup() calls resetSequenceListDialogs(). It holds its own
    // share of the record, so it may outlive the test function.
    sequenceListDialogs().sequencePlaybackWindow = [seen](std::int32_t rowCount) {
        EditorEngine &engine = editorEngine();
        ++seen->calls;
        seen->rowCount = rowCount;
        // Everything is noted before the playback is stopped and reset and modalBusy is cleared
        // below. Taken later, the record would show the state after closing, not what the list
        // handed over.
        seen->entries = engine.playList.entries;
        seen->playListCount = engine.playListCount.load();
        seen->modalBusy = shellState().modalBusy;
        engine.stopDisplayGraph();
        engine.resetSequencePlayback();
        shellState().modalBusy = false;
    };
    return seen;
}

} // namespace

// Qt Test calls init() and cleanup() around every test function, and around each row of its
// _data() table. Each case thus starts with a fresh editor and an empty list, while the video is
// made once and shared.
class SequenceListPanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        video_ = folder_.filePath("list.avi");
        // Needs ffmpeg on the path. The call blocks until the program ends and returns its exit
        // code, or a negative value if it could not be started or crashed. 45 frames at 15 per
        // second make a clip of 3 seconds.
        const int status = QProcess::execute("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                        "testsrc2=size=96x64:rate=15", "-frames:v", "45",
                                                        "-c:v", "mpeg4", video_});
        // A failure here makes Qt Test skip all the test functions, including those that don't
        // need the video.
        QCOMPARE(status, 0);
    }

    void init()
    {
        startTestEditor();
        QVERIFY(sequenceList() != nullptr);
    }

    void cleanup()
    {
        // Runs after failed tests too. The engine is still there once the editor is torn down, so
        // sequences and play list entries have to be removed by hand or they would show up in the
        // next test.
        tearDownTestEditor();
        resetSequenceListDialogs();
        EditorEngine &engine = editorEngine();
        // Always deletes the first one, so the positions moving up after each deletion don't
        // matter.
        while (!engine.sequenceList.empty())
            engine.deleteSequence(0);
        engine.playList.entries.clear();
        // Kept last, since a failing QVERIFY returns at once and would skip any clearing below it.
        QVERIFY(tvr_test::allModalsAnswered());
    }

    void columnsAndRowTexts()
    {
        platform::ListView *list = sequenceList();
        QCOMPARE(list->columnCount(), 2);
        QCOMPARE(list->headerItem()->text(0), QString("Label"));
        QCOMPARE(list->headerItem()->text(1), QString("Seq"));
        QCOMPARE(list->columnWidth(0), 125);
        QCOMPARE(list->columnWidth(1), 35);

        // CR and LF are each replaced by a space, not as a pair: "\r\n" gives two spaces, a lone
        // "\n" gives one. The position passed in counts from 0 and is shown from 1.
        addSequenceRow("Two\r\nlines", 0);
        addSequenceRow("Line\nfeed", 1);
        QCOMPARE(list->itemText(0, 0), QString("Two  lines"));
        QCOMPARE(list->itemText(0, 1), QString("1"));
        QCOMPARE(list->itemText(1, 0), QString("Line feed"));
        QCOMPARE(list->itemText(1, 1), QString("2"));
    }

    void clickRewindsAndStopsOnlyWithRows_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("clickedRow");
        // With no rows the clicked row has to be -1, as viewportPoint() would otherwise use an
        // item that doesn't exist.
        QTest::newRow("empty list") << 0 << -1;
        QTest::newRow("below the rows") << 3 << -1;
        QTest::newRow("on a row") << 3 << 1;
    }

    void clickRewindsAndStopsOnlyWithRows()
    {
        QFETCH(int, rows);
        QFETCH(int, clickedRow);
        fillList(rows);
        EditorEngine &engine = editorEngine();
        // A frame other than 0 and a playing state, so that both a rewind and a stop can be seen.
        engine.currentFrame = 7;
        engine.playerState = PS_PLAY;
        clickList(Qt::LeftButton, clickedRow);
        pumpEvents();
        QCOMPARE(engine.currentFrame.load(), rows > 0 ? 0u : 7u);
        QCOMPARE(engine.playerState.load(), rows > 0 ? PS_STOP : PS_PLAY);
        // The same text is expected in all three cases: the click changes playerState, but the
        // state line does not follow it to "Stop".
        QCOMPARE(panelText(shellWindows().statePanel, IDC_STATE_LINE), QString("State         : Pause"));
    }

    void rightClickWithNothingSelectedPausesAndShowsNoMenu()
    {
        fillList(3);
        EditorEngine &engine = editorEngine();
        engine.currentFrame = 7;
        engine.playerState = PS_PLAY;
        auto popup = answerNextPopup("", 300);
        clickList(Qt::RightButton, -1);
        pumpEvents(400);
        QVERIFY(!popup->seen);
        // Without a selection a right click pauses and holds at the current frame. With one, as in
        // the next test, it rewinds and stops.
        QCOMPARE(engine.playerState.load(), PS_PAUSE);
        QVERIFY(engine.holdRequest.load());
        QCOMPARE(engine.currentFrame.load(), 7u); // not rewound
    }

    void contextMenuBesideTheRowAndDismissed()
    {
        fillList(5);
        EditorEngine &engine = editorEngine();
        engine.currentFrame = 7;
        engine.playerState = PS_PLAY;
        // A right press on an unselected row selects it alone.
        selectRows({0});
        auto popup = answerNextPopup("");
        clickList(Qt::RightButton, 2);
        pumpEvents();
        QVERIFY(popup->seen);
        QCOMPARE(popup->items,
                 (QStringList{"Delete", "Play", "Save", "Up", "Down", "Change Font...", "Edit title..."}));
        const QRect label = sequenceList()->labelRect(2);
        const QPoint origin = sequenceList()->mapToGlobal(QPoint(0, 0));
        // The halving covers the whole sum, not just the width: a label at x 5 that is 120 wide
        // gives (5 + 120) / 2 = 62. The origin is the corner of the list itself, not of its
        // viewport.
        QCOMPARE(popup->topLeft,
                 QPoint(origin.x() + (label.x() + label.width()) / 2, origin.y() + label.y()));
        QCOMPARE(selectedRows(), Rows{2});
        QCOMPARE(engine.currentFrame.load(), 0u);
        QCOMPARE(engine.playerState.load(), PS_STOP);
        QCOMPARE(sequenceNumbers(), (Rows{1, 2, 3, 4, 5}));
        verifyRowsMatchSequences();
    }

    void menuOverNoRowOpensAtTheListCorner()
    {
        fillList(2);
        // The selection is what brings up the menu here. The click below the rows leaves it alone,
        // and with no row under the pointer the menu opens at the list's corner.
        selectRows({1});
        auto popup = answerNextPopup("");
        clickList(Qt::RightButton, -1);
        pumpEvents();
        QVERIFY(popup->seen);
        QCOMPARE(popup->topLeft, sequenceList()->mapToGlobal(QPoint(0, 0)));
        QCOMPARE(selectedRows(), Rows{1});
    }

    void upAndDownMoveTheFirstSelectedRow_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<Rows>("selected");
        QTest::addColumn<Rows>("order");
        QTest::addColumn<Rows>("selectedAfter");
        // Only the first selected row changes places with its neighbour. Here row 1 holds sequence
        // 2, which swaps with sequence 1 to give 2, 1, 3, 4, 5. Its selection follows it to row 0,
        // and row 3 stays selected where it is.
        QTest::newRow("up, rows 1 and 3") << "Up" << Rows{1, 3} << Rows{2, 1, 3, 4, 5} << Rows{0, 3};
        QTest::newRow("up, rows 2 and 4") << "Up" << Rows{2, 4} << Rows{1, 3, 2, 4, 5} << Rows{1, 4};
        // When the first selected row can't move, nothing does: row 2 stays put although there is
        // room above it.
        QTest::newRow("up with row 0 selected") << "Up" << Rows{0, 2} << Rows{1, 2, 3, 4, 5} << Rows{0, 2};
        QTest::newRow("down, rows 1 and 3") << "Down" << Rows{1, 3} << Rows{1, 3, 2, 4, 5} << Rows{2, 3};
        QTest::newRow("down, the last but one") << "Down" << Rows{3} << Rows{1, 2, 3, 5, 4} << Rows{4};
        QTest::newRow("down, the last row") << "Down" << Rows{4} << Rows{1, 2, 3, 4, 5} << Rows{4};
    }

    void upAndDownMoveTheFirstSelectedRow()
    {
        QFETCH(QString, item);
        QFETCH(Rows, selected);
        QFETCH(Rows, order);
        QFETCH(Rows, selectedAfter);
        fillList(5);
        selectRows(selected);
        auto popup = chooseFromContextMenu(selected.first(), item);
        QVERIFY(popup->seen);
        QCOMPARE(sequenceNumbers(), order);
        verifyRowsMatchSequences();
        QCOMPARE(selectedRows(), selectedAfter);
        // The moved row must also become the current item. When the order is unchanged there was
        // no move, so nothing is asked of the current item.
        if (order != Rows{1, 2, 3, 4, 5})
            QCOMPARE(sequenceList()->currentItem(), sequenceList()->topLevelItem(selectedAfter.first()));
    }

    void toolbarUpAndDownUseTheSameProcedures()
    {
        fillList(3);
        selectRows({2});
        // The second Up works only if the selection went along with the first: 1, 2, 3 becomes 1,
        // 3, 2 and then 3, 1, 2. Down then takes sequence 3 back to row 1.
        sendCommand(ID_SEQUENCE_UP);
        sendCommand(ID_SEQUENCE_UP);
        QCOMPARE(sequenceNumbers(), (Rows{3, 1, 2}));
        sendCommand(ID_SEQUENCE_DOWN);
        QCOMPARE(sequenceNumbers(), (Rows{1, 3, 2}));
        verifyRowsMatchSequences();
        QCOMPARE(selectedRows(), Rows{1});
    }

    void editTitleActsOnTheFirstSelectedRow_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("OK") << 1;
        QTest::newRow("Cancel") << 0;
    }

    void editTitleActsOnTheFirstSelectedRow()
    {
        QFETCH(int, answer);
        fillList(5);
        selectRows({1, 3});
        std::vector<std::int32_t> asked;
        sequenceListDialogs().sequenceTitleDialog = [&asked, answer](std::int32_t position) {
            asked.push_back(position);
            // Changes the engine's title only. The row's text must be brought up to date by the
            // panel once the dialog has returned 1.
            if (answer == 1)
                editorEngine().setSequenceTitle(position, "New\r\ntitle");
            return answer;
        };
        chooseFromContextMenu(1, "Edit title...");
        // Asked once and for position 1, although row 3 is selected as well.
        QCOMPARE(asked, std::vector<std::int32_t>{1});
        QCOMPARE(sequenceList()->itemText(1, 0), answer == 1 ? QString("New  title") : QString("Take 2"));
        QCOMPARE(sequenceList()->itemText(3, 0), QString("Take 4"));
        QCOMPARE(sequenceList()->itemText(1, 1), QString("2"));
    }

    // The program's own title dialog: what is typed there on two lines shows as one.
    void editTitleThroughTheTitleDialog()
    {
        fillList(3);
        selectRows({2});
        auto seen = std::make_shared<QString>();
        // Queued before the menu item is chosen, as the dialog waits for an answer inside that
        // call. The QVERIFY and QCOMPARE checks in here leave only the lambda when they fail, not
        // the test.
        tvr_test::onNextModal([seen](QWidget *dialog) {
            *seen = dialog->windowTitle();
            auto *edit = qobject_cast<QPlainTextEdit *>(platform::findControl(dialog, IDC_SEQUENCE_TITLE));
            QVERIFY(edit != nullptr);
            QCOMPARE(edit->toPlainText(), QString("Take 3"));
            edit->setPlainText("Final\ntake");
            QVERIFY(tvr_test::clickButton(dialog, "OK"));
        });
        chooseFromContextMenu(2, "Edit title...");
        QCOMPARE(*seen, QString("Sequence title"));
        // The line break has three forms: "\n" as typed, "\r\n" as kept by the engine, and two
        // spaces in the row.
        QCOMPARE(editorEngine().sequenceTitle(2), "Final\r\ntake");
        QCOMPARE(sequenceList()->itemText(2, 0), QString("Final  take"));
    }

    // The longest title a sequence keeps, 254 characters, whatever their UTF-8 length: typed
    // into the title dialog, shown in its row, and moved up with it.
    void longTitlesInAnyScriptKeepEveryCharacter_data()
    {
        QTest::addColumn<QString>("title");
        // 254 characters take 508 bytes here, 762 in the Chinese row and 1016 in the emoji row. An
        // emoji is also two QString units, so its title is 508 units long. A limit counted in
        // bytes or in units would cut these titles short.
        QTest::newRow("cyrillic") << QString::fromUtf8("\xD0\x96").repeated(254);
        QTest::newRow("chinese") << QString::fromUtf8("\xE4\xB8\xAD").repeated(254);
        QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(254);
    }

    void longTitlesInAnyScriptKeepEveryCharacter()
    {
        QFETCH(QString, title);
        fillList(2);
        selectRows({1});
        tvr_test::onNextModal([title](QWidget *dialog) {
            auto *edit = qobject_cast<QPlainTextEdit *>(platform::findControl(dialog, IDC_SEQUENCE_TITLE));
            QVERIFY(edit != nullptr);
            edit->setPlainText(title);
            QVERIFY(tvr_test::clickButton(dialog, "OK"));
        });
        chooseFromContextMenu(1, "Edit title...");
        QCOMPARE(QString::fromUtf8(editorEngine().sequenceTitle(1)), title);
        QCOMPARE(sequenceList()->itemText(1, 0), title);
        // Row 1 is still selected after the edit, so this moves the long title to row 0.
        sendCommand(ID_SEQUENCE_UP);
        QCOMPARE(sequenceList()->itemText(0, 0), title);
        QCOMPARE(sequenceNumbers(), (Rows{2, 1}));
        verifyRowsMatchSequences();
    }

    void changeFontGivesEverySelectedRowTheOutcome_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    void changeFontGivesEverySelectedRowTheOutcome()
    {
        QFETCH(bool, confirmed);
        fillList(5);
        EditorEngine &engine = editorEngine();
        // Every row gets a font of its own, so a copied one can be traced to its row: row 1 has
        // height -11 and colour 0x000200, row 4 has -14 and 0x000500.
        for (int row = 0; row < 5; ++row) {
            engine.sequenceFont(row).titleFont.height = -10 - row;
            engine.sequenceFont(row).textColour = 0x000100u * static_cast<std::uint32_t>(row + 1);
        }
        selectRows({1, 3, 4});
        int calls = 0;
        std::int32_t heightShown = 0;
        // The choice is passed by reference and nothing is returned, so a cancelled dialog is
        // simply one that leaves it as it was.
        sequenceListDialogs().fontDialog = [&, confirmed](FontChoice &choice) {
            ++calls;
            heightShown = choice.titleFont.height;
            if (confirmed) {
                choice.titleFont.height = -30;
                choice.textColour = 0x000000FFu;
            }
        };
        chooseFromContextMenu(1, "Change Font...");
        QCOMPARE(calls, 1);
        QCOMPARE(heightShown, -11); // the first selected row's font
        // Cancelling still has an effect: all selected rows get the font the dialog was opened
        // with. Rows 3 and 4 thus go from -13 and -14 to -11, the height of row 1.
        const std::int32_t height = confirmed ? -30 : -11;
        const std::uint32_t colour = confirmed ? 0x000000FFu : 0x000200u;
        for (int row : {1, 3, 4}) {
            QCOMPARE(engine.sequenceFont(row).titleFont.height, height);
            QCOMPARE(engine.sequenceFont(row).textColour, colour);
        }
        for (int row : {0, 2})
            QCOMPARE(engine.sequenceFont(row).titleFont.height, -10 - row);
    }

    void deletingRows1And3OfFiveRenumbers()
    {
        fillList(5);
        selectRows({1, 3});
        auto box = tvr_test::answerNextModal("OK");
        sendCommand(ID_DELETE_SEQUENCES);
        pumpEvents();
        QVERIFY(box->seen);
        QCOMPARE(box->title, QString("delete sequences"));
        QCOMPARE(box->text, QString("Are you sure you wish to delete 2 sequence(s) ?"));
        QCOMPARE(box->buttons, (QStringList{"OK", "Cancel"}));
        // Once row 1 is gone, the former row 3 is at row 2, so the deletion must allow for the
        // shift or sequence 5 would go instead of 4. The sequences keep their numbers 1, 3, 5,
        // while the Seq column counts 1, 2, 3 again.
        QCOMPARE(sequenceNumbers(), (Rows{1, 3, 5}));
        verifyRowsMatchSequences();
    }

    void cancellingTheDeleteChangesNothing()
    {
        fillList(3);
        selectRows({0});
        auto box = tvr_test::answerNextModal("Cancel");
        chooseFromContextMenu(0, "Delete");
        QVERIFY(box->seen);
        QCOMPARE(box->text, QString("Are you sure you wish to delete 1 sequence(s) ?"));
        QCOMPARE(sequenceNumbers(), (Rows{1, 2, 3}));
        verifyRowsMatchSequences();
    }

    void deletingAllGreysSave()
    {
        fillList(4);
        const ShellWindows &w = shellWindows();
        // As a finished recording leaves them.
        w.menu->setItemEnabled(ID_SAVE, true);
        // Switched on by hand so that the checks below show the deletion switching them off.
        // ID_NEW_SEQUENCE is the one that must stay on.
        for (int id : {ID_NEW_SEQUENCE, ID_DELETE_SEQUENCES, ID_PLAY_SEQUENCES, ID_SAVE, ID_SEQUENCE_UP,
                       ID_SEQUENCE_DOWN})
            w.sequenceToolbar->setButtonEnabled(id, true);

        auto box = tvr_test::answerNextModal("OK");
        // Nothing is selected, which makes the command apply to the whole list and changes the
        // question in the box.
        sendCommand(ID_DELETE_SEQUENCES);
        pumpEvents();
        QVERIFY(box->seen);
        QCOMPARE(box->text, QString("Are you sure you wish to delete all sequences?"));
        QCOMPARE(sequenceList()->rowCount(), 0);
        QVERIFY(editorEngine().sequenceList.empty());
        QVERIFY(!w.menu->isItemEnabled(ID_SAVE));
        QVERIFY(w.sequenceToolbar->isButtonEnabled(ID_NEW_SEQUENCE));
        for (int id : {ID_DELETE_SEQUENCES, ID_PLAY_SEQUENCES, ID_SAVE, ID_SEQUENCE_UP, ID_SEQUENCE_DOWN})
            QVERIFY(!w.sequenceToolbar->isButtonEnabled(id));
    }

    void nothingReactsDuringARecording_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("running") << false;
        QTest::newRow("paused") << true;
    }

    void nothingReactsDuringARecording()
    {
        QFETCH(bool, paused);
        fillList(3);
        // With a row selected, a right click outside a recording would bring up the menu, so its
        // absence below is due to the recording.
        selectRows({1});
        shellState().recording = true;
        shellState().recordingPaused = paused;
        auto playback = watchPlaybackWindow();
        int dialogs = 0;
        sequenceListDialogs().fontDialog = [&dialogs](FontChoice &) { ++dialogs; };
        sequenceListDialogs().sequenceTitleDialog = [&dialogs](std::int32_t) {
            ++dialogs;
            return 1;
        };
        EditorEngine &engine = editorEngine();
        engine.currentFrame = 7;
        engine.playerState = PS_PLAY;

        // Asks for "Play" and not for a dismissal, so a menu that did open would also show up in
        // the playback count.
        auto popup = answerNextPopup("Play", 300);
        clickList(Qt::LeftButton, 1);
        QTest::mouseDClick(sequenceList()->viewport(), Qt::LeftButton, {}, viewportPoint(1));
        clickList(Qt::RightButton, 1);
        pumpEvents(400);
        QVERIFY(!popup->seen);
        QCOMPARE(playback->calls, 0);
        QCOMPARE(dialogs, 0);
        QCOMPARE(engine.currentFrame.load(), 7u);
        QCOMPARE(engine.playerState.load(), PS_PLAY);
        QVERIFY(!engine.holdRequest.load());
        QVERIFY(engine.playList.entries.empty());
        QCOMPARE(sequenceNumbers(), (Rows{1, 2, 3}));
    }

    // The list's playback routes and the toolbar's Play sequences: the set handed to the
    // playback, and the player and window as they are left afterwards.
    void playingPlaysExactlyTheSelection_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<Rows>("clicked");
        QTest::addColumn<Rows>("played");
        // Clicked as 3, 0, 2 but played as 0, 2, 3. With nothing selected, as in the last row of
        // the table, all five are played.
        QTest::newRow("double-click, three of five") << "double-click" << Rows{3, 0, 2} << Rows{0, 2, 3};
        QTest::newRow("menu Play, three of five") << "Play" << Rows{4, 1, 2} << Rows{1, 2, 4};
        QTest::newRow("Play sequences, none selected") << "Play sequences" << Rows{} << Rows{0, 1, 2, 3, 4};
    }

    void playingPlaysExactlyTheSelection()
    {
        QFETCH(QString, route);
        QFETCH(Rows, clicked);
        QFETCH(Rows, played);
        openVideo();
        fillList(5);
        const ShellWindows &w = shellWindows();
        // As the playback window leaves it: bigger and above all other windows.
        w.mainWindow->setFixedSize(600, 560);
        // Changing a window flag hides the window in Qt, hence the show() that follows.
        w.mainWindow->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        w.mainWindow->show();
        // Selected by Ctrl+clicks in this order; the set is in list order whatever the order.
        for (int row : clicked)
            clickList(Qt::LeftButton, row, Qt::ControlModifier);
        // A Ctrl+click toggles its row, so the sizes agree only if nothing was selected before and
        // no row is clicked twice.
        QCOMPARE(selectedRows().size(), clicked.size());
        setFrameRateSlider(3);
        auto playback = watchPlaybackWindow();

        // Checked as the list's handling leaves things, before the running video posts its
        // next position.
        if (route == "double-click") {
            // Notified directly, because a mouse double-click without Ctrl begins with a press
            // that would cut the selection down to one row.
            sequenceList()->onNotify(NM_DBLCLK);
        } else if (route == "Play") {
            auto popup = answerNextPopup("Play");
            clickList(Qt::RightButton, clicked.last());
            QVERIFY(popup->seen);
        } else {
            sendCommand(ID_PLAY_SEQUENCES);
        }

        // The play list starts with an extra 0 ahead of the rows: playing 0, 2, 3 gives the
        // entries 0, 0, 2, 3. playListCount leaves that first entry out and is 3.
        std::vector<std::int32_t> entries{0};
        entries.insert(entries.end(), played.begin(), played.end());
        EditorEngine &engine = editorEngine();
        if (route == "Play sequences") {
            // The toolbar command has its own window and return; only its set is the list's.
            QCOMPARE(engine.playList.entries, entries);
            return;
        }
        QCOMPARE(playback->calls, 1);
        QCOMPARE(playback->rowCount, 5);
        QCOMPARE(playback->entries, entries);
        QCOMPARE(playback->playListCount, static_cast<int>(played.size()));
        QVERIFY(playback->modalBusy);
        const int rate = static_cast<int>(engine.outputFps.load());
        QCOMPARE(engine.chosenFps.load(), rate);
        QCOMPARE(static_cast<int>(platform::sendMessage(w.frameRateSlider->handle(), TBM_GETPOS, 0, 0)),
                 rate);
        QCOMPARE(panelText(w.sliderPanel, IDC_POSITION_LABEL), QString("0"));
        QCOMPARE(panelText(w.statePanel, IDC_STATE_LINE), QString("State         : Stop"));
        // Back from the 600 by 560 set above, and no longer on top. Clearing that flag hides the
        // window, so it must also have been shown again.
        QCOMPARE(w.mainWindow->geometry().size(), QSize(535, 500));
        QVERIFY(!w.mainWindow->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(w.mainWindow->isVisible());
        QVERIFY(!shellState().modalBusy);
    }

private:
    // Opens the fixture video as the user does; the fps dialog that follows is left with OK.
    void openVideo()
    {
        // A local copy, so that the lambda holds the path itself and not a pointer to the test
        // object.
        const QString path = video_;
        tvr_test::onNextModal([path](QWidget *dialog) {
            auto *open = qobject_cast<QFileDialog *>(dialog);
            QVERIFY(open != nullptr);
            tvr_test::acceptFileDialog(open, path);
        });
        // Queued second, since the file dialog comes first and this one follows it. Both must be
        // in place before ID_OPEN is sent.
        tvr_test::onNextModal([](QWidget *dialog) { QVERIFY(tvr_test::clickButton(dialog, "OK")); });
        sendCommand(ID_OPEN);
        pumpEvents(100);
        QVERIFY(shellState().videoOpened);
    }

    void setFrameRateSlider(int position)
    {
        platform::sendMessage(shellWindows().frameRateSlider->handle(), TBM_SETPOS, 1, position);
        // The engine is told separately, so the rate doesn't depend on the slider reporting a
        // position that was set by message.
        editorEngine().setFrameRate(position);
    }

    // Deletes the folder and the video in it when the test object is destroyed, after the last
    // test.
    QTemporaryDir folder_;
    QString video_;
};

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// below it.
TVR_QTEST_MAIN(SequenceListPanelTest)
#include "sequence_list_panel_test.moc"
