// The "New sequence config" dialog driven through its controls: its first state, the pictures
// of its owner-drawn lists, the choices, the real font dialog, START and every way to cancel.
#include "sequences/new_sequence_dialog.h"

#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/font_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/owner_drawn_list.h"
#include "sequences/background_colours.h"
#include "sequences/pointer_pictures.h"
#include "sequences/title_card_font.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <memory>

using platform::OwnerDrawnList;

namespace {

// Gives null when the control is missing or is not an owner-drawn list, so a wrong control kind
// shows up as a null pointer.
OwnerDrawnList *ownerDrawn(QWidget *dialog, int id)
{
    return qobject_cast<OwnerDrawnList *>(platform::findControl(dialog, id));
}

QPlainTextEdit *titleEdit(QWidget *dialog)
{
    return qobject_cast<QPlainTextEdit *>(platform::findControl(dialog, IDC_NEW_TITLE));
}

QComboBox *secondsList(QWidget *dialog)
{
    return qobject_cast<QComboBox *>(platform::findControl(dialog, IDC_TITLE_SECONDS));
}

QString text(QWidget *dialog, int id) { return QString::fromStdString(platform::controlText(dialog, id)); }

// The id must belong to a button. If the click opens another modal dialog, the call returns only
// after that dialog has closed, so whatever answers it has to be registered beforehand.
void click(QWidget *dialog, int id)
{
    qobject_cast<QAbstractButton *>(platform::findControl(dialog, id))->click();
}

// Opens the list, makes the row visible and grabs the open list's picture.
QImage openListPicture(QComboBox *list, int row, QRect *rowRect)
{
    // The list has to be open before its rows are measured, because a combo box lays out its popup
    // when it is shown.
    list->showPopup();
    QAbstractItemView *view = list->view();
    const QModelIndex index = list->model()->index(row, 0);
    // Scrolling comes before the rectangle is read: visualRect() depends on the scroll position
    // and would lie outside the viewport for a row further down.
    view->scrollTo(index);
    *rowRect = view->visualRect(index);
    // The viewport is grabbed, not the whole view, so the picture shares its origin with rowRect
    // and the rectangle can index the pixels directly.
    return view->viewport()->grab().toImage();
}

// Picks a row of the open list with the mouse, as the user does.
void pickWithTheMouse(QComboBox *list, int row)
{
    QRect rect;
    // Only the side effects matter here: the list is open, the row is scrolled into sight and rect
    // holds its place. The picture is dropped.
    openListPicture(list, row, &rect);
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, rect.center());
    // Waits for the click to close the list, so that the next step does not act under an open
    // popup. A failure here leaves only this helper, not the calling test.
    QTRY_VERIFY(!list->view()->isVisible());
}

// Types the text into the edit, each '\n' as the Return key.
void typeInto(QWidget *edit, const QString &text)
{
    // Empty parts are kept, so an empty text gives one empty line and types nothing, while
    // "Alpha\nBeta" gives two lines with a single Return before the second.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, lines[i]);
    }
}

// Drops the alpha byte, since a grabbed opaque pixel reads 0xFFC0C0C0 where the expected constant
// is 0xC0C0C0.
QRgb rgb(QRgb pixel) { return pixel & 0xFFFFFFu; }

// Compares field by field so that a failure names the field. A failing QCOMPARE returns from this
// helper only; the caller runs on, but the test still counts as failed.
void compareFontChoices(const FontChoice &actual, const FontChoice &expected)
{
    QCOMPARE(actual.pointSize, expected.pointSize);
    QCOMPARE(actual.flags, expected.flags);
    QCOMPARE(actual.textColour, expected.textColour);
    QCOMPARE(actual.fontType, expected.fontType);
    QCOMPARE(actual.sizeMin, expected.sizeMin);
    QCOMPARE(actual.sizeMax, expected.sizeMax);
    QCOMPARE(actual.titleFont.height, expected.titleFont.height);
    QCOMPARE(actual.titleFont.width, expected.titleFont.width);
    QCOMPARE(actual.titleFont.weight, expected.titleFont.weight);
    QCOMPARE(actual.titleFont.underline, expected.titleFont.underline);
    // Both names are read up to their terminating zero, so leftover bytes behind it do not affect
    // the result.
    QCOMPARE(QByteArray(actual.titleFont.faceName.data()), QByteArray(expected.titleFont.faceName.data()));
}

} // namespace

