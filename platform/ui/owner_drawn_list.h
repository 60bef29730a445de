// Owner-drawn drop-down lists: combo boxes whose items carry only a number and are painted by
// their owner, in the open list and in the selection field alike.
#pragma once

#include <QComboBox>

#include <functional>

class QPainter;

namespace platform {

// One item to paint. The painter is clipped to rect; what the owner paints stays there.
struct OwnerDrawItem {
    QPainter *painter = nullptr;
    int index = -1;              // the item's position; -1 for an empty selection field
    QRect rect;                  // in the painter's coordinates
    qintptr data = 0;            // the number the item was added with
    bool selected = false;       // highlighted in the open list, or the field of a focused box
    bool focus = false;          // the item has the keyboard focus
    bool selectionField = false; // painted into the closed box rather than into the list
};

// A drop-down list without an edit field whose items the owner paints. Items are added as
// numbers (kept as the item data, Qt::UserRole) and have no text. The list's items are
// itemHeight() pixels high, the closed box's selection field selectionFieldHeight() pixels,
// and the open list is at least droppedWidth() pixels wide. Until a painter is set nothing is
// drawn but the box itself. User-interface thread only.
class OwnerDrawnList : public QComboBox {
    Q_OBJECT

public:
    using Painter = std::function<void(const OwnerDrawItem &item)>;

    explicit OwnerDrawnList(QWidget *parent = nullptr);

    void setItemPainter(Painter painter);

    // Adds an item at the end and returns its position.
    int addDataItem(qintptr data);
    qintptr dataAt(int index) const;

    // Both heights start as the height of a line of the box's font.
    void setItemHeight(int pixels);
    int itemHeight() const { return itemHeight_; }
    void setSelectionFieldHeight(int pixels);
    int selectionFieldHeight() const { return fieldHeight_; }

    // 0 (the start value): as wide as the box.
    void setDroppedWidth(int pixels) { droppedWidth_ = pixels; }
    int droppedWidth() const { return droppedWidth_; }

    void showPopup() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Calls the painter for one item; the list's delegate and paintEvent come through here.
    void paintItem(const OwnerDrawItem &item) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Painter painter_;
    int itemHeight_ = 0;
    int fieldHeight_ = 0;
    int droppedWidth_ = 0;
};

} // namespace platform
