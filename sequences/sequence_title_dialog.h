// The "Sequence title" dialog: the title and font of a listed sequence.
#pragma once

#include <QDialog>

#include <cstdint>

class EditorEngine;

// Template and controls of the dialog; OK and Cancel are the platform's IDOK (1) and
// IDCANCEL (2), the font name label is IDC_FONT_NAME (1057) of sequence_text.h.
inline constexpr int IDD_SEQUENCE_TITLE = 164;
inline constexpr int IDC_SEQUENCE_TITLE = 1006;
inline constexpr int IDC_SEQUENCE_SET_FONT = 1058;

// The dialog window for the sequence at a list position (which must exist for as long as the
// dialog is up). The constructor puts the sequence's title into edit 1006 and its font's face
// name into label 1057; no control has the focus when the dialog appears, so Return ends it
// with OK. "Set Font..." opens the font dialog on the sequence's own font choice
// (EditorEngine::sequenceFont): the new font and colour are the sequence's at once, whichever
// button then ends this dialog. OK stores the edited title (EditorEngine::setSequenceTitle;
// refused with a message when longer than kDialogTitleMaxChars) and ends with 1; Cancel,
// Escape and the close box end with 0 and leave the title alone. User-interface thread only.
class SequenceTitleDialog final : public QDialog {
    Q_OBJECT

public:
    SequenceTitleDialog(EditorEngine &engine, QWidget *owner, std::int32_t position);

public slots:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setFontClicked();
    void showFaceName();

    EditorEngine &engine_;
    std::int32_t position_;
};

// Shows the dialog modally over owner and returns its result: 1 after OK, 0 otherwise.
// User-interface thread only.
int showSequenceTitleDialog(EditorEngine &engine, QWidget *owner, std::int32_t position);
