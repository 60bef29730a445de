// The "New sequence config" dialog: the title, font and colour, duration, background and
// pointer of the sequence about to be recorded.
#pragma once

#include "sequences/new_sequence_settings.h"
#include "sequences/sequence_text.h"

#include <QDialog>

#include <cstdint>
#include <functional>

namespace platform {
class OwnerDrawnList;
struct OwnerDrawItem;
} // namespace platform
class QComboBox;
class QPlainTextEdit;

// Template and controls of the dialog; START and Cancel are the platform's IDOK (1) and
// IDCANCEL (2), the font name label is IDC_FONT_NAME (1057).
inline constexpr int IDD_NEW_SEQUENCE = 102;
inline constexpr int IDC_NEW_TITLE = 1008;
inline constexpr int IDC_NEW_SET_FONT = 1056;
inline constexpr int IDC_TITLE_SECONDS = 1000;
inline constexpr int IDC_BACKGROUND_COLOUR = 1001;
inline constexpr int IDC_POINTER_CHOICE = 1034;

// The state panel's lines that START writes.
inline constexpr int IDC_STATE_PANEL_MODE = 1034;
inline constexpr int IDC_STATE_PANEL_STATE = 1033;

// What the dialog reaches of the shell. Every part may be missing (nullptr or an empty
// function); the dialog then skips what it would have done there.
struct NewSequenceShell {
    QWidget *mainWindow = nullptr;            // owner of the dialog
    QWidget *statePanel = nullptr;            // START writes its mode line and state line
    std::int32_t *cursorResourceId = nullptr; // START sets it to the chosen cursorId
    bool *dialogAccepted = nullptr;           // set by START, cleared by Cancel
    // Puts FileToolbar's Open button and the PlayerToolbar group in the indeterminate state.
    std::function<void()> greyOpenAndPlayerButtons;
};

// The dialog window. The constructor runs the initialisation: the dialog is moved 200 pixels
// right and 40 up from where it is first placed; list 1000 holds "1" to "10", list 1001 the
// 27 background colours and list 1034 the eight pointer choices (both owner-drawn, item data
// the colour or the colour bitmap id), each with its first entry selected; the settings' font
// choice becomes initialFontChoice() and label 1057 shows its face name.
//
// "Set Font..." opens the font dialog on settings.fontChoice, which takes the choice at once.
// START reads the title (refused with a message when longer than kDialogTitleMaxChars), the
// duration, colour and pointer into the settings, updates the shell (see NewSequenceShell)
// and ends with 1. Cancel, Escape and the close box clear dialogAccepted and end with 0,
// leaving the settings' other fields as they were. The settings must outlive the dialog.
// User-interface thread only.
class NewSequenceDialog final : public QDialog {
    Q_OBJECT

public:
    NewSequenceDialog(NewSequenceSettings &settings, NewSequenceShell shell);

public slots:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void initialise();
    void setFontClicked();
    void drawColourItem(const platform::OwnerDrawItem &item);
    void drawPointerItem(const platform::OwnerDrawItem &item);
    platform::OwnerDrawnList *makeOwnerDrawnList(int id, int x, int y, int w);

    NewSequenceSettings &settings_;
    NewSequenceShell shell_;
    QPlainTextEdit *title_ = nullptr;
    QComboBox *seconds_ = nullptr;
    platform::OwnerDrawnList *colours_ = nullptr;
    platform::OwnerDrawnList *pointers_ = nullptr;
    bool moved_ = false;
};

// Shows the dialog modally over shell.mainWindow on the settings and returns its result: 1
// after START, 0 after Cancel. User-interface thread only.
int showNewSequenceDialog(NewSequenceSettings &settings, const NewSequenceShell &shell);
