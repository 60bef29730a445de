// The "Sequence title" dialog on a listed sequence of a real engine: what it shows, OK and the
// ways to leave it without OK, and the font chosen through it, which stays whatever follows.
#include "sequences/sequence_title_dialog.h"

#include "engine/editor_engine.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/font_dialog.h"
#include "platform/ui/message_box.h"
#include "sequences/sequence_text.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontDialog>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// The cast gives null when the control is missing or of another class, and callers use the result
// unchecked, so a changed control type ends in a crash, not a failed comparison.
QPlainTextEdit *titleEdit(QWidget *dialog)
{
    return qobject_cast<QPlainTextEdit *>(platform::findControl(dialog, IDC_SEQUENCE_TITLE));
}

QString text(QWidget *dialog, int id) { return QString::fromStdString(platform::controlText(dialog, id)); }

// QAbstractButton::click() runs the connected handlers before it returns, so a modal the button
// opens has already come and gone when the next statement runs. A disabled button ignores it.
void click(QWidget *dialog, int id)
{
    qobject_cast<QAbstractButton *>(platform::findControl(dialog, id))->click();
}

// Built from a char pointer, the QByteArray ends at the first NUL, so leftover characters behind a
// shorter face name don't affect comparisons.
QByteArray faceOf(const FontChoice &choice) { return QByteArray(choice.titleFont.faceName.data()); }

} // namespace

class SequenceTitleDialogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<EditorEngine> engine;
    std::unique_ptr<QWidget> mainWindow;

private slots:
    // Qt Test calls this before each test function, and the table-driven tests call it again for
    // every row. Assigning to the unique_ptrs drops the previous engine and window, so a repeated
    // call starts from fresh state.
    void init()
    {
        engine = std::make_unique<EditorEngine>();
        const char *titles[] = {"One", "Two\r\nLines", "Three"};
        // Sequence numbers start at 1 but list positions at 0: the tests' position 1 is number 2,
        // "Two\r\nLines", with a neighbour on either side to show unwanted changes.
        for (std::int32_t n = 1; n <= 3; ++n) {
            auto sequence = std::make_unique<Sequence>();
            sequence->open(0, 15, n, titles[n - 1], 20130);
            sequence->fontChoice = initialFontChoice();
            sequence->close(0, 10);
            engine->sequenceList.append(std::move(sequence));
        }
        // The sizeof of the literal counts its terminating NUL, so 12 bytes are copied and nothing
        // of the earlier face shows through. Only position 1 gets this face; the others keep the
        // one from initialFontChoice().
        std::memcpy(engine->sequenceFont(1).titleFont.faceName.data(), "DejaVu Sans", sizeof "DejaVu Sans");
        mainWindow = std::make_unique<QWidget>();
        mainWindow->resize(535, 500);
        mainWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow.get()));
    }

    // Also called at the end of each table row. Qt Test's own call after the function then finds
    // both pointers null, and resetting them again does nothing.
    void cleanup()
    {
        QVERIFY(tvr_test::allModalsAnswered());
        mainWindow.reset();
        engine.reset();
    }

    void showsTheSequencesTitleAndFaceWithNoControlFocused();
    void okStoresTheTitleAndTheOtherWaysOutKeepIt();
    void fontChosenHereStaysWhateverEndsTheDialog();
    void overlongTitleIsRefused();
};

void SequenceTitleDialogTest::showsTheSequencesTitleAndFaceWithNoControlFocused()
{
    SequenceTitleDialog dialog(*engine, mainWindow.get(), 1);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Sequence title"));
    // The stored title breaks lines with "\r\n", while toPlainText() gives "\n" alone.
    QCOMPARE(titleEdit(&dialog)->toPlainText(), QStringLiteral("Two\nLines"));
    QCOMPARE(text(&dialog, IDC_FONT_NAME), QStringLiteral("DejaVu Sans"));
    QCOMPARE(text(&dialog, IDC_SEQUENCE_SET_FONT), QStringLiteral("Set Font..."));
    QCOMPARE(text(&dialog, platform::IDOK), QStringLiteral("OK"));
    QCOMPARE(text(&dialog, platform::IDCANCEL), QStringLiteral("Cancel"));

    // The other sequences' own titles and faces.
    SequenceTitleDialog first(*engine, mainWindow.get(), 0);
    QCOMPARE(titleEdit(&first)->toPlainText(), QStringLiteral("One"));
    QCOMPARE(text(&first, IDC_FONT_NAME), QStringLiteral("Arial"));

    dialog.show();
    // Qt reports a focus widget only while one of the application's windows is active, so the
    // focus checks have to wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // No control has the focus: keys go to the dialog itself.
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QCOMPARE(QApplication::focusWidget(), &dialog);
    dialog.reject();
}

