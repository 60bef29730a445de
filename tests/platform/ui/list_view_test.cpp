// List view: columns and rows, the selection rules of the mouse and its notifications.
#include "platform/ui/list_view.h"
#include "platform/window/window_registry.h"
#include "tests/support/qtest_main.h"

#include <QAction>
#include <QHeaderView>
#include <QTest>

#include <vector>

namespace {

// What the owner saw at each notification: the code and the selection at that moment.
struct Seen {
    int code;
    std::vector<int> selected;
    bool operator==(const Seen &) const = default;
};

// Failure messages show the notifications as "code:rows" items.
char *toString(const std::vector<Seen> &seen)
{
    QStringList items;
    for (const Seen &one : seen) {
        QStringList rows;
        for (int row : one.selected)
            rows << QString::number(row);
        items << QString("%1:{%2}").arg(one.code).arg(rows.join(','));
    }
    return qstrdup(qPrintable(items.join(' ')));
}

std::vector<int> selectedRows(const platform::ListView &list)
{
    std::vector<int> rows;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.isRowSelected(row))
            rows.push_back(row);
    }
    return rows;
}

// The sequence list as the panel sets it up: two columns, five rows, shown.
struct SequenceList {
    SequenceList()
    {
        list = new platform::ListView(&window);
        list->setGeometry(1, 11, 165, 212);
        list->insertColumn(0, "Label", 125);
        list->insertColumn(1, "Seq", 35);
        for (int i = 0; i < 5; ++i) {
            list->insertRow(i, QString("Sequence %1").arg(i));
            list->setItemText(i, 1, QString::number(i + 1));
        }
        list->onNotify = [this](int code) { seen.push_back({code, selectedRows(*list)}); };
        window.resize(200, 240);
        window.show();
    }
    // A point of the row's label, in the viewport's coordinates where mouse events land.
    QPoint onRow(int row) const { return list->viewport()->mapFrom(list, list->labelRect(row).center()); }
    QPoint belowRows() const { return QPoint(20, list->viewport()->height() - 5); }
    void click(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(list->viewport(), button, modifiers, at);
    }

    QWidget window;
    platform::ListView *list;
    std::vector<Seen> seen;
};

} // namespace

class ListViewTest : public QObject {
    Q_OBJECT

private slots:
    void columnsAndRows();
    void cappedTextCountsCharacters_data();
    void cappedTextCountsCharacters();
    void selectionByCode();
    void leftClicksNotifyAfterTheSelection();
    void doubleClickNotifiesOneClickThenDoubleClick();
    void rightClickKeepsASelectedRowsSelection();
    void labelRectAndRowAtShareListCoordinates();
    void selectionStaysVisibleWithoutFocus();
    void acceleratorsWinOverTheList();
};

void ListViewTest::columnsAndRows()
{
    platform::ListView list;
    QVERIFY(!list.rootIsDecorated());
    QCOMPARE(list.selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list.frameShape(), QFrame::Box);
    QCOMPARE(platform::windowObject(list.handle()), &list);

    list.insertColumn(0, "Label", 125);
    list.insertColumn(1, "Seq", 35);
    QCOMPARE(list.columnCount(), 2);
    QCOMPARE(list.headerItem()->text(0), QString("Label"));
    QCOMPARE(list.headerItem()->text(1), QString("Seq"));
    QCOMPARE(list.columnWidth(0), 125);
    QCOMPARE(list.columnWidth(1), 35);

    // Rows: past the end appends, inside inserts before.
    QCOMPARE(list.insertRow(0, "b"), 0);
    QCOMPARE(list.insertRow(9, "d"), 1);
    QCOMPARE(list.insertRow(0, "a"), 0);
    QCOMPARE(list.insertRow(2, "c"), 2);
    QCOMPARE(list.rowCount(), 4);
    for (int row = 0; row < 4; ++row)
        list.setItemText(row, 1, QString::number(row + 1));
    const QStringList labels = {"a", "b", "c", "d"};
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(list.itemText(row, 0), labels[row]);
        QCOMPARE(list.itemText(row, 1), QString::number(row + 1));
    }

    // A column inserted in front moves the texts and widths with their columns.
    list.insertColumn(0, "First", 40);
    QCOMPARE(list.headerItem()->text(1), QString("Label"));
    QCOMPARE(list.columnWidth(0), 40);
    QCOMPARE(list.columnWidth(1), 125);
    QCOMPARE(list.columnWidth(2), 35);
    QCOMPARE(list.itemText(2, 0), QString());
    QCOMPARE(list.itemText(2, 1), QString("c"));
    QCOMPARE(list.itemText(2, 2), QString("3"));

    list.deleteRow(1);
    list.deleteRow(7); // no such row
    QCOMPARE(list.rowCount(), 3);
    QCOMPARE(list.itemText(1, 1), QString("c"));
    // Missing rows and columns read as empty and ignore writes.
    list.setItemText(5, 0, "x");
    list.setItemText(0, 3, "x");
    QCOMPARE(list.itemText(5, 0), QString());
    QCOMPARE(list.itemText(0, 3), QString());
    QCOMPARE(list.itemText(-1, 0), QString());
}

