// Building templates: pixel rectangles, ids, texts, stacking and the dialog font.
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/group_box.h"
#include "platform/ui/list_view.h"
#include "platform/ui/progress_bar.h"
#include "platform/ui/track_bar.h"
#include "tests/support/qtest_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <climits>
#include <functional>

using platform::ControlKind;
using platform::DialogTemplate;

namespace {

// One control of every kind, with texts whose spacing must survive.
const std::vector<platform::ControlSpec> kEveryKindControls = {
    {0, ControlKind::GroupBox, "", 3, 0, 107, 16},
    {1034, ControlKind::StaticText, "Mode : Preview ", 14, 6, 58, 8},
    {1043, ControlKind::StaticPicture, "", 89, 7, 7, 6, true},
    {0, ControlKind::StaticText, "S               : ", 12, 32, 40, 10},
    {1004, ControlKind::TrackBar, "", 14, 45, 98, 14},
    {1001, ControlKind::ListView, "", 120, 7, 110, 60},
    {2, ControlKind::PushButton, "Cancel", 120, 70, 50, 14},
    {1, ControlKind::DefPushButton, "OK", 180, 70, 50, 14},
    {1024, ControlKind::CheckBox, "Recommended fps", 14, 62, 90, 10},
    {1008, ControlKind::Edit, "title", 14, 75, 90, 12},
    {1006, ControlKind::MultiLineEdit, "two\nlines", 14, 90, 90, 30},
    {1026, ControlKind::ComboBoxDropDownList, "", 120, 90, 100, 60},
    {1032, ControlKind::ComboBoxDropDown, "MPEG Layer-3", 120, 110, 100, 60},
    {1021, ControlKind::ListBox, "", 14, 125, 60, 40},
    {1005, ControlKind::ProgressBar, "", 120, 130, 100, 10},
    {1040, ControlKind::GroupBox, "Media position", 80, 125, 30, 40},
    {1052, ControlKind::ManualCheckBox, "Recommended fps", 180, 130, 60, 10},
};
// Sizes here are dialog units: 245 by 180 becomes 367 by 292 pixels. It has to stay below
// `kEveryKindControls`, because objects in one source file are initialised in the order of their
// definitions.
const DialogTemplate kEveryKind{300, "Every kind", 245, 180, kEveryKindControls};

// Ties a control id to the widget class it must become. `isKind` does the check, and `className`
// is only the message shown when it fails.
struct KindCase {
    int id;
    const char *className;
    std::function<bool(QWidget *)> isKind;
};

} // namespace

// Qt Test runs each private slot as a separate test. The slots share only the constant
// `kEveryKind`, and those that need widgets build their own dialog on the stack, so they do not
// depend on their order.
class DialogTemplateTest : public QObject {
    Q_OBJECT

private slots:
    void dialogUnitsConvertWithTheBaseUnits();
    void controlsGetTheirKindRectangleIdAndText();
    void firstControlIsOnTopAndGroupBoxesLetTheMouseThrough();
    void staticTextsKeepTheirTextExactly();
    void dialogFontFitsTheBaseUnits();
    void textsAndNumberLabelsByControlId();
    void findControlPrefersNearerDescendants();
    void onlyTheProgramTicksAManualCheckBox();
};

// The expected values follow from 3/2 pixels per unit across and 13/8 down. For 75 units that is
// 112.5 and 121.875, cut to 112 and 121.
void DialogTemplateTest::dialogUnitsConvertWithTheBaseUnits()
{
    // (du, x px, y px): truncation toward zero, each number on its own.
    const int cases[][3] = {{0, 0, 0},   {1, 1, 1},      {3, 4, 4},       {7, 10, 11},
                            {8, 12, 13}, {75, 112, 121}, {117, 175, 190}, {245, 367, 398}};
    for (const auto &c : cases) {
        QCOMPARE(platform::duToPxX(c[0]), c[1]);
        QCOMPARE(platform::duToPxY(c[0]), c[2]);
    }
    // Width and height are converted by themselves, not taken from converted edges. The width of 7
    // units gives 10 pixels, so the right side lies at 133 + 10 = 143, although 89 + 7 = 96 units
    // would convert to 144.
    QCOMPARE(platform::duRect(89, 7, 7, 6), QRect(133, 11, 10, 9));
}