// Fixture that plays the part of the main window. The dialog gets pointers to the members below
// through shell(), and the tests read the members afterwards to see what it changed. Tests that
// loop over cases call init() and cleanup() themselves, so that each case starts from the same
// state.
class NewSequenceDialogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> mainWindow;
    // Owned by mainWindow as its child, so it goes away with it and is created anew in init().
    QWidget *statePanel = nullptr;
    std::int32_t cursorResourceId = 167;
    bool dialogAccepted = false;
    // Counts the calls of the greyOpenAndPlayerButtons callback, so a test can tell one call from
    // none or two.
    int greyed = 0;

    // Call it after init(): it copies the current window pointers, which the next init() replaces.
    // The other entries point into the fixture, so writes by the dialog are visible to the test at
    // once.
    NewSequenceShell shell()
    {
        NewSequenceShell s;
        s.mainWindow = mainWindow.get();
        s.statePanel = statePanel;
        s.cursorResourceId = &cursorResourceId;
        s.dialogAccepted = &dialogAccepted;
        s.greyOpenAndPlayerButtons = [this] { ++greyed; };
        return s;
    }

    // Settings with a value in every field that the dialog must either fill or leave alone.
    static NewSequenceSettings presetSettings()
    {
        // The values differ from what an untouched dialog would store, for example 7 seconds
        // against the 1 of the first entry, so a field that was wrongly written or wrongly kept is
        // noticed.
        NewSequenceSettings settings;
        settings.title = "kept";
        settings.titleSeconds = 7;
        settings.backgroundColour = 0x00123456;
        settings.cursorId = 20141;
        settings.fontChoice.titleFont.height = -30;
        settings.fontChoice.textColour = 0x00FF0000;
        return settings;
    }

private slots:
    // Qt Test runs this before each test function, and the case loops run it again. Assigning a
    // new main window deletes the previous one together with its state panel.
    void init()
    {
        mainWindow = std::make_unique<QWidget>();
        mainWindow->setGeometry(100, 300, 535, 500);
        statePanel = new QWidget(mainWindow.get());
        // The two labels start with the texts of the idle state. START has to replace both, and
        // Cancel has to leave them exactly so, spaces included.
        platform::buildDialogContents(
            statePanel, platform::DialogTemplate{0,
                                                 "",
                                                 120,
                                                 40,
                                                 {{IDC_STATE_PANEL_MODE, platform::ControlKind::StaticText,
                                                   "Mode : Preview ", 4, 4, 100, 8},
                                                  {IDC_STATE_PANEL_STATE, platform::ControlKind::StaticText,
                                                   "State         : Stop", 4, 16, 100, 8}}});
        mainWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow.get()));
        cursorResourceId = 167;
        dialogAccepted = false;
        greyed = 0;
    }

    // Runs after the test function has returned, when dialogs on its stack are already destroyed.
    // That order matters for a dialog parented to mainWindow: deleting the parent first would
    // delete a child that lives on the stack.
    void cleanup()
    {
        QVERIFY(tvr_test::allModalsAnswered());
        mainWindow.reset();
    }

    void opensWithTheListsFilledAndTheFirstEntriesChosen();
    void opensMovedFromWhereItWasPlaced();
    void colourItemsAreSwatchesOutlinedInWhite();
    void pointerItemsAreMaskedPicturesOnLightGrey();
    void drawingAnItemGivesTheTitleTheFocus();
    void startFillsTheSettingsFromTheChoices();
    void chosenFontAndColourReachTheSettings();
    void overlongTitleIsRefused();
    void cancelChangesNothing();
};

