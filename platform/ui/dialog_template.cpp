// Building a dialog's controls from its template, and reading and writing their texts.
#include "platform/ui/dialog_template.h"

#include "platform/ui/control_id.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/group_box.h"
#include "platform/ui/list_view.h"
#include "platform/ui/progress_bar.h"
#include "platform/ui/track_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <cmath>

namespace platform {
namespace {

// Turns a dialog template into child widgets and moves text in and out of them by control id. The
// builder sets the narrowed dialog font first, then creates, places, numbers and stacks each
// control. Later reads and writes find a control by that id and pick the right Qt call from the
// widget's class, not from its template kind. The dialog owns the widgets as their parent, and
// they must be used on the user-interface thread.
constexpr int kBaseUnitXPx = 6;

// Clicking tells the program, which decides the state with setChecked.
class ManualCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // Qt calls this on a click before it emits clicked(), so an empty body keeps the state while
    // the signal still goes out.
    void nextCheckState() override {}
};
constexpr int kDialogFontPixelSize = 11;

// The base width is the average advance of the 52 Latin letters.
double averageLetterWidth(const QFont &font)
{
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return QFontMetricsF(font).horizontalAdvance(letters) / letters.size();
}

QFont makeDialogFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kDialogFontPixelSize);
    // A substitute face is usually wider than the original; narrowing it keeps the templates'
    // texts inside the rectangles they were laid out for.
    const double average = averageLetterWidth(font);
    // A face that is already narrow enough is left alone; it is never widened.
    if (average > kBaseUnitXPx) {
        // With an average of 7 pixels this gives floor(600 / 7) = 85 percent. The loop below stops
        // at 50 percent even if the letters are still too wide.
        int stretch = static_cast<int>(std::floor(100.0 * kBaseUnitXPx / average));
        font.setStretch(stretch);
        // Stretching is not exactly linear with hinting; step down until it fits.
        while (stretch > 50 && averageLetterWidth(font) > kBaseUnitXPx)
            font.setStretch(--stretch);
    }
    return font;
}

QLabel *makeStaticText(QWidget *parent, const QString &text, const QRect &rect)
{
    auto *label = new QLabel(parent);
    // Without this, QLabel would guess the format and could read text containing tags as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(text);
    // With a line spacing of 13 pixels, a rectangle 26 high wraps and one 25 high stays on a
    // single line. The metrics are those of the font inherited from the dialog.
    label->setWordWrap(rect.height() >= 2 * label->fontMetrics().lineSpacing());
    return label;
}

// Only static text uses rect here, to decide on wrapping; the caller sets the geometry. Kinds that
// show no text of their own, such as pictures and lists, ignore the template's text.
QWidget *makeControl(QWidget *dialog, const ControlSpec &spec, const QRect &rect)
{
    const QString text = QString::fromStdString(spec.text);
    switch (spec.kind) {
    case ControlKind::GroupBox:
        return new GroupBox(text, dialog);
    case ControlKind::StaticText:
        return makeStaticText(dialog, text, rect);
    case ControlKind::StaticPicture:
        return new QLabel(dialog);
    case ControlKind::TrackBar:
        return new TrackBar(dialog);
    case ControlKind::ListView:
        return new ListView(dialog);
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto *button = new QPushButton(text, dialog);
        button->setDefault(spec.kind == ControlKind::DefPushButton);
        return button;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, dialog);
    case ControlKind::ManualCheckBox:
        return new ManualCheckBox(text, dialog);
    case ControlKind::Edit:
        return new QLineEdit(text, dialog);
    case ControlKind::MultiLineEdit: {
        auto *edit = new QPlainTextEdit(dialog);
        edit->setPlainText(text);
        return edit;
    }
    case ControlKind::ComboBoxDropDownList:
    case ControlKind::ComboBoxDropDown: {
        auto *combo = new QComboBox(dialog);
        // This must come before setEditText, which has no effect on a combo box without an edit
        // field.
        combo->setEditable(spec.kind == ControlKind::ComboBoxDropDown);
        // Otherwise pressing Enter in the edit field would add the typed text to the list.
        combo->setInsertPolicy(QComboBox::NoInsert);
        if (combo->isEditable())
            combo->setEditText(text);
        return combo;
    }
    case ControlKind::ListBox:
        return new QListWidget(dialog);
    case ControlKind::ProgressBar:
        return new ProgressBar(dialog);
    }
    // Every listed kind returns above, so only a value outside the enumeration gets here; the
    // caller still receives a widget it can place.
    return new QWidget(dialog);
}

