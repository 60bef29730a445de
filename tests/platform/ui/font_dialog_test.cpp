// The font dialog: what OK hands back, what Cancel keeps, the size limits, the colour list and
// the keys that belong to the dialog rather than to the chooser inside it.
#include "platform/ui/font_dialog.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include <QComboBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using platform::FontDialog;
using platform::FontRequest;

namespace {

// Gives null for any other modal window, for example a message box, so callers test the result
// before using it.
FontDialog *fontDialogOf(QWidget *modal) { return qobject_cast<FontDialog *>(modal); }

// Selects the colour entry with the name; false when there is none.
bool pickColour(FontDialog *dialog, const QString &name)
{
    // findText() gives -1 for an unknown name, and setting that index leaves the list without a
    // current entry.
    const int index = dialog->colourList()->findText(name);
    dialog->colourList()->setCurrentIndex(index);
    return index >= 0;
}

// The starting point of the tests: 12 points, yellow, sizes from 6 to 50. The values differ from
// what the tests pick later, so a result that was or was not taken over can be told apart.
FontRequest limitedRequest()
{
    FontRequest request;
    request.font = QFont(QStringLiteral("DejaVu Sans"), 12);
    // Red is in the lowest byte, then green, then blue: yellow is red FF plus green FF.
    request.colour = 0x0000FFFF; // yellow
    request.minPointSize = 6;
    request.maxPointSize = 50;
    return request;
}

} // namespace

// chooseFont() returns only when the dialog has ended, so the tests that call it register their
// answer with onNextModal() beforehand. The last test builds a FontDialog directly instead.
class FontDialogTest : public QObject {
    Q_OBJECT

private slots:
    void okHandsBackTheChosenFontColourAndSize();
    void okWithoutChangesKeepsTheStartingFont();
    void cancelAndEscapeKeepTheRequest();
    void sizesOutsideTheLimitsAreRefused();
    void colourListStartsAtTheRequestedColour();
};

void FontDialogTest::okHandsBackTheChosenFontColourAndSize()
{
    FontRequest request = limitedRequest();
    bool sawChooser = false;
    // Capturing locals by reference works because the handler runs inside the chooseFont() call
    // below, while this function is still active.
    tvr_test::onNextModal([&](QWidget *modal) {
        FontDialog *dialog = fontDialogOf(modal);
        if (dialog == nullptr)
            return;
        sawChooser = dialog->chooser()->isVisible() && dialog->colourList()->isVisible();
        QFont serif(QStringLiteral("DejaVu Serif"), 24);
        serif.setUnderline(true);
        serif.setStrikeOut(true);
        dialog->chooser()->setCurrentFont(serif);
        pickColour(dialog, QStringLiteral("Navy"));
        tvr_test::clickButton(modal, QStringLiteral("OK"));
    });
    QVERIFY(platform::chooseFont(nullptr, request));
    QVERIFY(sawChooser);
    QCOMPARE(request.font.family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(request.font.pointSize(), 24);
    QVERIFY(request.font.underline());
    QVERIFY(request.font.strikeOut());
    // Blue is the third byte, so navy, a half-bright blue, is 0x00800000.
    QCOMPARE(request.colour, 0x00800000u);
    // The size is also returned in tenths of a point: 24 points give 240.
    QCOMPARE(request.pointSizeTenths, 240);
}

void FontDialogTest::okWithoutChangesKeepsTheStartingFont()
{
    struct StartCase {
        QString family;
        int weight;
        bool italic;
        QString chosenFamily;
    };
    // The families have an oblique or italic style listed before the upright ones.
    const StartCase cases[] = {
        {QStringLiteral("DejaVu Sans"), QFont::Normal, false, QStringLiteral("DejaVu Sans")},
        {QStringLiteral("DejaVu Serif"), QFont::Bold, false, QStringLiteral("DejaVu Serif")},
        {QStringLiteral("DejaVu Serif"), QFont::Normal, true, QStringLiteral("DejaVu Serif")},
        // A family that is not installed starts on the face it resolves to.
        {QStringLiteral("Arial"), QFont::Normal, false, QFontInfo(QFont(QStringLiteral("Arial"))).family()},
    };
    for (const StartCase &c : cases) {
        FontRequest request = limitedRequest();
        // 14 points lie within the limits of 6 to 50, so OK is accepted without a message.
        request.font = QFont(c.family, 14, c.weight, c.italic);
        tvr_test::onNextModal([](QWidget *modal) { tvr_test::clickButton(modal, QStringLiteral("OK")); });
        QVERIFY(platform::chooseFont(nullptr, request));
        QCOMPARE(request.font.family(), c.chosenFamily);
        QCOMPARE(request.font.weight(), c.weight);
        // Asks for the face actually resolved, and counts both italic and oblique as slanted,
        // since a family may offer only one of them.
        QCOMPARE(QFontInfo(request.font).style() != QFont::StyleNormal, c.italic);
        QCOMPARE(request.pointSizeTenths, 140);
    }
}

void FontDialogTest::cancelAndEscapeKeepTheRequest()
{
    // Escape while the chooser's own list has the focus must end the whole dialog, not just
    // hide the chooser inside it.
    const std::function<void(FontDialog *)> answers[] = {
        [](FontDialog *dialog) { tvr_test::clickButton(dialog, QStringLiteral("Cancel")); },
        [](FontDialog *dialog) {
            // focusWidget() is null when nothing inside the chooser has had the focus; the key
            // then goes to the chooser itself.
            QWidget *inner = dialog->chooser()->focusWidget();
            QTest::keyClick(inner != nullptr ? inner : dialog->chooser(), Qt::Key_Escape);
        },
        [](FontDialog *dialog) { dialog->close(); },
    };
    for (const auto &answer : answers) {
        FontRequest request = limitedRequest();
        bool endedByTheAnswer = false;
        tvr_test::onNextModal([&](QWidget *modal) {
            FontDialog *dialog = fontDialogOf(modal);
            if (dialog == nullptr)
                return;
            // Font and colour are changed before the dialog is ended. Without that, a request
            // overwritten by mistake would still hold its old values and the checks below would
            // prove nothing.
            dialog->chooser()->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 30));
            pickColour(dialog, QStringLiteral("Red"));
            answer(dialog);
            // Read right after the answer and before the fallback close below, so a dialog ended
            // only by the fallback leaves this false.
            endedByTheAnswer = !dialog->isVisible();
            // A dialog the answer failed to end is closed, so that the failure shows.
            QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
        });
        QVERIFY(!platform::chooseFont(nullptr, request));
        QVERIFY(endedByTheAnswer);
        QCOMPARE(request.font.family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(request.font.pointSize(), 12);
        QCOMPARE(request.colour, 0x0000FFFFu);
        // limitedRequest() does not set this field, so 0 shows that a cancelled dialog left it
        // alone too.
        QCOMPARE(request.pointSizeTenths, 0);
        QVERIFY(tvr_test::allModalsAnswered());
    }
}