// Examines the dialog without showing it, so everything checked here has to be done by its
// constructor.
void NewSequenceDialogTest::opensWithTheListsFilledAndTheFirstEntriesChosen()
{
    NewSequenceSettings settings = presetSettings();
    NewSequenceDialog dialog(settings, shell());

    QCOMPARE(dialog.windowTitle(), QStringLiteral("New sequence config"));
    QCOMPARE(text(&dialog, platform::IDOK), QStringLiteral("START"));
    QCOMPARE(text(&dialog, platform::IDCANCEL), QStringLiteral("Cancel"));
    QVERIFY(qobject_cast<QPushButton *>(platform::findControl(&dialog, platform::IDOK))->isDefault());
    QCOMPARE(text(&dialog, IDC_NEW_SET_FONT), QStringLiteral("Set Font..."));
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text();
    for (const char *expected : {"Connection Time in sec", "Background Color", "Change cursor"})
        QVERIFY2(labels.contains(QString::fromLatin1(expected)), expected);
    QVERIFY(titleEdit(&dialog) != nullptr);
    // The edit is empty although the record holds the title "kept": old settings are not loaded
    // into the controls.
    QCOMPARE(titleEdit(&dialog)->toPlainText(), QString());

    QComboBox *seconds = secondsList(&dialog);
    QStringList entries;
    for (int i = 0; i < seconds->count(); ++i)
        entries << seconds->itemText(i);
    QCOMPARE(entries, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    // Index 0 stands for 1 second, even though the record asked for 7.
    QCOMPARE(seconds->currentIndex(), 0);

    OwnerDrawnList *colours = ownerDrawn(&dialog, IDC_BACKGROUND_COLOUR);
    QVERIFY(colours != nullptr);
    QCOMPARE(colours->count(), kBackgroundColourCount);
    // Each item carries its table value as data, in table order, so a row number can be used as an
    // index into the table. The later tests rely on that.
    for (int j = 0; j < colours->count(); ++j)
        QCOMPARE(colours->dataAt(j), static_cast<qintptr>(kBackgroundColours[static_cast<std::size_t>(j)]));
    QCOMPARE(colours->currentIndex(), 0);
    QCOMPARE(colours->itemHeight(), 16);

    OwnerDrawnList *pointers = ownerDrawn(&dialog, IDC_POINTER_CHOICE);
    QVERIFY(pointers != nullptr);
    QCOMPARE(pointers->count(), static_cast<int>(kPointerChoices.size()));
    // The same holds for the pointers: row i carries kPointerChoices[i].
    for (int i = 0; i < pointers->count(); ++i)
        QCOMPARE(pointers->dataAt(i), static_cast<qintptr>(kPointerChoices[static_cast<std::size_t>(i)]));
    QCOMPARE(pointers->currentIndex(), 0);
    QCOMPARE(pointers->itemHeight(), 35);
    QCOMPARE(pointers->selectionFieldHeight(), 35);
    QCOMPARE(pointers->droppedWidth(), 35);
    // The closed box has room for a whole pointer picture, and the lists do not overlap START.
    QVERIFY(pointers->height() >= 35);
    QVERIFY(pointers->geometry().bottom() < platform::findControl(&dialog, platform::IDOK)->geometry().top());

    // Whatever the record held, a new sequence starts from the initial font and colour, and the
    // label names its face although no font is chosen yet (height 0).
    compareFontChoices(settings.fontChoice, initialFontChoice());
    QCOMPARE(text(&dialog, IDC_FONT_NAME), QStringLiteral("Arial"));
    // Nothing else is filled before START.
    QCOMPARE(settings.title, std::string("kept"));
    QCOMPARE(settings.titleSeconds, 7);
}

void NewSequenceDialogTest::opensMovedFromWhereItWasPlaced()
{
    NewSequenceSettings settings;
    NewSequenceDialog dialog(settings, shell());
    // A plain dialog of the same size over the same owner is placed where this one was created.
    QDialog reference(mainWindow.get());
    // The size is fixed before showing because the default placement over the owner depends on it.
    // A different size would give another starting point.
    reference.setFixedSize(dialog.size());
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    const QPoint created = reference.pos();
    reference.hide();

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Were the reference placed at (260, 390), the dialog would have to appear at (460, 350): 200
    // to the right and 40 up.
    QCOMPARE(dialog.pos(), created + QPoint(200, -40));
    QCOMPARE(dialog.size(), reference.size());
    dialog.reject();
}

void NewSequenceDialogTest::colourItemsAreSwatchesOutlinedInWhite()
{
    NewSequenceSettings settings;
    NewSequenceDialog dialog(settings, shell());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    OwnerDrawnList *colours = ownerDrawn(&dialog, IDC_BACKGROUND_COLOUR);

    constexpr QRgb white = 0xFFFFFF;
    // Rows that are not selected: the selected one carries the focus rectangle on its edge.
    for (int row : {2, 13, 25}) {
        QRect r;
        const QImage shot = openListPicture(colours, row, &r);
        // The table's colour form is not the QRgb form, so it is converted before being compared
        // with a pixel.
        const QRgb colour = pixelFromColour(kBackgroundColours[static_cast<std::size_t>(row)]);
        const int cx = r.center().x();
        const int cy = r.center().y();
        struct Probe {
            int x, y;
            QRgb expected;
        };
        const Probe probes[] = {
            {cx, cy, colour},           {r.left(), cy, white},        {r.left() + 1, cy, white},
            {r.left() + 2, cy, white},  {r.left() + 3, cy, colour},   {r.right() - 2, cy, colour},
            {r.right() - 1, cy, white}, {r.right(), cy, white},       {cx, r.top() + 2, white},
            {cx, r.top() + 3, colour},  {cx, r.bottom() - 2, colour}, {cx, r.bottom() - 1, white},
            {cx, r.bottom(), white},
        };
        for (const Probe &p : probes) {
            QVERIFY2(rgb(shot.pixel(p.x, p.y)) == p.expected,
                     qPrintable(QStringLiteral("row %1 at (%2, %3) of item (%4, %5)-(%6, %7): %8")
                                    .arg(row)
                                    .arg(p.x)
                                    .arg(p.y)
                                    .arg(r.left())
                                    .arg(r.top())
                                    .arg(r.right())
                                    .arg(r.bottom())
                                    .arg(rgb(shot.pixel(p.x, p.y)), 6, 16)));
        }
        colours->hidePopup();
    }
    // The closed box shows the chosen entry: black.
    const QImage field = colours->grab().toImage();
    // The point lies a quarter of the width left of the middle, away from the end where a combo
    // box draws its arrow. In a box 80 wide that is x = 39 - 20 = 19.
    QCOMPARE(rgb(field.pixel(colours->rect().center() - QPoint(colours->width() / 4, 0))), 0u);
    dialog.reject();
}

void NewSequenceDialogTest::pointerItemsAreMaskedPicturesOnLightGrey()
{
    NewSequenceSettings settings;
    NewSequenceDialog dialog(settings, shell());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    OwnerDrawnList *pointers = ownerDrawn(&dialog, IDC_POINTER_CHOICE);

    constexpr QRgb lightGrey = 0xC0C0C0;
    // Row 0 is left out because it is the selected one when the dialog opens, and a selected row
    // carries the focus rectangle.
    for (int row = 1; row < pointers->count(); ++row) {
        const std::int32_t bitmapId = kPointerChoices[static_cast<std::size_t>(row)];
        const PixelBuffer picture = loadPointerPicture(bitmapId);
        const PixelBuffer mask = loadPointerMask(bitmapId + kMaskIdOffset);
        // The sizes are checked first, since the loops below index both buffers up to 32 * 32 - 1.
        QCOMPARE(picture.size(), std::size_t{32 * 32});
        QCOMPARE(mask.size(), std::size_t{32 * 32});
        QRect r;
        const QImage shot = openListPicture(pointers, row, &r);
        QCOMPARE(r.height(), 35);
        // The 32 by 32 picture starts one pixel in from the top left of the 35 high item, so the
        // corners probed here and below must show plain background.
        QCOMPARE(rgb(shot.pixel(r.topLeft())), lightGrey);
        QCOMPARE(rgb(shot.pixel(r.left() + 34, r.bottom())), lightGrey);
        int differing = 0;
        bool anyPointer = false;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                // The buffers hold the bottom row first: screen row 0 is read from index 31 * 32 =
                // 992 on, and screen row 31 from index 0.
                const std::size_t memory =
                    static_cast<std::size_t>(31 - y) * 32 + static_cast<std::size_t>(x);
                // The mask is ANDed with the background and the picture ORed on top. Mask 0xFFFFFF
                // with picture 0 leaves 0xC0C0C0, mask 0 with picture 0 gives black, and mask 0
                // with picture 0xFFFFFF gives white.
                const QRgb expected = (lightGrey & mask[memory]) | picture[memory];
                anyPointer = anyPointer || expected != lightGrey;
                // Differences are counted, not asserted one by one, so a misplaced picture gives a
                // single message with its extent.
                if (rgb(shot.pixel(r.left() + 1 + x, r.top() + 1 + y)) != expected)
                    ++differing;
            }
        }
        QVERIFY2(differing == 0,
                 qPrintable(QStringLiteral("pointer %1: %2 pixels differ").arg(bitmapId).arg(differing)));
        // Guards against an empty comparison: if picture and mask left the background unchanged
        // everywhere, an item with nothing drawn would match too.
        QVERIFY(anyPointer);
        pointers->hidePopup();
    }
    dialog.reject();
}