// The casts test base classes, so QAbstractButton covers push buttons and check boxes alike.
void setWidgetText(QWidget *control, const QString &text)
{
    if (auto *label = qobject_cast<QLabel *>(control))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setText(text);
    else if (auto *line = qobject_cast<QLineEdit *>(control))
        line->setText(text);
    else if (auto *edit = qobject_cast<QPlainTextEdit *>(control))
        edit->setPlainText(text);
    else if (auto *group = qobject_cast<QGroupBox *>(control))
        group->setTitle(text);
    else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        // Without an edit field the text can only select an existing item; when none matches, the
        // selection stays as it was.
        if (combo->isEditable())
            combo->setEditText(text);
        else if (const int index = combo->findText(text); index >= 0)
            combo->setCurrentIndex(index);
    } else
        control->setWindowTitle(text);
}

QString widgetText(const QWidget *control)
{
    if (auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->text();
    if (auto *line = qobject_cast<const QLineEdit *>(control))
        return line->text();
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(control))
        return edit->toPlainText();
    if (auto *group = qobject_cast<const QGroupBox *>(control))
        return group->title();
    if (auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->currentText();
    // Matches the fallback in setWidgetText, so text written to any other widget can be read back
    // although it is not displayed.
    return control->windowTitle();
}

} // namespace

QFont dialogFont()
{
    // Built on the first call and shared afterwards, so the measuring is done once.
    static const QFont font = makeDialogFont();
    return font;
}

QWidget *buildDialogContents(QWidget *dialog, const DialogTemplate &layout)
{
    // Set before any control exists, because makeStaticText measures with the font its label
    // inherits.
    dialog->setFont(dialogFont());
    dialog->resize(duToPxX(layout.w), duToPxY(layout.h));
    if (!layout.caption.empty())
        dialog->setWindowTitle(QString::fromStdString(layout.caption));

    for (const ControlSpec &spec : layout.controls) {
        // For example, 50 x 14 dialog units become 75 x 22 pixels, since 22.75 is truncated.
        QRect rect = duRect(spec.x, spec.y, spec.w, spec.h);
        QWidget *control = makeControl(dialog, spec, rect);
        // A combo box's template height includes its open list; closed it is one field high.
        if (qobject_cast<QComboBox *>(control) != nullptr)
            rect.setHeight(std::min(rect.height(), control->sizeHint().height()));
        control->setGeometry(rect);
        setControlId(control, spec.id);
        // Each new control goes beneath the earlier ones: the first control is on top.
        control->lower();
        // Set explicitly because a child added to a dialog that is already visible stays hidden
        // until it is shown.
        control->setVisible(!spec.hidden);
    }
    return dialog;
}

void setControlText(QWidget *parent, int id, const std::string &text)
{
    if (QWidget *control = findControl(parent, id))
        setWidgetText(control, QString::fromStdString(text));
}

// An empty result can mean either a missing control or one whose text is empty.
std::string controlText(const QWidget *parent, int id)
{
    const QWidget *control = findControl(parent, id);
    return control != nullptr ? widgetText(control).toStdString() : std::string();
}

void setNumberLabel(QWidget *panel, int id, std::int32_t value)
{
    setControlText(panel, id, std::to_string(value));
}

} // namespace platform
