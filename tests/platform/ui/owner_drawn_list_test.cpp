// Owner-drawn drop-down lists: what the owner is asked to paint, where, and how big the items,
// the selection field and the open list are.
#include "platform/ui/owner_drawn_list.h"
#include "tests/support/qtest_main.h"

#include <QAbstractItemView>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <vector>

using platform::OwnerDrawItem;
using platform::OwnerDrawnList;

namespace {

// Paints every item in the colour its data names, far beyond its rectangle, and notes the calls.
struct Recorder {
    // Copies of the items in the order of painting. The tests read index, data, rect and
    // selectionField from them, not the painter pointer.
    std::vector<OwnerDrawItem> calls;

    // The returned function keeps a pointer to this Recorder, which must stay alive and in place
    // while the list can still paint with it.
    OwnerDrawnList::Painter painter()
    {
        return [this](const OwnerDrawItem &item) {
            calls.push_back(item);
            // Six pixels too far on each side on purpose: without clipping by the list, the colour
            // would show in the neighbouring rows or on the frame.
            item.painter->fillRect(item.rect.adjusted(-6, -6, 6, 6),
                                   QColor::fromRgb(static_cast<QRgb>(item.data)));
        };
    }
};

// The alpha bits are zero, so grabbed pixels are masked with 0xFFFFFF before they are compared
// with these.
constexpr QRgb kColours[] = {0xFF0000u, 0x00FF00u, 0x0000FFu};

} // namespace

// Checks an OwnerDrawnList through its item painter and its geometry. The painting tests store a
// colour as each item's data, let a Recorder paint and note the calls, and then compare the pixels
// of a grabbed image with the colours. The last test paints nothing and measures the closed box
// and the open list instead.
class OwnerDrawnListTest : public QObject {
    Q_OBJECT

private slots:
    void listItemsArePaintedByTheOwnerWithinTheirRows();
    void selectionFieldShowsTheCurrentItem();
    void heightsAndDroppedWidthShapeTheBox();
};

void OwnerDrawnListTest::listItemsArePaintedByTheOwnerWithinTheirRows()
{
    QWidget window;
    window.resize(300, 200);
    auto *list = new OwnerDrawnList(&window);
    list->setGeometry(10, 10, 120, list->sizeHint().height());
    Recorder recorder;
    list->setItemPainter(recorder.painter());
    for (QRgb colour : kColours) {
        // addDataItem appends and answers the new item's index.
        const int at = list->addDataItem(static_cast<qintptr>(colour));
        QCOMPARE(at, list->count() - 1);
    }
    // Set after the items were added, so the height must also apply to rows that already exist.
    list->setItemHeight(20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    list->showPopup();
    QAbstractItemView *view = list->view();
    QTRY_VERIFY(view->isVisible());
    // Grabbing renders the viewport, which calls the owner's painter for the rows; the row
    // rectangles below are in the same viewport coordinates.
    const QImage shot = view->viewport()->grab().toImage();
    for (int row = 0; row < list->count(); ++row) {
        const QRect rect = view->visualRect(list->model()->index(row, 0));
        QCOMPARE(rect.height(), 20);
        // Each row is the owner's colour up to its edges, and no further: a later row's
        // painting never spills into an earlier one.
        for (int y : {rect.top(), rect.center().y(), rect.bottom()})
            QCOMPARE(shot.pixel(rect.center().x(), y) & 0xFFFFFFu, kColours[row]);
    }
    bool sawEachRow[3] = {};
    // The closed box asks for its selection field through the same painter, so those calls are
    // skipped here.
    for (const OwnerDrawItem &call : recorder.calls) {
        if (call.selectionField)
            continue;
        QVERIFY(call.index >= 0 && call.index < 3);
        QCOMPARE(call.data, static_cast<qintptr>(kColours[call.index]));
        // Only that a row was painted counts, since repaints may ask for the same row more than
        // once.
        sawEachRow[call.index] = true;
    }
    QVERIFY(sawEachRow[0] && sawEachRow[1] && sawEachRow[2]);
    list->hidePopup();
}

void OwnerDrawnListTest::selectionFieldShowsTheCurrentItem()
{
    QWidget window;
    window.resize(300, 100);
    auto *list = new OwnerDrawnList(&window);
    list->setGeometry(10, 10, 120, list->sizeHint().height());
    Recorder recorder;
    for (QRgb colour : kColours)
        list->addDataItem(static_cast<qintptr>(colour));
    // The last item, so that a field stuck on the first one would show the wrong colour.
    list->setCurrentIndex(2);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    list->setItemPainter(recorder.painter());
    const QImage shot = list->grab().toImage();
    QVERIFY(!recorder.calls.empty());
    // The latest call belongs to the grab just made, whatever was painted before it.
    const OwnerDrawItem &field = recorder.calls.back();
    QVERIFY(field.selectionField);
    QCOMPARE(field.index, 2);
    QCOMPARE(field.data, static_cast<qintptr>(kColours[2]));
    QVERIFY(list->rect().contains(field.rect));
    QCOMPARE(shot.pixel(field.rect.center()) & 0xFFFFFFu, kColours[2]);
    // The field's painting stays in the field: the box's own frame is left to the style.
    QVERIFY((shot.pixel(0, list->height() / 2) & 0xFFFFFFu) != kColours[2]);

    // With no current item the owner is still called, with index -1 and data 0, so a painter must
    // not use the index unchecked.
    recorder.calls.clear();
    list->setCurrentIndex(-1);
    (void)list->grab();
    QVERIFY(!recorder.calls.empty());
    QCOMPARE(recorder.calls.back().index, -1);
    QCOMPARE(recorder.calls.back().data, qintptr{0});
}

void OwnerDrawnListTest::heightsAndDroppedWidthShapeTheBox()
{
    QWidget window;
    window.resize(300, 300);
    auto *list = new OwnerDrawnList(&window);
    list->setItemPainter([](const OwnerDrawItem &) {});
    for (int i = 0; i < 4; ++i)
        list->addDataItem(i);

    // Until heights are set, both the items and the selection field are one font line high.
    const int fontLine = list->fontMetrics().height();
    QCOMPARE(list->itemHeight(), fontLine);
    QCOMPARE(list->selectionFieldHeight(), fontLine);
    const int closedHeight = list->sizeHint().height();
    // The frame around the field keeps its size, so 19 pixels more in the field make the closed
    // box exactly 19 higher.
    list->setSelectionFieldHeight(fontLine + 19);
    QCOMPARE(list->sizeHint().height(), closedHeight + 19);

    // The box is only 40 wide, so an open list of 200 must come from the dropped width.
    list->setGeometry(10, 10, 40, list->sizeHint().height());
    list->setDroppedWidth(200);
    list->setItemHeight(35);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    list->showPopup();
    QTRY_VERIFY(list->view()->isVisible());
    // The popup's window may add a frame around the view, hence at least 200 and not exactly.
    QVERIFY(list->view()->window()->width() >= 200);
    QCOMPARE(list->view()->visualRect(list->model()->index(3, 0)).height(), 35);
    list->hidePopup();
}

TVR_QTEST_MAIN(OwnerDrawnListTest)
#include "owner_drawn_list_test.moc"