void NewSequenceDialogTest::drawingAnItemGivesTheTitleTheFocus()
{
    NewSequenceSettings settings;
    NewSequenceDialog dialog(settings, shell());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Retries because the window system activates the dialog some time after it is shown, and
    // there is no focus widget until then.
    QTRY_COMPARE(QApplication::focusWidget(), titleEdit(&dialog));
    for (int id : {IDC_BACKGROUND_COLOUR, IDC_POINTER_CHOICE}) {
        QWidget *start = platform::findControl(&dialog, platform::IDOK);
        // The focus is moved away from the title first; otherwise the check after the drawing
        // would pass without any change of focus.
        start->setFocus();
        QCOMPARE(QApplication::focusWidget(), start);
        // repaint() draws before it returns, unlike update(), so the focus can be checked straight
        // away without running the event loop.
        ownerDrawn(&dialog, id)->repaint();
        QCOMPARE(QApplication::focusWidget(), titleEdit(&dialog));
    }
    dialog.reject();
}

void NewSequenceDialogTest::startFillsTheSettingsFromTheChoices()
{
    // A row of -1 means that the list is not touched, which tests the entry chosen on opening. The
    // title is the expected result, with each typed Return stored as CR LF.
    struct StartCase {
        const char *name;
        QString typed; // '\n' is typed as Return
        int secondsRow, colourRow, pointerRow;
        std::string title;
    };
    const StartCase cases[] = {
        {"first entries", QString(), -1, -1, -1, ""},
        {"chosen entries", QStringLiteral("Alpha\nBeta"), 2, 5, 3, "Alpha\r\nBeta"},
        {"last entries", QStringLiteral("Gamma"), 9, 26, 7, "Gamma"},
    };
    for (const StartCase &c : cases) {
        init();
        NewSequenceSettings settings = presetSettings();
        // Registered before the dialog is opened because showNewSequenceDialog() returns only once
        // the dialog is closed. The handler runs inside that call, so its references to local
        // variables are still valid.
        tvr_test::onNextModal([&](QWidget *modal) {
            typeInto(titleEdit(modal), c.typed);
            if (c.secondsRow >= 0)
                pickWithTheMouse(secondsList(modal), c.secondsRow);
            if (c.colourRow >= 0)
                pickWithTheMouse(ownerDrawn(modal, IDC_BACKGROUND_COLOUR), c.colourRow);
            if (c.pointerRow >= 0)
                pickWithTheMouse(ownerDrawn(modal, IDC_POINTER_CHOICE), c.pointerRow);
            click(modal, platform::IDOK);
        });
        QCOMPARE(showNewSequenceDialog(settings, shell()), 1);

        // An untouched list counts as row 0, the entry chosen on opening.
        const auto pick = [](int row) { return static_cast<std::size_t>(row < 0 ? 0 : row); };
        QCOMPARE(settings.title, c.title);
        // The rows start at 0 and the seconds at 1: row 2 gives 3, row 9 gives 10, and an
        // untouched list gives 1.
        QCOMPARE(settings.titleSeconds, c.secondsRow < 0 ? 1 : c.secondsRow + 1);
        QCOMPARE(settings.backgroundColour, kBackgroundColours[pick(c.colourRow)]);
        QCOMPARE(settings.cursorId, 20000 + kPointerChoices[pick(c.pointerRow)]);
        // The chosen pointer reaches both the settings and the shell's own variable, and the two
        // must agree.
        QCOMPARE(cursorResourceId, settings.cursorId);
        QCOMPARE(text(statePanel, IDC_STATE_PANEL_MODE), QStringLiteral("Mode : Recording"));
        QCOMPARE(text(statePanel, IDC_STATE_PANEL_STATE), QStringLiteral("State         : Run"));
        QCOMPARE(greyed, 1);
        QVERIFY2(dialogAccepted, c.name);
        cleanup();
    }
}

