// The "Sequence title" dialog: its template, the font choice in place, OK and Cancel.
#include "sequences/sequence_title_dialog.h"

#include "engine/editor_engine.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"
#include "sequences/sequence_text.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QShowEvent>

#include <string>

namespace {

constexpr const char *kCaption = "Sequence title";

const platform::DialogTemplate &sequenceTitleTemplate()
{
    using platform::ControlKind;
    // The title on top, its font below it, OK and Cancel at the bottom right.
    static const platform::DialogTemplate layout = [] {
        platform::DialogTemplate t{IDD_SEQUENCE_TITLE, kCaption, 214, 99,
                                   titleAndFontControls(IDC_SEQUENCE_TITLE, IDC_SEQUENCE_SET_FONT, 200)};
        t.controls.push_back({platform::IDOK, ControlKind::DefPushButton, "OK", 103, 78, 50, 14});
        t.controls.push_back({platform::IDCANCEL, ControlKind::PushButton, "Cancel", 157, 78, 50, 14});
        return t;
    }();
    return layout;
}

} // namespace

SequenceTitleDialog::SequenceTitleDialog(EditorEngine &engine, QWidget *owner, std::int32_t position)
    : QDialog(owner), engine_(engine), position_(position)
{
    platform::buildDialogContents(this, sequenceTitleTemplate());
    setFixedSize(size());
    const auto button = [this](int id) {
        return qobject_cast<QAbstractButton *>(platform::findControl(this, id));
    };
    connect(button(IDC_SEQUENCE_SET_FONT), &QAbstractButton::clicked, this, [this] { setFontClicked(); });
    connect(button(platform::IDOK), &QAbstractButton::clicked, this, &SequenceTitleDialog::accept);
    connect(button(platform::IDCANCEL), &QAbstractButton::clicked, this, &SequenceTitleDialog::reject);

    if (auto *edit = qobject_cast<QPlainTextEdit *>(platform::findControl(this, IDC_SEQUENCE_TITLE)))
        edit->setPlainText(titleForEdit(engine_.sequenceTitle(position_)));
    showFaceName();
}

void SequenceTitleDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Holding the focus on the dialog itself keeps it from its first control, so keys reach
    // the dialog: Return is the default button's, not a line break in the title.
    setFocus(Qt::OtherFocusReason);
}

void SequenceTitleDialog::setFontClicked()
{
    chooseTitleFont(this, engine_.sequenceFont(position_));
    showFaceName();
}

void SequenceTitleDialog::showFaceName()
{
    platform::setControlText(this, IDC_FONT_NAME,
                             faceNameOf(engine_.sequenceFont(position_).titleFont).toStdString());
}

void SequenceTitleDialog::accept()
{
    std::string title;
    if (!readDialogTitle(this, IDC_SEQUENCE_TITLE, kCaption, title))
        return;
    engine_.setSequenceTitle(position_, title.c_str());
    done(1);
}

void SequenceTitleDialog::reject() { done(0); }

int showSequenceTitleDialog(EditorEngine &engine, QWidget *owner, std::int32_t position)
{
    SequenceTitleDialog dialog(engine, owner, position);
    return dialog.exec();
}
