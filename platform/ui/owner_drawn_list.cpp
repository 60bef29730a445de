// Owner-drawn drop-down lists: the delegate that hands list items to the owner and the closed
// box that does the same for its selection field.
#include "platform/ui/owner_drawn_list.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// Lets the owner of a combo box draw its contents through one callback, reached by two paths. Rows
// of the open popup come through this delegate, the closed box through paintEvent; both fill an
// OwnerDrawItem and pass it to paintItem, which calls the owner's painter. Each entry carries no
// text, only a number that is handed back with the item. Row height and field height are kept
// separately.
class OwnerDrawDelegate final : public QAbstractItemDelegate {
public:
    explicit OwnerDrawDelegate(OwnerDrawnList *list) : QAbstractItemDelegate(list), list_(list) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        OwnerDrawItem item;
        item.painter = painter;
        item.index = index.row();
        item.rect = option.rect;
        item.data = list_->dataAt(index.row());
        item.selected = option.state.testFlag(QStyle::State_Selected);
        item.focus = option.state.testFlag(QStyle::State_HasFocus);
        list_->paintItem(item);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The height is read from the list at each call, so a changed item height needs only a new
        // layout of the view.
        return {option.rect.width(), list_->itemHeight()};
    }

private:
    OwnerDrawnList *list_;
};

} // namespace

OwnerDrawnList::OwnerDrawnList(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    // Both heights start at one line of text until the owner sets them.
    itemHeight_ = fontMetrics().height();
    fieldHeight_ = itemHeight_;
    setItemDelegate(new OwnerDrawDelegate(this));
}

void OwnerDrawnList::setItemPainter(Painter painter)
{
    painter_ = std::move(painter);
    update();
}

int OwnerDrawnList::addDataItem(qintptr data)
{
    // Stored as a 64-bit integer, wide enough for a pointer-sized value, and read back the same
    // way in dataAt.
    addItem(QString(), QVariant::fromValue<qlonglong>(data));
    return count() - 1;
}

qintptr OwnerDrawnList::dataAt(int index) const
{
    // An index of -1 is normal: paintEvent passes it when nothing is selected, and the item then
    // carries data 0.
    if (index < 0 || index >= count())
        return 0;
    return static_cast<qintptr>(itemData(index).toLongLong());
}

void OwnerDrawnList::setItemHeight(int pixels)
{
    itemHeight_ = std::max(1, pixels);
    // The view caches row sizes; a new delegate size must reach it before the next popup.
    view()->doItemsLayout();
}

void OwnerDrawnList::setSelectionFieldHeight(int pixels)
{
    fieldHeight_ = std::max(1, pixels);
    updateGeometry();
    update();
}

void OwnerDrawnList::showPopup()
{
    QComboBox::showPopup();
    QWidget *popup = view()->window();
    // The base class sizes the popup while showing it, so widening has to come afterwards. It only
    // ever widens: with droppedWidth_ 200, a popup of 120 becomes 200 and one of 300 stays. The
    // comparison with window() keeps the list's own window from being resized.
    if (popup != nullptr && popup != window() && popup->width() < droppedWidth_)
        popup->resize(droppedWidth_, popup->height());
}

QSize OwnerDrawnList::sizeHint() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Only the field's contents are measured here, four average characters wide; the style adds
    // its frame and arrow.
    const QSize field(fontMetrics().averageCharWidth() * 4, fieldHeight_);
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, field, this);
}

QSize OwnerDrawnList::minimumSizeHint() const { return sizeHint(); }

void OwnerDrawnList::paintItem(const OwnerDrawItem &item) const
{
    if (!painter_ || item.painter == nullptr)
        return;
    // Saving and clipping keep the owner's pen, font and drawing from spilling into the next row
    // or the frame.
    item.painter->save();
    item.painter->setClipRect(item.rect);
    painter_(item);
    item.painter->restore();
}

void OwnerDrawnList::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style draws just the box and its arrow; the contents are left to the owner's painter.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);

    OwnerDrawItem item;
    item.painter = &painter;
    item.index = currentIndex();
    item.rect = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    item.data = dataAt(item.index);
    // The closed field has no row selection of its own, so it is shown as selected while the box
    // has the focus.
    item.selected = hasFocus();
    item.focus = hasFocus();
    item.selectionField = true;
    paintItem(item);
}

} // namespace platform
