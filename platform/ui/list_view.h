// The list view control in report mode: rows of text under column headers.
#pragma once

#include "platform/window/message.h"

#include <QTreeWidget>

#include <functional>

namespace platform {

// A flat list (no tree decoration, no sorting, no in-place editing) with header columns of
// fixed pixel widths, a one-pixel border and extended selection (click, Ctrl+click,
// Shift+click, whole rows). The selection keeps its highlight when the list loses the focus.
// Its control id is set with setControlId; it is a registered window (handle()) so that its
// notifications can name it.
//
// "List coordinates" are this widget's own coordinates, border and header included (what
// mapToGlobal takes), like the client coordinates of the platform's list.
//
// Mouse notifications, on the user-interface thread, through onNotify:
//   NM_CLICK when a left button press on the list is released (on a row or not), after the
//     selection has changed; not for the release that ends a double-click;
//   NM_DBLCLK on a left double-click, after the first click's selection;
//   NM_RCLICK when a right button press on the list is released. The press selects the row
//     under it alone unless that row is already selected; elsewhere it leaves the selection as
//     it is.
class ListView : public QTreeWidget {
    Q_OBJECT

public:
    explicit ListView(QWidget *parent = nullptr);
    ~ListView() override;

    HWND handle() const { return handle_; }

    // Inserts a column before index (index past the end: at the end) with its header text and
    // width; the rows' texts move with their columns.
    void insertColumn(int index, const QString &header, int widthPx);

    int rowCount() const;
    // Inserts a row at position (past the end: at the end) with label as its column-0 text.
    // Returns the row it got.
    int insertRow(int position, const QString &label);
    void deleteRow(int row);                                    // ignores rows that do not exist
    void setItemText(int row, int column, const QString &text); // ignores missing rows/columns
    QString itemText(int row, int column) const;                // "" for missing rows/columns
    // The first maxChars characters of the text, counted as code points: a character outside
    // the Basic Multilingual Plane (an emoji) is one, never half of a surrogate pair.
    QString itemText(int row, int column, int maxChars) const;

    bool isRowSelected(int row) const;
    void setRowSelected(int row, bool selected);
    int selectedCount() const;
    int firstSelectedRow() const; // -1 if none

    // The column-0 text rectangle of the row in list coordinates; empty if there is no such row.
    QRect labelRect(int row) const;
    // The row at a point in list coordinates, or -1.
    int rowAt(QPoint listPoint) const;

    std::function<void(int code)> onNotify;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void notify(int code);
    QPoint viewportOffset() const;

    HWND handle_ = nullptr;
    // The buttons whose press this list saw, so that only its own clicks notify.
    bool leftPressed_ = false;
    bool rightPressed_ = false;
    bool releaseEndsDoubleClick_ = false;
};

} // namespace platform