void SequenceTitleDialogTest::okStoresTheTitleAndTheOtherWaysOutKeepIt()
{
    struct EndCase {
        const char *name;
        std::function<void(QWidget *)> end;
        int result;
        const char *title;
    };
    // Each row types "New\ntitle"; the rows ending in OK expect it stored as "New\r\ntitle", the
    // others expect the title from init().
    const EndCase cases[] = {
        {"OK", [](QWidget *modal) { click(modal, platform::IDOK); }, 1, "New\r\ntitle"},
        // With no control focused, Return is the default button's: OK.
        {"Return",
         [](QWidget *modal) {
             QWidget *focused = QApplication::focusWidget();
             QTest::keyClick(focused != nullptr ? focused : modal, Qt::Key_Return);
             // Had the title taken the key, the dialog would still be up: end it as a failure.
             QTimer::singleShot(0, modal, [modal] { modal->close(); });
         },
         1, "New\r\ntitle"},
        {"Cancel", [](QWidget *modal) { click(modal, platform::IDCANCEL); }, 0, "Two\r\nLines"},
        {"Escape", [](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); }, 0, "Two\r\nLines"},
        {"close box", [](QWidget *modal) { modal->close(); }, 0, "Two\r\nLines"},
    };
    for (const EndCase &c : cases) {
        // A fresh engine for each row, or the title stored by the OK row would still be there when
        // Cancel is checked.
        init();
        // The handler must be registered before the dialog is shown, because
        // showSequenceTitleDialog() returns only once the dialog has ended.
        tvr_test::onNextModal([&](QWidget *modal) {
            titleEdit(modal)->setPlainText(QStringLiteral("New\ntitle"));
            c.end(modal);
        });
        QCOMPARE(showSequenceTitleDialog(*engine, mainWindow.get(), 1), c.result);
        QVERIFY2(std::string(engine->sequenceTitle(1)) == c.title, c.name);
        QCOMPARE(std::string(engine->sequenceTitle(0)), std::string("One"));
        QCOMPARE(std::string(engine->sequenceTitle(2)), std::string("Three"));
        cleanup();
    }
}

void SequenceTitleDialogTest::fontChosenHereStaysWhateverEndsTheDialog()
{
    struct FontCase {
        const char *name;
        bool fontConfirmed;
        int endingButton;
        QByteArray face;
        std::uint32_t colour;
    };
    const FontCase cases[] = {
        {"chosen, then Cancel", true, platform::IDCANCEL, "DejaVu Serif", 0x0000FF00},
        {"chosen, then OK", true, platform::IDOK, "DejaVu Serif", 0x0000FF00},
        {"font dialog cancelled", false, platform::IDOK, "DejaVu Sans", 0x0000FFFF},
    };
    for (const FontCase &c : cases) {
        init();
        // A copy, not a reference: sequenceFont() refers to the engine's own data, which the
        // dialog may change before the comparison.
        const FontChoice before = engine->sequenceFont(1);
        QString label;
        tvr_test::onNextModal([&](QWidget *modal) {
            // Registered from inside the outer handler and ahead of the click on Set Font, since
            // the font dialog opens and ends within that click.
            tvr_test::onNextModal([&](QWidget *font) {
                auto *dialog = qobject_cast<platform::FontDialog *>(font);
                dialog->chooser()->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 18));
                dialog->colourList()->setCurrentIndex(dialog->colourList()->findText(QStringLiteral("Lime")));
                tvr_test::clickButton(font,
                                      c.fontConfirmed ? QStringLiteral("OK") : QStringLiteral("Cancel"));
            });
            click(modal, IDC_SEQUENCE_SET_FONT);
            // Read while the title dialog is still up, so it shows that the label already follows
            // the font dialog's outcome before OK or Cancel.
            label = text(modal, IDC_FONT_NAME);
            click(modal, c.endingButton);
        });
        showSequenceTitleDialog(*engine, mainWindow.get(), 1);

        const FontChoice &after = engine->sequenceFont(1);
        QVERIFY2(faceOf(after) == c.face, c.name);
        QCOMPARE(label, QString::fromLatin1(c.face));
        QCOMPARE(after.textColour, c.colour);
        if (c.fontConfirmed) {
            QVERIFY(after.titleFont.height < 0);
            // Point sizes are held in tenths: the 18 points chosen above become 180.
            QCOMPARE(after.pointSize, 180);
        } else {
            // A cancelled font dialog must leave the size fields untouched too, not just the face
            // and colour.
            QCOMPARE(after.titleFont.height, before.titleFont.height);
            QCOMPARE(after.titleFont.width, before.titleFont.width);
            QCOMPARE(after.pointSize, before.pointSize);
        }
        // Only the sequence the dialog was opened on changes.
        QCOMPARE(faceOf(engine->sequenceFont(0)), QByteArray("Arial"));
        QCOMPARE(faceOf(engine->sequenceFont(2)), QByteArray("Arial"));
        cleanup();
    }
}

void SequenceTitleDialogTest::overlongTitleIsRefused()
{
    std::shared_ptr<tvr_test::ModalRecord> refusal;
    bool stillOpen = false;
    tvr_test::onNextModal([&](QWidget *modal) {
        titleEdit(modal)->setPlainText(QString(260, QLatin1Char('x')));
        // Both answers are queued before OK is clicked: first the message box that refuses the
        // title, then the title dialog when it is the active modal again.
        refusal = tvr_test::answerNextModal(QStringLiteral("OK"));
        // The modal pointer is captured by value because this handler may run after the enclosing
        // one has returned and its parameter is gone; stillOpen belongs to the test function and
        // outlives both.
        tvr_test::onNextModal([&, modal](QWidget *again) {
            stillOpen = again == modal;
            click(again, platform::IDCANCEL);
        });
        click(modal, platform::IDOK);
    });
    // The result is 0 because the dialog, kept open by the refusal, is finally left through
    // Cancel.
    QCOMPARE(showSequenceTitleDialog(*engine, mainWindow.get(), 1), 0);
    QVERIFY(refusal && refusal->seen);
    QCOMPARE(refusal->title, QStringLiteral("Sequence title"));
    QVERIFY(stillOpen);
    QCOMPARE(std::string(engine->sequenceTitle(1)), std::string("Two\r\nLines"));
}

TVR_QTEST_MAIN(SequenceTitleDialogTest)
#include "sequence_title_dialog_test.moc"
