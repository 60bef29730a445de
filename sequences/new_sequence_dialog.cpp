// The "New sequence config" dialog: its template, its owner-drawn colour and pointer lists,
// the font choice, START and Cancel.
#include "sequences/new_sequence_dialog.h"

#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/message_box.h"
#include "platform/ui/owner_drawn_list.h"
#include "sequences/background_colours.h"
#include "sequences/pointer_pictures.h"
#include "sequences/sequence_text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShowEvent>

#include <cstddef>
#include <iterator>
#include <utility>

namespace {

// Runs the modal dialog that collects the title, display seconds, background colour, pointer and
// font of a new sequence. The constructor builds the template's controls, adds two owner-drawn
// lists, and has initialise fill them with items whose data is the colour or bitmap id itself.
// Font changes go into the settings as they happen, while the other values are read from the
// controls in accept, after the title check. Accept then updates the shell, and both ways out set
// the shell's accepted flag before done ends exec with 1 or 0.
constexpr const char *kCaption = "New sequence config";
constexpr int kLongestTitleSeconds = 10;

// Where the dialog goes from the place it was created at.
constexpr QPoint kMoveFromCreated{200, -40};

// Item sizes of the owner-drawn lists, in pixels.
constexpr int kMeasuredItemHeight = 16;
// Holds the 32-pixel picture, which drawPointerItem places 1 pixel below the item's top, and
// leaves 2 pixels under it.
constexpr int kPointerItemHeight = 35;
constexpr int kPointerDroppedWidth = 35;

constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kLightGrey = 0xFFC0C0C0u;

// Template rectangles of the two owner-drawn lists (dialog units), which are not template
// controls: they are made by the dialog itself.
constexpr int kListsTop = 90;
constexpr int kListWidth = 70;
constexpr int kColourListLeft = 95;
constexpr int kPointerListLeft = 173;

// Built on the first call and shared by later dialogs, so it must hold nothing that belongs to one
// dialog.
const platform::DialogTemplate &newSequenceTemplate()
{
    using platform::ControlKind;
    // The title across the top with its font below it; the three choices side by side under
    // their labels; START and Cancel at the bottom right.
    static const platform::DialogTemplate layout = [] {
        platform::DialogTemplate t{IDD_NEW_SEQUENCE, kCaption, 250, 150,
                                   titleAndFontControls(IDC_NEW_TITLE, IDC_NEW_SET_FONT, 236)};
        // Labels carry id 0 because no code looks them up; the controls with an id are found again
        // through findControl.
        const platform::ControlSpec choices[] = {
            {0, ControlKind::StaticText, "Connection Time in sec", 7, 80, 84, 8},
            {IDC_TITLE_SECONDS, ControlKind::ComboBoxDropDownList, "", 7, kListsTop, 80, 100},
            {0, ControlKind::StaticText, "Background Color", kColourListLeft, 80, kListWidth, 8},
            {0, ControlKind::StaticText, "Change cursor", kPointerListLeft, 80, kListWidth, 8},
            {platform::IDOK, ControlKind::DefPushButton, "START", 139, 128, 50, 14},
            {platform::IDCANCEL, ControlKind::PushButton, "Cancel", 193, 128, 50, 14},
        };
        t.controls.insert(t.controls.end(), std::begin(choices), std::end(choices));
        return t;
    }();
    return layout;
}

// A 32 x 32 pointer picture of the engine's pixel buffers, as a top-down Qt image.
QImage topDownImage(const PixelBuffer &pixels)
{
    constexpr auto side = static_cast<std::size_t>(kPointerSide);
    // A buffer of any other size, an empty one included, gives a null image, which drawPointerItem
    // tests for before painting.
    if (pixels.size() != side * side)
        return {};
    QImage image(kPointerSide, kPointerSide, QImage::Format_RGB32);
    for (int row = 0; row < kPointerSide; ++row) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(row));
        // The engine keeps the bottom row first, so image row 0 reads from word 31 * 32 = 992 and
        // row 31 from word 0. The top byte is then set, because Format_RGB32 expects 0xFF there.
        const std::uint32_t *memoryRow = pixels.data() + (kPointerSide - 1 - row) * kPointerSide;
        for (int x = 0; x < kPointerSide; ++x)
            line[x] = 0xFF000000u | memoryRow[x];
    }
    return image;
}

// The focus rectangle: a dotted outline that inverts what it covers.
void drawFocusRect(QPainter &painter, const QRect &rect)
{
    painter.save();
    // XOR with white inverts the colour bits, so the outline shows on dark and light swatches
    // alike. The mode would spoil later drawing, hence the save and restore.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(QColor(kWhite), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel pen makes drawRect cover one pixel more than the rectangle's width and height; the
    // shrink keeps the outline inside the item.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

} // namespace

