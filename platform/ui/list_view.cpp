// Report-mode list: rows, columns, selection and the mouse notifications.
#include "platform/ui/list_view.h"

#include "platform/window/window_registry.h"

#include <QHeaderView>
#include <QMouseEvent>

#include <algorithm>
#include <vector>

namespace platform {

// Builds a flat report list on QTreeWidget in which each top-level item is a row and its index is
// the row number. The mouse handlers settle the selection, then report through notify to onNotify;
// three flags carry a button's state from press to release, so that a click counts only when both
// reached this list. Positions are converted between the viewport, where Qt's item functions work,
// and the whole widget through viewportOffset. The window handle is held from construction to
// destruction.
ListView::ListView(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(0);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    // All right-button presses and releases must reach this list, never a context-menu event.
    setContextMenuPolicy(Qt::PreventContextMenu);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);

    // Qt paints with the Inactive colour group when the window is not the active one. Background
    // and text are copied together, so that selected text stays readable.
    QPalette colours = palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    setPalette(colours);

    // The window procedure answers 0 to every message; the registration is made for the handle it
    // returns.
    handle_ = registerWindow(this, [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
}

ListView::~ListView() { unregisterWindow(handle_); }

void ListView::insertColumn(int index, const QString &headerText, int widthPx)
{
    const int count = columnCount();
    index = std::clamp(index, 0, count);
    // Widths belong to positions, not to texts, so they are read before the column count changes
    // and set again afterwards. Inserting 30 at index 1 into {50, 80} gives {50, 30, 80}.
    std::vector<int> widths;
    for (int column = 0; column < count; ++column)
        widths.push_back(columnWidth(column));
    widths.insert(widths.begin() + index, widthPx);

    setColumnCount(count + 1);
    auto shiftRight = [count, index](QTreeWidgetItem *item, const QString &newText) {
        // Runs from right to left so that each text is copied before it is overwritten. With count
        // 3 and index 1, column 3 takes the text of 2, column 2 that of 1, and column 1 the new
        // text.
        for (int column = count; column > index; --column)
            item->setText(column, item->text(column - 1));
        item->setText(index, newText);
    };
    shiftRight(headerItem(), headerText);
    for (int row = 0; row < topLevelItemCount(); ++row)
        shiftRight(topLevelItem(row), QString());
    for (int column = 0; column <= count; ++column)
        setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
}

int ListView::rowCount() const { return topLevelItemCount(); }

int ListView::insertRow(int position, const QString &label)
{
    position = std::clamp(position, 0, rowCount());
    auto *item = new QTreeWidgetItem;
    // Replaces the item's default flags, which would also allow dragging, dropping and checking.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setText(0, label);
    insertTopLevelItem(position, item);
    return position;
}

void ListView::deleteRow(int row)
{
    // takeTopLevelItem only detaches the item and hands over its ownership, so it is deleted here.
    if (row >= 0 && row < rowCount())
        delete takeTopLevelItem(row);
}

void ListView::setItemText(int row, int column, const QString &text)
{
    // topLevelItem gives null for a row out of range. The column needs its own check, because an
    // item would store text for a column the list does not have.
    if (QTreeWidgetItem *item = topLevelItem(row); item != nullptr && column >= 0 && column < columnCount())
        item->setText(column, text);
}

QString ListView::itemText(int row, int column) const
{
    const QTreeWidgetItem *item = topLevelItem(row);
    return item != nullptr && column >= 0 && column < columnCount() ? item->text(column) : QString();
}

QString ListView::itemText(int row, int column, int maxChars) const
{
    const QString text = itemText(row, column);
    // end counts UTF-16 units while chars counts code points. For an "a", an emoji and a "b" with
    // maxChars 2, end goes 0, 1, 3 and the emoji stays whole. A lone surrogate counts as one
    // character, and a maxChars of 0 or less gives "".
    qsizetype end = 0;
    for (int chars = 0; end < text.size() && chars < maxChars; ++chars)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()
                   ? 2
                   : 1;
    return text.left(end);
}

bool ListView::isRowSelected(int row) const
{
    const QTreeWidgetItem *item = topLevelItem(row);
    return item != nullptr && item->isSelected();
}

void ListView::setRowSelected(int row, bool selected)
{
    if (QTreeWidgetItem *item = topLevelItem(row))
        item->setSelected(selected);
}

int ListView::selectedCount() const
{
    int count = 0;
    for (int row = 0; row < rowCount(); ++row)
        count += isRowSelected(row) ? 1 : 0;
    return count;
}

int ListView::firstSelectedRow() const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (isRowSelected(row))
            return row;
    }
    return -1;
}

// The viewport lies inside the border and below the header. If it starts at (1, 21), viewport
// point (0, 0) is list point (1, 21): labelRect adds this offset and rowAt subtracts it.
QPoint ListView::viewportOffset() const { return viewport()->geometry().topLeft(); }

QRect ListView::labelRect(int row) const
{
    QTreeWidgetItem *item = topLevelItem(row);
    if (item == nullptr)
        return QRect();
    return visualRect(indexFromItem(item, 0)).translated(viewportOffset());
}

int ListView::rowAt(QPoint listPoint) const
{
    const QPoint inViewport = listPoint - viewportOffset();
    // Points on the header, the border or a scroll bar lie outside the viewport and hit no row.
    if (!viewport()->rect().contains(inViewport))
        return -1;
    QTreeWidgetItem *item = itemAt(inViewport);
    return item != nullptr ? indexOfTopLevelItem(item) : -1;
}

void ListView::notify(int code)
{
    // Calling an empty std::function would throw, so a list without a listener stays silent.
    if (onNotify)
        onNotify(code);
}

void ListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        rightPressed_ = true;
        setFocus(Qt::MouseFocusReason);
        // Mouse events arrive in viewport coordinates, so itemAt takes the position without the
        // offset that rowAt needs.
        QTreeWidgetItem *item = itemAt(event->position().toPoint());
        if (item != nullptr && !item->isSelected()) {
            // Moves the current item along with the selection, so that the arrow keys continue
            // from this row.
            selectionModel()->setCurrentIndex(indexFromItem(item, 0), QItemSelectionModel::ClearAndSelect |
                                                                          QItemSelectionModel::Rows);
        }
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        leftPressed_ = true;
        // A new press starts a plain click, even if the release of an earlier double-click never
        // arrived.
        releaseEndsDoubleClick_ = false;
    }
    QTreeWidget::mousePressEvent(event);
}

void ListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        if (rightPressed_) {
            // Cleared before notifying, so that a handler which runs its own event loop finds this
            // click already finished.
            rightPressed_ = false;
            notify(NM_RCLICK);
        }
        return;
    }
    // The base class settles the selection first (a press on a selected row of a multiple
    // selection only reduces it on release), so NM_CLICK sees the final selection.
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && leftPressed_) {
        leftPressed_ = false;
        if (releaseEndsDoubleClick_)
            releaseEndsDoubleClick_ = false;
        else
            notify(NM_CLICK);
    }
}

void ListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        // The second press of a right double-click is not a new right click.
        event->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        // Qt sends this event in place of the second press, so the press is recorded here. A left
        // double-click thus gives NM_CLICK, NM_DBLCLK and then a silent release that clears both
        // flags.
        leftPressed_ = true;
        releaseEndsDoubleClick_ = true;
        notify(NM_DBLCLK);
    }
}

} // namespace platform