void NewSequenceDialogTest::chosenFontAndColourReachTheSettings()
{
    NewSequenceSettings settings;
    // The label texts are copied while the dialog is open, because its controls can no longer be
    // read after START.
    QString labelAfterCancelledFont;
    QString labelAfterChosenFont;
    tvr_test::onNextModal([&](QWidget *modal) {
        // A cancelled font dialog leaves the record and the label as they were.
        tvr_test::onNextModal([](QWidget *font) {
            auto *dialog = qobject_cast<platform::FontDialog *>(font);
            // A different font is picked before cancelling, so that a choice which got through in
            // spite of Cancel would change the label from "Arial".
            dialog->chooser()->setCurrentFont(QFont(QStringLiteral("DejaVu Sans Mono"), 40));
            tvr_test::clickButton(font, QStringLiteral("Cancel"));
        });
        // Returns when the font dialog has closed, so the label read next already shows the
        // outcome.
        click(modal, IDC_NEW_SET_FONT);
        labelAfterCancelledFont = text(modal, IDC_FONT_NAME);

        tvr_test::onNextModal([](QWidget *font) {
            auto *dialog = qobject_cast<platform::FontDialog *>(font);
            QFont serif(QStringLiteral("DejaVu Serif"), 20);
            serif.setUnderline(true);
            dialog->chooser()->setCurrentFont(serif);
            dialog->colourList()->setCurrentIndex(dialog->colourList()->findText(QStringLiteral("Red")));
            tvr_test::clickButton(font, QStringLiteral("OK"));
        });
        click(modal, IDC_NEW_SET_FONT);
        labelAfterChosenFont = text(modal, IDC_FONT_NAME);
        click(modal, platform::IDOK);
    });
    QCOMPARE(showNewSequenceDialog(settings, shell()), 1);

    QCOMPARE(labelAfterCancelledFont, QStringLiteral("Arial"));
    QCOMPARE(labelAfterChosenFont, QStringLiteral("DejaVu Serif"));
    const FontChoice &choice = settings.fontChoice;
    QCOMPARE(QByteArray(choice.titleFont.faceName.data()), QByteArray("DejaVu Serif"));
    // The height is stored as a negative number whose amount is the pixel size, as the comparison
    // with the title card's font below relies on.
    QVERIFY(choice.titleFont.height < 0);
    QCOMPARE(choice.titleFont.width, 0);
    QCOMPARE(choice.titleFont.underline, std::uint8_t{1});
    // Red sits in the lowest byte here, the reverse of QRgb, where it would be 0x00FF0000.
    QCOMPARE(choice.textColour, 0x000000FFu);
    // The size is in tenths of a point: the 20 point font gives 200.
    QCOMPARE(choice.pointSize, 200);
    // The options and limits the record started with stay.
    QCOMPARE(choice.flags, initialFontChoice().flags);
    QCOMPARE(choice.sizeMin, 6);
    QCOMPARE(choice.sizeMax, 50);
    // The title card reads the description back into the font that was chosen.
    const QFont card = titleCardFont(choice.titleFont);
    QCOMPARE(card.family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(card.pixelSize(), -choice.titleFont.height);
    QVERIFY(card.underline());
}

void NewSequenceDialogTest::overlongTitleIsRefused()
{
    struct LengthCase {
        QString title;
        bool accepted;
    };
    // The limit is 259 characters after line breaks have become CR LF. 257 letters, a break and
    // one letter make 257 + 2 + 1 = 260 and are refused; with 256 letters the sum is 259 and the
    // title fits.
    const LengthCase cases[] = {
        {QString(259, QLatin1Char('a')), true},
        {QString(260, QLatin1Char('a')), false},
        // A line break is CR LF in the title: two characters.
        {QString(257, QLatin1Char('a')) + QLatin1Char('\n') + QLatin1Char('b'), false},
        {QString(256, QLatin1Char('a')) + QLatin1Char('\n') + QLatin1Char('b'), true},
        // Characters, not bytes: 259 two-byte letters fit.
        {QString(259, QChar(0x00E9)), true},
    };
    for (const LengthCase &c : cases) {
        init();
        NewSequenceSettings settings = presetSettings();
        // The record is shared, so its title and text can still be read after the message box has
        // closed.
        std::shared_ptr<tvr_test::ModalRecord> refusal;
        bool stillOpen = false;
        tvr_test::onNextModal([&](QWidget *modal) {
            titleEdit(modal)->setPlainText(c.title);
            if (!c.accepted) {
                // Both answers are registered before START is clicked, in the order the modals
                // appear: first the message box, then the dialog that is still open behind it. The
                // second answer has to cancel, or showNewSequenceDialog() would not return.
                refusal = tvr_test::answerNextModal(QStringLiteral("OK"));
                // The modal pointer is captured by value because it is a parameter of the outer
                // handler, which may have finished by the time this one runs. The other captures
                // belong to the test function and outlive both.
                tvr_test::onNextModal([&, modal](QWidget *again) {
                    stillOpen = again == modal;
                    click(again, platform::IDCANCEL);
                });
            }
            click(modal, platform::IDOK);
        });
        QCOMPARE(showNewSequenceDialog(settings, shell()), c.accepted ? 1 : 0);
        if (c.accepted) {
            QString expected = c.title;
            // The stored title is decoded from UTF-8 before comparing. The 259 accented letters
            // take 518 bytes there but still count as 259 characters.
            QCOMPARE(QString::fromStdString(settings.title),
                     expected.replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
        } else {
            // The pointer is tested first, since it stays null if the handler that assigns it
            // never ran.
            QVERIFY(refusal && refusal->seen);
            QCOMPARE(refusal->title, QStringLiteral("New sequence config"));
            QVERIFY(refusal->text.contains(QStringLiteral("259")));
            QVERIFY(stillOpen);
            QCOMPARE(settings.title, std::string("kept"));
            QVERIFY(!dialogAccepted);
        }
        cleanup();
    }
}

void NewSequenceDialogTest::cancelChangesNothing()
{
    struct CancelCase {
        const char *name;
        std::function<void(QWidget *)> answer;
    };
    const CancelCase cases[] = {
        {"Cancel", [](QWidget *modal) { click(modal, platform::IDCANCEL); }},
        {"Escape", [](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); }},
        {"close box", [](QWidget *modal) { modal->close(); }},
    };
    for (const CancelCase &c : cases) {
        init();
        NewSequenceSettings settings = presetSettings();
        dialogAccepted = true; // left over from an earlier START: Cancel clears it
        // The title and all three lists are changed before the dialog is left, so there is
        // something to discard. Row 4 of the seconds, for instance, would have stored 5 in place
        // of 7.
        tvr_test::onNextModal([&](QWidget *modal) {
            typeInto(titleEdit(modal), QStringLiteral("typed"));
            secondsList(modal)->setCurrentIndex(4);
            ownerDrawn(modal, IDC_BACKGROUND_COLOUR)->setCurrentIndex(9);
            ownerDrawn(modal, IDC_POINTER_CHOICE)->setCurrentIndex(2);
            c.answer(modal);
        });
        QCOMPARE(showNewSequenceDialog(settings, shell()), 0);
        QVERIFY2(!dialogAccepted, c.name);
        // The font is not compared here, because opening the dialog already resets it to the
        // initial choice, whichever way the dialog is then closed.
        QCOMPARE(settings.title, std::string("kept"));
        QCOMPARE(settings.titleSeconds, 7);
        QCOMPARE(settings.backgroundColour, 0x00123456u);
        QCOMPARE(settings.cursorId, 20141);
        QCOMPARE(cursorResourceId, 167);
        QCOMPARE(text(statePanel, IDC_STATE_PANEL_MODE), QStringLiteral("Mode : Preview "));
        QCOMPARE(text(statePanel, IDC_STATE_PANEL_STATE), QStringLiteral("State         : Stop"));
        QCOMPARE(greyed, 0);
        cleanup();
    }
}

// The test class is declared in this source file and uses Q_OBJECT, so the moc file has to be
// included here as well; without it the class's meta-object code would be undefined.
TVR_QTEST_MAIN(NewSequenceDialogTest)
#include "new_sequence_dialog_test.moc"