// The base class is initialised before the members, so shell.mainWindow is read before shell is
// moved from.
NewSequenceDialog::NewSequenceDialog(NewSequenceSettings &settings, NewSequenceShell shell)
    : QDialog(shell.mainWindow), settings_(settings), shell_(std::move(shell))
{
    platform::buildDialogContents(this, newSequenceTemplate());
    setFixedSize(size());
    title_ = qobject_cast<QPlainTextEdit *>(platform::findControl(this, IDC_NEW_TITLE));
    seconds_ = qobject_cast<QComboBox *>(platform::findControl(this, IDC_TITLE_SECONDS));
    colours_ = makeOwnerDrawnList(IDC_BACKGROUND_COLOUR, kColourListLeft, kListsTop, kListWidth);
    pointers_ = makeOwnerDrawnList(IDC_POINTER_CHOICE, kPointerListLeft, kListsTop, kListWidth);
    colours_->setItemPainter([this](const platform::OwnerDrawItem &item) { drawColourItem(item); });
    pointers_->setItemPainter([this](const platform::OwnerDrawItem &item) { drawPointerItem(item); });

    QWidget *start = platform::findControl(this, platform::IDOK);
    QWidget *cancel = platform::findControl(this, platform::IDCANCEL);
    QWidget *setFontButton = platform::findControl(this, IDC_NEW_SET_FONT);
    // Qt's default tab order follows creation order, which would put the two lists, made after the
    // template's controls, behind Cancel.
    QWidget *const tabOrder[] = {title_, setFontButton, seconds_, colours_, pointers_, start, cancel};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(qobject_cast<QAbstractButton *>(setFontButton), &QAbstractButton::clicked, this,
            [this] { setFontClicked(); });
    connect(qobject_cast<QAbstractButton *>(start), &QAbstractButton::clicked, this,
            &NewSequenceDialog::accept);
    connect(qobject_cast<QAbstractButton *>(cancel), &QAbstractButton::clicked, this,
            &NewSequenceDialog::reject);

    // Must stay after the controls are found and the lists are made, since it uses all of them.
    initialise();
}

// The template rectangle gives position and width only. The height is passed as 0 and taken from
// sizeHint, so the item heights have to be set first. The dialog, as parent, deletes the list.
platform::OwnerDrawnList *NewSequenceDialog::makeOwnerDrawnList(int id, int x, int y, int w)
{
    auto *list = new platform::OwnerDrawnList(this);
    list->setItemHeight(kMeasuredItemHeight);
    list->setSelectionFieldHeight(kMeasuredItemHeight);
    platform::setControlId(list, id);
    const QRect rect = platform::duRect(x, y, w, 0);
    list->setGeometry(rect.x(), rect.y(), rect.width(), list->sizeHint().height());
    return list;
}

void NewSequenceDialog::initialise()
{
    for (int seconds = 1; seconds <= kLongestTitleSeconds; ++seconds)
        seconds_->addItem(QString::number(seconds));
    seconds_->setCurrentIndex(0);

    // The item data is the 0x00BBGGRR colour, so accept needs no index table; the first entry,
    // black, starts selected.
    for (const std::uint32_t colour : kBackgroundColours)
        colours_->addDataItem(static_cast<qintptr>(colour));
    colours_->setCurrentIndex(0);

    // Replaces the 16-pixel heights from makeOwnerDrawnList. The list's own height was computed
    // from those, so it is resized afterwards with its width kept.
    pointers_->setItemHeight(kPointerItemHeight);
    pointers_->setSelectionFieldHeight(kPointerItemHeight);
    pointers_->setDroppedWidth(kPointerDroppedWidth);
    pointers_->resize(pointers_->width(), pointers_->sizeHint().height());
    for (const std::int32_t bitmapId : kPointerChoices)
        pointers_->addDataItem(bitmapId);
    pointers_->setCurrentIndex(0);

    // Replaces whatever font the settings held as soon as the dialog is built. Neither this nor a
    // later font change is undone by reject.
    settings_.fontChoice = initialFontChoice();
    platform::setControlText(this, IDC_FONT_NAME, faceNameOf(settings_.fontChoice.titleFont).toStdString());
}

void NewSequenceDialog::showEvent(QShowEvent *event)
{
    // QDialog has placed the window over its owner by now; the move goes from there, once.
    QDialog::showEvent(event);
    // A dialog gets another show event when it is hidden and shown again; without the flag it
    // would shift by (200, -40) each time. Created at (300, 200), it ends at (500, 160).
    if (moved_)
        return;
    moved_ = true;
    move(pos() + kMoveFromCreated);
}

