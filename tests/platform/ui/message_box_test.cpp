// Message boxes: exact texts, the button sets and every way of answering them.
#include "platform/ui/message_box.h"
#include "tests/support/modal_helpers.h"
#include "tests/support/qtest_main.h"

#include <QLabel>
#include <QMessageBox>
#include <QTest>

using platform::IDCANCEL;
using platform::IDOK;
using platform::MB_OK;
using platform::MB_OKCANCEL;

// Runs platform::messageBox against answers prepared in advance. The call returns only once its
// box is answered, so a test first tells a tvr_test helper what to do with the next modal window,
// then opens the box, and afterwards compares the returned code with what the helper recorded. The
// cases cover texts and button sets, answers by button and by key, icons, markup shown literally,
// and two boxes in a row.
class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheExactTextsAndButtons();
    void everyAnswerGivesItsResult();
    void iconsOnlyWhenAsked();
    void textIsNeverMarkup();
    void answersInTurnForBoxesInTurn();
};

void MessageBoxTest::showsTheExactTextsAndButtons()
{
    // The labels in buttons are compared as a set, so their order in a row does not matter.
    struct TextCase {
        std::string text;
        std::string caption;
        unsigned type;
        QStringList buttons;
    };
    const TextCase cases[] = {
        {"DirectX6 or later is not installed on your machine,\n please install it before running this "
         "application",
         "DirectX not installed",
         MB_OK,
         {"OK"}},
        {"Are you sure you wish to exit?", "Closing application", MB_OKCANCEL, {"OK", "Cancel"}},
        {"Are you sure you wish to delete 3 sequence(s) ?",
         "delete sequences",
         MB_OKCANCEL,
         {"OK", "Cancel"}},
    };
    QWidget owner;
    owner.show();
    for (const TextCase &c : cases) {
        tvr_test::ModalRecord seen;
        QWidget *parentSeen = nullptr;
        // Registered before the box opens, because messageBox blocks until somebody presses a
        // button. The handler runs inside that call, so the locals it captures by reference are
        // still alive.
        tvr_test::onNextModal([&seen, &parentSeen](QWidget *modal) {
            seen = tvr_test::describeModal(modal);
            parentSeen = modal->parentWidget();
            tvr_test::clickButton(modal, "OK");
        });
        // The handler presses OK in both button sets, so IDOK is right for each row.
        QCOMPARE(platform::messageBox(&owner, c.text, c.caption, c.type), IDOK);
        QVERIFY(seen.seen);
        QCOMPARE(seen.text.toStdString(), c.text);
        QCOMPARE(seen.title.toStdString(), c.caption);
        // Equal counts plus the containment check below mean that no button is missing and none is
        // extra.
        QCOMPARE(seen.buttons.size(), c.buttons.size());
        for (const QString &button : c.buttons)
            QVERIFY2(seen.buttons.contains(button), qPrintable(seen.buttons.join('|')));
        // The owner has to reach the box as its Qt parent.
        QCOMPARE(parentSeen, &owner);
    }
}

void MessageBoxTest::everyAnswerGivesItsResult()
{
    // A row uses either button or key; where button is set, key stays 0 and is not read.
    struct AnswerCase {
        const char *name;
        unsigned type;
        const char *button; // nullptr: the key below
        int key;
        int expected;
    };
    // An OK box has no Cancel, so Escape and closing it still give IDOK; the same actions on an
    // OK/Cancel box give IDCANCEL.
    const AnswerCase cases[] = {
        {"OK box, OK", MB_OK, "OK", 0, IDOK},
        {"OK box, Escape", MB_OK, nullptr, Qt::Key_Escape, IDOK},
        {"OK box, close box", MB_OK, nullptr, Qt::Key_unknown, IDOK},
        {"OK box, Return", MB_OK, nullptr, Qt::Key_Return, IDOK},
        {"OK/Cancel, OK", MB_OKCANCEL, "OK", 0, IDOK},
        {"OK/Cancel, Cancel", MB_OKCANCEL, "Cancel", 0, IDCANCEL},
        {"OK/Cancel, Escape", MB_OKCANCEL, nullptr, Qt::Key_Escape, IDCANCEL},
        {"OK/Cancel, close box", MB_OKCANCEL, nullptr, Qt::Key_unknown, IDCANCEL},
        {"OK/Cancel, Return picks the default OK", MB_OKCANCEL, nullptr, Qt::Key_Return, IDOK},
    };
    for (const AnswerCase &c : cases) {
        // The helper returns its record at once, but the contents are meaningful only after
        // messageBox has returned.
        auto seen =
            c.button != nullptr ? tvr_test::answerNextModal(c.button) : tvr_test::keyOnNextModal(c.key);
        const int answer = platform::messageBox(nullptr, "Are you sure?", "Question", c.type);
        QVERIFY2(seen->seen, c.name);
        QVERIFY2(answer == c.expected, c.name);
    }
}

void MessageBoxTest::iconsOnlyWhenAsked()
{
    // The icon flag is combined with the button set by OR; without one the box must show no icon.
    const std::pair<unsigned, const char *> cases[] = {
        {MB_OK, "none"},
        {MB_OKCANCEL, "none"},
        {MB_OK | platform::MB_ICONERROR, "critical"},
        {MB_OK | platform::MB_ICONWARNING, "warning"},
        {MB_OKCANCEL | platform::MB_ICONQUESTION, "question"},
        {MB_OK | platform::MB_ICONINFORMATION, "information"},
    };
    for (const auto &[type, icon] : cases) {
        // Both button sets contain OK, so one answer serves all rows.
        auto seen = tvr_test::answerNextModal("OK");
        platform::messageBox(nullptr, "Could not open the file.", "Error", type);
        QCOMPARE(seen->iconKind, QString(icon));
    }
}

void MessageBoxTest::textIsNeverMarkup()
{
    // Read as rich text, the tags would vanish and &amp; would turn into a single ampersand, so
    // the comparison at the end would fail.
    const std::string text = "Could not <b>open</b> &amp; \"x\"";
    QString shown;
    tvr_test::onNextModal([&shown](QWidget *modal) {
        // The label the user reads, not only the box's property.
        for (QLabel *label : modal->findChildren<QLabel *>()) {
            // A label in another text format is passed over, which leaves shown empty and fails
            // the test.
            if (label->textFormat() == Qt::PlainText && !label->text().isEmpty())
                shown = label->text();
        }
        tvr_test::clickButton(modal, "OK");
    });
    platform::messageBox(nullptr, text, "Error", MB_OK);
    QCOMPARE(shown.toStdString(), text);
}

void MessageBoxTest::answersInTurnForBoxesInTurn()
{
    // Two boxes one after the other, answered by two queued answers in order.
    auto first = tvr_test::answerNextModal("Cancel");
    // Both answers are waiting before the first box opens; they differ, so using them in the wrong
    // order would swap a and b.
    auto second = tvr_test::answerNextModal("OK");
    const int a = platform::messageBox(nullptr, "first", "One", MB_OKCANCEL);
    const int b = platform::messageBox(nullptr, "second", "Two", MB_OKCANCEL);
    QCOMPARE(a, IDCANCEL);
    QCOMPARE(b, IDOK);
    // Each record must describe its own box, not just the latest one.
    QCOMPARE(first->text, QString("first"));
    QCOMPARE(second->text, QString("second"));
}

TVR_QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