void DialogTemplateTest::controlsGetTheirKindRectangleIdAndText()
{
    QWidget dialog;
    // The contents go into the widget passed in, and the same pointer comes back.
    QCOMPARE(platform::buildDialogContents(&dialog, kEveryKind), &dialog);
    QCOMPARE(dialog.size(), QSize(367, 292));
    QCOMPARE(dialog.windowTitle(), QString("Every kind"));

    // Holds the controls with a nonzero id; the two with id 0 cannot be looked up and are counted
    // further down. Both button kinds give a QPushButton and both check box kinds a QCheckBox, so
    // this table alone does not tell those apart.
    const KindCase kinds[] = {
        {1034, "QLabel", [](QWidget *w) { return qobject_cast<QLabel *>(w) != nullptr; }},
        {1043, "QLabel", [](QWidget *w) { return qobject_cast<QLabel *>(w) != nullptr; }},
        {1004, "TrackBar", [](QWidget *w) { return qobject_cast<platform::TrackBar *>(w) != nullptr; }},
        {1001, "ListView", [](QWidget *w) { return qobject_cast<platform::ListView *>(w) != nullptr; }},
        {2, "QPushButton", [](QWidget *w) { return qobject_cast<QPushButton *>(w) != nullptr; }},
        {1, "QPushButton", [](QWidget *w) { return qobject_cast<QPushButton *>(w) != nullptr; }},
        {1024, "QCheckBox", [](QWidget *w) { return qobject_cast<QCheckBox *>(w) != nullptr; }},
        {1008, "QLineEdit", [](QWidget *w) { return qobject_cast<QLineEdit *>(w) != nullptr; }},
        {1006, "QPlainTextEdit", [](QWidget *w) { return qobject_cast<QPlainTextEdit *>(w) != nullptr; }},
        {1026, "QComboBox", [](QWidget *w) { return qobject_cast<QComboBox *>(w) != nullptr; }},
        {1032, "QComboBox", [](QWidget *w) { return qobject_cast<QComboBox *>(w) != nullptr; }},
        {1021, "QListWidget", [](QWidget *w) { return qobject_cast<QListWidget *>(w) != nullptr; }},
        {1005, "ProgressBar", [](QWidget *w) { return qobject_cast<platform::ProgressBar *>(w) != nullptr; }},
        {1040, "GroupBox", [](QWidget *w) { return qobject_cast<platform::GroupBox *>(w) != nullptr; }},
        {1052, "QCheckBox", [](QWidget *w) { return qobject_cast<QCheckBox *>(w) != nullptr; }},
    };
    for (const KindCase &kind : kinds) {
        QWidget *control = platform::findControl(&dialog, kind.id);
        // Has to come first: QVERIFY2 leaves the test on failure, so the checks below never work
        // on a null pointer.
        QVERIFY2(control != nullptr, qPrintable(QString::number(kind.id)));
        QVERIFY2(kind.isKind(control), kind.className);
        QCOMPARE(platform::controlId(control), kind.id);
        // The object name is built from the id, for example "ctl_1034".
        QCOMPARE(control->objectName(), QString("ctl_%1").arg(kind.id));
    }

    for (const platform::ControlSpec &spec : kEveryKind.controls) {
        QWidget *control = platform::findControl(&dialog, spec.id);
        // Entries with id 0 end up here, because a search for 0 finds nothing. A nonzero id that
        // is missing has already failed in the loop above.
        if (control == nullptr)
            continue;
        const QRect expected = platform::duRect(spec.x, spec.y, spec.w, spec.h);
        if (qobject_cast<QComboBox *>(control) != nullptr) {
            // The template height is the open list's; the closed box is one field high.
            QCOMPARE(control->pos(), expected.topLeft());
            QCOMPARE(control->width(), expected.width());
            // Both combo boxes are 60 units high in the template, which is 97 pixels, and the
            // closed box must stay below that.
            QVERIFY(control->height() < expected.height());
        } else {
            QCOMPARE(control->geometry(), expected);
        }
        // The dialog is not shown in this test, so isVisible() would be false for every control.
        // isHidden() still singles out a control that was hidden itself, here only the picture
        // 1043.
        QCOMPARE(control->isHidden(), spec.hidden);
        QCOMPARE(platform::controlText(&dialog, spec.id), spec.text);
    }

    // Controls without an id carry none.
    int withoutId = 0;
    // Only direct children are counted, since widgets such as combo boxes and text edits have
    // inner widgets of their own that would also report 0. The two expected are the untitled group
    // box and the "S" label.
    for (QWidget *child : dialog.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        withoutId += platform::controlId(child) == 0 ? 1 : 0;
    QCOMPARE(withoutId, 2);

    auto *ok = qobject_cast<QPushButton *>(platform::findControl(&dialog, 1));
    auto *cancel = qobject_cast<QPushButton *>(platform::findControl(&dialog, 2));
    // The default flag is what separates the two push button kinds, which share one widget class.
    QVERIFY(ok->isDefault());
    QVERIFY(!cancel->isDefault());
    // Likewise, being editable is what separates the two combo box kinds.
    QVERIFY(!qobject_cast<QComboBox *>(platform::findControl(&dialog, 1026))->isEditable());
    QVERIFY(qobject_cast<QComboBox *>(platform::findControl(&dialog, 1032))->isEditable());
}

void DialogTemplateTest::firstControlIsOnTopAndGroupBoxesLetTheMouseThrough()
{
    // The slider panel's group box comes last and covers the sliders; the state panel's comes
    // first and covers a label. Either way the mouse must reach the control, not the frame.
    const DialogTemplate layout{161,
                                "",
                                245,
                                80,
                                {
                                    {1004, ControlKind::TrackBar, "", 14, 15, 98, 14},
                                    {0, ControlKind::GroupBox, "", 7, 0, 228, 32},
                                    {0, ControlKind::GroupBox, "", 3, 40, 107, 30},
                                    {1033, ControlKind::StaticText, "State         : Pause", 12, 50, 85, 8},
                                    {1050, ControlKind::StaticText, "first", 150, 50, 40, 8},
                                    {1051, ControlKind::StaticText, "second", 150, 50, 40, 8},
                                }};
    QWidget dialog;
    platform::buildDialogContents(&dialog, layout);
    dialog.show();

    QWidget *slider = platform::findControl(&dialog, 1004);
    // geometry() is relative to the dialog, which is also what childAt() expects, so the centre
    // needs no mapping.
    QCOMPARE(dialog.childAt(slider->geometry().center()), slider);
    QWidget *state = platform::findControl(&dialog, 1033);
    // Stacking alone would not give this result: the group box stands earlier in the list and so
    // lies above the label. The label is found only because the box is passed over.
    QCOMPARE(dialog.childAt(state->geometry().center()), state);
    // Of two controls at the same place, the earlier one is on top.
    QWidget *first = platform::findControl(&dialog, 1050);
    // The two labels have identical rectangles, so stacking alone decides. Qt puts a newly created
    // sibling on top, so creating the controls in list order without restacking would bring up
    // "second".
    QCOMPARE(dialog.childAt(first->geometry().center()), first);
}

void DialogTemplateTest::staticTextsKeepTheirTextExactly()
{
    // The ids run from 1 to 4 in list order, so the loop below finds the template entry of a label
    // at index id - 1. Keep that when adding entries.
    const DialogTemplate layout{
        101,
        "",
        117,
        75,
        {
            {1, ControlKind::StaticText, "S               : ", 12, 32, 40, 10},
            {2, ControlKind::StaticText, "State         : Pause", 12, 22, 85, 8},
            {3, ControlKind::StaticText, "Please wait while rendering...", 12, 42, 40, 24},
            {4, ControlKind::StaticText, "a very long text that cannot fit in the rectangle", 12, 66, 20, 8},
        }};
    QWidget dialog;
    platform::buildDialogContents(&dialog, layout);
    for (int id = 1; id <= 4; ++id) {
        auto *label = qobject_cast<QLabel *>(platform::findControl(&dialog, id));
        QCOMPARE(label->text().toStdString(), layout.controls[static_cast<std::size_t>(id - 1)].text);
        // With QLabel's default format, a text that looks like markup would be rendered as rich
        // text instead of shown as it is.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
    }
    // One-line rectangles never wrap (and never elide: the text stays whole); a rectangle with
    // room for two lines wraps.
    QVERIFY(!qobject_cast<QLabel *>(platform::findControl(&dialog, 1))->wordWrap());
    // The rectangle is 20 by 8 units, or 30 by 13 pixels: one line, and far too narrow for the
    // text.
    QVERIFY(!qobject_cast<QLabel *>(platform::findControl(&dialog, 4))->wordWrap());
    // Here 24 units give 39 pixels, enough for three lines of 13.
    QVERIFY(qobject_cast<QLabel *>(platform::findControl(&dialog, 3))->wordWrap());
}

void DialogTemplateTest::dialogFontFitsTheBaseUnits()
{
    const QFont font = platform::dialogFont();
    // The pixel size is fixed rather than given in points, so it does not change with the screen's
    // resolution.
    QCOMPARE(font.pixelSize(), 11);
    const QFontMetrics metrics(font);
    QVERIFY2(metrics.height() <= 13, qPrintable(QString::number(metrics.height())));
    const QString letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // A limit on the average, not on each letter: the 52 letters together may take at most 6 * 52
    // = 312 pixels, so a wide "W" is made up for by a narrow "i".
    QVERIFY(metrics.horizontalAdvance(letters) <= 6 * letters.size());

    // The panels' longest texts fit the rectangles they were laid out for.
    struct Fit {
        const char *text;
        int widthDu;
    };
    // Widths are in dialog units. The first text, for example, has 72 units, so it must fit in 108
    // pixels.
    const Fit fits[] = {{"Output Frame Rate    :", 72}, {"Skipped frames / sec :", 72},
                        {"State         : Pause", 85},  {"Space Bar : Terminate", 88},
                        {"Media Position :", 51},       {"Recording Pause", 57}};
    QWidget dialog;
    // A template without controls is enough here, because the font is set on the dialog itself.
    // The comparison below ties the font measured in this test to the one a built dialog uses.
    platform::buildDialogContents(&dialog, DialogTemplate{1, "", 10, 10, {}});
    QCOMPARE(dialog.font(), font);
    for (const Fit &fit : fits)
        QVERIFY2(metrics.horizontalAdvance(fit.text) <= platform::duToPxX(fit.widthDu), fit.text);
}

void DialogTemplateTest::textsAndNumberLabelsByControlId()
{
    QWidget dialog;
    platform::buildDialogContents(&dialog, kEveryKind);

    // The writes cover a label, a button, a check box, both edit kinds, an editable combo box and
    // a group box. Id 1034 comes twice: the second write must replace the first, and its non-ASCII
    // letters must survive the way into the widget and back.
    const std::pair<int, std::string> writes[] = {
        {1034, "Mode : Recording"},   {1, "Start"},  {1024, "Box"},   {1008, "new title"},
        {1006, "line one\nline two"}, {1032, "PCM"}, {1040, "Group"}, {1034, "Grüße"},
    };
    for (const auto &[id, text] : writes) {
        platform::setControlText(&dialog, id, text);
        QCOMPARE(platform::controlText(&dialog, id), text);
    }

    // INT32_MIN is the awkward one: its positive counterpart does not fit in 32 bits, so code that
    // negates before printing would overflow.
    const std::int32_t numbers[] = {0, 15, -42, INT32_MAX, INT32_MIN};
    for (std::int32_t value : numbers) {
        platform::setNumberLabel(&dialog, 1034, value);
        QCOMPARE(platform::controlText(&dialog, 1034), std::to_string(value));
    }

    // Missing controls: writing does nothing, reading gives "".
    platform::setControlText(&dialog, 4242, "nothing");
    QCOMPARE(platform::controlText(&dialog, 4242), std::string());
    // Id 0 means "no id" and must not match the controls that carry none. One of those is the "S"
    // label, whose text would come back if it did.
    QCOMPARE(platform::controlText(&dialog, 0), std::string());
}

void DialogTemplateTest::findControlPrefersNearerDescendants()
{
    QWidget dialog;
    // The panel and its label are created before the direct child, so a depth-first search would
    // meet the nested label first. The widgets are deleted along with their parents.
    auto *panel = new QWidget(&dialog);
    auto *nested = new QLabel(panel);
    platform::setControlId(nested, 7);
    auto *direct = new QLabel(&dialog);
    platform::setControlId(direct, 7);
    // Both labels have id 7; the one fewer levels down wins, whatever the order of creation.
    QCOMPARE(platform::findControl(&dialog, 7), direct);
    QCOMPARE(platform::findControl(panel, 7), nested);

    // Setting 0 takes the id away, so the same search now goes on to the nested label.
    platform::setControlId(direct, 0);
    QCOMPARE(platform::controlId(direct), 0);
    QCOMPARE(platform::findControl(&dialog, 7), nested);
    // `direct` now reports 0, and still a search for 0 must not return it.
    QCOMPARE(platform::findControl(&dialog, 0), nullptr);
}

void DialogTemplateTest::onlyTheProgramTicksAManualCheckBox()
{
    QWidget dialog;
    platform::buildDialogContents(&dialog, kEveryKind);
    dialog.show();
    auto *automatic = qobject_cast<QCheckBox *>(platform::findControl(&dialog, 1024));
    auto *manual = qobject_cast<QCheckBox *>(platform::findControl(&dialog, 1052));
    int manualClicks = 0;
    // clicked() reports the user's clicks only; the setChecked() call further down does not emit
    // it, so the counter measures just the two mouse clicks.
    connect(manual, &QCheckBox::clicked, [&manualClicks] { ++manualClicks; });

    QTest::mouseClick(automatic, Qt::LeftButton, {}, automatic->rect().center());
    QVERIFY(automatic->isChecked());
    QTest::mouseClick(manual, Qt::LeftButton, {}, manual->rect().center());
    QCOMPARE(manualClicks, 1);
    // The click is reported but does not change the tick, unlike on the automatic box above.
    QVERIFY(!manual->isChecked());
    // Repeats the click from the ticked state: a box that was simply cleared after every click
    // would pass the first round but fail this one.
    manual->setChecked(true);
    QTest::mouseClick(manual, Qt::LeftButton, {}, manual->rect().center());
    QCOMPARE(manualClicks, 2);
    QVERIFY(manual->isChecked());
}

// The .moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
TVR_QTEST_MAIN(DialogTemplateTest)
#include "dialog_template_test.moc"