void NewSequenceDialog::setFontClicked()
{
    chooseTitleFont(this, settings_.fontChoice);
    platform::setControlText(this, IDC_FONT_NAME, faceNameOf(settings_.fontChoice.titleFont).toStdString());
}

void NewSequenceDialog::accept()
{
    // A refused title leaves the dialog open, with the other settings and the shell untouched.
    if (!readDialogTitle(this, IDC_NEW_TITLE, kCaption, settings_.title))
        return;
    // Entries start at 1 second, so index 0 gives 1 and index 9 gives 10. A change to the list in
    // initialise must be matched here.
    settings_.titleSeconds = seconds_->currentIndex() + 1;
    settings_.backgroundColour = static_cast<std::uint32_t>(colours_->dataAt(colours_->currentIndex()));
    // The list holds bitmap ids; the cursor id is the same number shifted by a fixed offset, as
    // the mask id is in drawPointerItem.
    settings_.cursorId =
        static_cast<std::int32_t>(pointers_->dataAt(pointers_->currentIndex())) + kCursorIdOffset;
    // Each shell member used from here on is optional and is skipped when unset.
    if (shell_.cursorResourceId != nullptr)
        *shell_.cursorResourceId = settings_.cursorId;
    if (shell_.statePanel != nullptr) {
        platform::setControlText(shell_.statePanel, IDC_STATE_PANEL_MODE, "Mode : Recording");
        platform::setControlText(shell_.statePanel, IDC_STATE_PANEL_STATE, "State         : Run");
    }
    if (shell_.greyOpenAndPlayerButtons)
        shell_.greyOpenAndPlayerButtons();
    if (shell_.dialogAccepted != nullptr)
        *shell_.dialogAccepted = true;
    done(1);
}

// Qt also comes here for Escape and for closing the window, so the flag is cleared on those paths
// too.
void NewSequenceDialog::reject()
{
    if (shell_.dialogAccepted != nullptr)
        *shell_.dialogAccepted = false;
    done(0);
}

void NewSequenceDialog::drawColourItem(const platform::OwnerDrawItem &item)
{
    // Whatever the user does with the lists, typing goes to the title.
    title_->setFocus();
    QPainter &painter = *item.painter;
    const QRect &r = item.rect;
    painter.fillRect(r.adjusted(-2, -2, 2, 2), QColor(kWhite));
    // The swatch runs from (left + 2, top + 2) to (right - 1, bottom - 1), right and bottom
    // counted just outside the item and left out, as the platform's rectangles are: a white
    // outline around the colour.
    const QRect swatch(QPoint(r.left() + 2, r.top() + 2), QPoint(r.right() - 1, r.bottom() - 1));
    painter.fillRect(swatch, QColor(kWhite));
    // The colour sits one pixel inside the swatch. For a 60 x 16 item at (0, 0) the swatch spans x
    // 2 to 58 and y 2 to 14, the colour x 3 to 57 and y 3 to 13. Pure red is stored as 0x000000FF
    // and becomes 0x00FF0000 for Qt.
    painter.fillRect(swatch.adjusted(1, 1, -1, -1),
                     QColor::fromRgb(pixelFromColour(static_cast<std::uint32_t>(item.data))));
    if (item.selected)
        drawFocusRect(painter, r);
}

void NewSequenceDialog::drawPointerItem(const platform::OwnerDrawItem &item)
{
    title_->setFocus();
    QPainter &painter = *item.painter;
    const QRect &r = item.rect;
    painter.fillRect(r.adjusted(-2, -2, 2, 2), QColor(kLightGrey));
    const auto bitmapId = static_cast<std::int32_t>(item.data);
    const QImage mask = topDownImage(loadPointerMask(bitmapId + kMaskIdOffset));
    const QImage picture = topDownImage(loadPointerPicture(bitmapId));
    const QPoint at(r.left() + 1, r.top() + 1);
    painter.save();
    // The mask must go first. Where it is white, AND keeps the grey, and a black picture pixel
    // ORed on top leaves it: C0C0C0 stays C0C0C0. Where it is black, AND clears the pixel to 0,
    // and OR then puts in the picture's own colour. In the other order the mask would erase the
    // picture.
    if (!mask.isNull()) {
        painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        painter.drawImage(at, mask);
    }
    if (!picture.isNull()) {
        painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        painter.drawImage(at, picture);
    }
    painter.restore();
    if (item.selected)
        drawFocusRect(painter, r);
}

int showNewSequenceDialog(NewSequenceSettings &settings, const NewSequenceShell &shell)
{
    // The dialog lives on the stack and exec blocks until done is called, so the settings need to
    // outlive only this call.
    NewSequenceDialog dialog(settings, shell);
    return dialog.exec();
}