void FontDialogTest::sizesOutsideTheLimitsAreRefused()
{
    struct SizeCase {
        int points;
        bool accepted;
    };
    // Both limits are inclusive: 6 and 50 pass, and the nearest whole sizes outside, 5 and 51, do
    // not.
    const SizeCase cases[] = {{5, false}, {6, true}, {50, true}, {51, false}};
    for (const SizeCase &c : cases) {
        FontRequest request = limitedRequest();
        bool stillOpenAfterOk = false;
        std::shared_ptr<tvr_test::ModalRecord> refusal;
        tvr_test::onNextModal([&](QWidget *modal) {
            FontDialog *dialog = fontDialogOf(modal);
            if (dialog == nullptr)
                return;
            dialog->chooser()->setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), c.points));
            if (!c.accepted) {
                // Clicking OK below opens the message at once, so its answer, and the handler for
                // the return to the font dialog, must be registered before that click and in the
                // order they are needed.
                refusal = tvr_test::answerNextModal(QStringLiteral("OK"));
                // `dialog` is copied because it is a local of the outer handler, while
                // `stillOpenAfterOk` belongs to the test function, which outlives both handlers.
                tvr_test::onNextModal([&, dialog](QWidget *again) {
                    // Back at the font dialog after the message: it is still up; give in.
                    stillOpenAfterOk = again == dialog;
                    tvr_test::clickButton(again, QStringLiteral("Cancel"));
                });
            }
            tvr_test::clickButton(modal, QStringLiteral("OK"));
        });
        const bool result = platform::chooseFont(nullptr, request);
        QCOMPARE(result, c.accepted);
        if (c.accepted) {
            // For example 6 points give 60 and 50 points give 500.
            QCOMPARE(request.pointSizeTenths, c.points * 10);
            continue;
        }
        // The record exists only if the refusal branch ran, so the pointer is tested before `seen`
        // is read.
        QVERIFY(refusal && refusal->seen);
        QCOMPARE(refusal->text, QStringLiteral("Size must be between 6 and 50 points."));
        QVERIFY(stillOpenAfterOk);
    }
}

void FontDialogTest::colourListStartsAtTheRequestedColour()
{
    struct ColourCase {
        std::uint32_t colour;
        bool effects;
        QString shown;
        int entries;
    };
    // A colour missing from the table is shown as one extra entry, "Custom", so the count grows by
    // one. Taking the size from the table keeps the test right when colours are added.
    const int named = static_cast<int>(std::size(platform::kFontDialogColours));
    const ColourCase cases[] = {
        {0x0000FFFF, true, QStringLiteral("Yellow"), named},
        {0x00000000, true, QStringLiteral("Black"), named},
        {0x00123456, true, QStringLiteral("Custom"), named + 1},
        {0x00123456, false, QStringLiteral("Custom"), named + 1},
    };
    for (const ColourCase &c : cases) {
        FontRequest request = limitedRequest();
        request.colour = c.colour;
        request.effects = c.effects;
        FontDialog dialog(nullptr, request);
        QCOMPARE(dialog.colourList()->currentText(), c.shown);
        QCOMPARE(dialog.colourList()->count(), c.entries);
        // The entry's data holds the exact colour value, for "Custom" as well, so an unlisted
        // colour is not rounded to a listed one.
        QCOMPARE(dialog.colourList()->currentData().toUInt(), c.colour);
        // Without effects the colour is not offered, and OK keeps it whatever the list says.
        QCOMPARE(dialog.colourList()->isVisibleTo(&dialog), c.effects);
        // Selecting from code works on a hidden list too, which is how the case without effects
        // gets a current entry that differs from the request.
        pickColour(&dialog, QStringLiteral("White"));
        QCOMPARE(dialog.chosen().colour, c.effects ? 0x00FFFFFFu : c.colour);
    }
}

TVR_QTEST_MAIN(FontDialogTest)
#include "font_dialog_test.moc"