void ListViewTest::cappedTextCountsCharacters_data()
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("kept");
    QTest::newRow("shorter") << "abc" << 5 << "abc";
    QTest::newRow("latin") << "abcdef" << 4 << "abcd";
    QTest::newRow("cyrillic") << QString::fromUtf8("\xD0\x96").repeated(6) << 4
                              << QString::fromUtf8("\xD0\x96").repeated(4);
    QTest::newRow("emoji are one each") << emoji.repeated(6) << 4 << emoji.repeated(4);
    QTest::newRow("cut after an emoji") << "a" + emoji + "b" << 2 << "a" + emoji;
    QTest::newRow("nothing") << "abc" << 0 << "";
}

void ListViewTest::cappedTextCountsCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QFETCH(QString, kept);
    platform::ListView list;
    list.insertColumn(0, "Label", 125);
    list.insertRow(0, text);
    QCOMPARE(list.itemText(0, 0, maxChars), kept);
    QCOMPARE(list.itemText(1, 0, maxChars), QString());
}

void ListViewTest::selectionByCode()
{
    SequenceList f;
    QCOMPARE(f.list->selectedCount(), 0);
    QCOMPARE(f.list->firstSelectedRow(), -1);
    f.list->setRowSelected(3, true);
    f.list->setRowSelected(1, true);
    f.list->setRowSelected(7, true); // no such row
    QCOMPARE(selectedRows(*f.list), (std::vector<int>{1, 3}));
    QCOMPARE(f.list->selectedCount(), 2);
    QCOMPARE(f.list->firstSelectedRow(), 1);
    f.list->setRowSelected(1, false);
    QCOMPARE(f.list->firstSelectedRow(), 3);
    QVERIFY(!f.list->isRowSelected(-1));
    QVERIFY(!f.list->isRowSelected(5));
    // Deleting a selected row takes its selection with it.
    f.list->deleteRow(3);
    QCOMPARE(f.list->selectedCount(), 0);
    QVERIFY(f.seen.empty());
}

void ListViewTest::leftClicksNotifyAfterTheSelection()
{
    SequenceList f;
    f.click(Qt::LeftButton, f.onRow(1));
    f.click(Qt::LeftButton, f.onRow(3), Qt::ControlModifier);
    f.click(Qt::LeftButton, f.onRow(4), Qt::ShiftModifier);
    // A plain click on a row of a multiple selection narrows it to that row.
    f.click(Qt::LeftButton, f.onRow(3));
    // A click below the rows still notifies (the owner rewinds the video on any click).
    f.click(Qt::LeftButton, f.belowRows());
    const std::vector<Seen> expected = {
        {NM_CLICK, {1}}, {NM_CLICK, {1, 3}}, {NM_CLICK, {1, 3, 4}}, {NM_CLICK, {3}}, {NM_CLICK, {}}};
    QCOMPARE(f.seen, expected);
}

void ListViewTest::doubleClickNotifiesOneClickThenDoubleClick()
{
    SequenceList f;
    // Through the window, so that Qt makes the double-click out of two clicks the way it does
    // for the window system's events (press, release, double-click, release).
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QTest::mouseDClick(f.window.windowHandle(), Qt::LeftButton, {},
                       f.list->viewport()->mapTo(&f.window, f.onRow(2)));
    const std::vector<Seen> expected = {{NM_CLICK, {2}}, {NM_DBLCLK, {2}}};
    QCOMPARE(f.seen, expected);

    // The owner may open a modal window from NM_DBLCLK; a later single click still notifies.
    f.seen.clear();
    f.click(Qt::LeftButton, f.onRow(0));
    QCOMPARE(f.seen, (std::vector<Seen>{{NM_CLICK, {0}}}));
}

void ListViewTest::rightClickKeepsASelectedRowsSelection()
{
    SequenceList f;
    f.list->setRowSelected(1, true);
    f.list->setRowSelected(3, true);
    // On a selected row: nothing changes. On an unselected row: it alone. Below the rows:
    // nothing changes. With nothing selected below the rows: still nothing.
    f.click(Qt::RightButton, f.onRow(3));
    f.click(Qt::RightButton, f.onRow(0));
    f.click(Qt::RightButton, f.belowRows());
    f.list->setRowSelected(0, false);
    f.click(Qt::RightButton, f.belowRows());
    const std::vector<Seen> expected = {
        {NM_RCLICK, {1, 3}}, {NM_RCLICK, {0}}, {NM_RCLICK, {0}}, {NM_RCLICK, {}}};
    QCOMPARE(f.seen, expected);

    // The notification comes with the release, when the owner may open its menu.
    f.seen.clear();
    QTest::mousePress(f.list->viewport(), Qt::RightButton, {}, f.onRow(2));
    QVERIFY(f.seen.empty());
    QCOMPARE(selectedRows(*f.list), std::vector<int>{2});
    QTest::mouseRelease(f.list->viewport(), Qt::RightButton, {}, f.onRow(2));
    QCOMPARE(f.seen, (std::vector<Seen>{{NM_RCLICK, {2}}}));
}

void ListViewTest::labelRectAndRowAtShareListCoordinates()
{
    SequenceList f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const int headerBottom = f.list->header()->geometry().bottom();
    int previousTop = headerBottom;
    for (int row = 0; row < 5; ++row) {
        const QRect label = f.list->labelRect(row);
        QVERIFY(!label.isEmpty());
        // Column 0 only, below the header, one row after the other.
        QCOMPARE(label.width(), 125);
        QVERIFY(label.top() > previousTop);
        previousTop = label.top();
        QCOMPARE(f.list->rowAt(label.center()), row);
        QCOMPARE(f.list->rowAt(label.topLeft()), row);
    }
    QVERIFY(f.list->labelRect(5).isEmpty());
    QVERIFY(f.list->labelRect(-1).isEmpty());
    // The header, the border and the space below the rows hold no row.
    QCOMPARE(f.list->rowAt(QPoint(20, headerBottom - 2)), -1);
    QCOMPARE(f.list->rowAt(QPoint(0, f.list->labelRect(0).center().y())), -1);
    QCOMPARE(f.list->rowAt(f.list->viewport()->mapTo(f.list, f.belowRows())), -1);

    // A right click where labelRect says row 4 is lands on row 4.
    f.click(Qt::RightButton, f.onRow(4));
    QCOMPARE(selectedRows(*f.list), std::vector<int>{4});
}

void ListViewTest::selectionStaysVisibleWithoutFocus()
{
    platform::ListView list;
    const QPalette colours = list.palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        QCOMPARE(colours.color(QPalette::Inactive, role), colours.color(QPalette::Active, role));
}

void ListViewTest::acceleratorsWinOverTheList()
{
    // A plain-letter accelerator of the window runs while the list has the focus, and the
    // list's type-ahead search does not move to the row starting with that letter.
    SequenceList f;
    f.list->setItemText(0, 0, "Alpha");
    f.list->setItemText(3, 0, "Rose");
    int triggered = 0;
    QAction accelerator(&f.window);
    accelerator.setShortcut(QKeySequence(Qt::Key_R));
    f.window.addAction(&accelerator);
    QObject::connect(&accelerator, &QAction::triggered, [&triggered] { ++triggered; });
    f.window.activateWindow();
    f.list->setFocus();
    f.list->setCurrentItem(f.list->topLevelItem(0));
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QTest::keyClick(f.list, Qt::Key_R);
    QCOMPARE(triggered, 1);
    QCOMPARE(f.list->currentItem(), f.list->topLevelItem(0));
}

TVR_QTEST_MAIN(ListViewTest)
#include "list_view_test.moc"
