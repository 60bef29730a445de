// Dialog templates as data, and the builder that turns one into child widgets with control ids.
#pragma once

#include <QFont>

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace platform {

enum class ControlKind {
    GroupBox,
    StaticText,
    StaticPicture,
    TrackBar,
    ListView,
    PushButton,
    DefPushButton,
    CheckBox,
    Edit,
    MultiLineEdit,
    ComboBoxDropDownList, // a drop-down list to choose from; no edit field
    ListBox,
    ProgressBar,
    ComboBoxDropDown, // a drop-down list with an edit field
    ManualCheckBox,   // a check box whose state only the program changes; a click only notifies
};

// One control of a template. Texts are UTF-8; the rectangle is in dialog units.
struct ControlSpec {
    int id; // 0: no id
    ControlKind kind;
    std::string text;
    int x, y, w, h;
    bool hidden = false;
};

struct DialogTemplate {
    int id;
    std::string caption; // empty: the window title is left alone
    int w, h;            // dialog units
    std::vector<ControlSpec> controls;
};

// The dialog font: 8-point MS Sans Serif where it exists, else the system's sans-serif face at
// 11 pixels, narrowed until its average letter is no wider than the 6-pixel base unit so that
// texts laid out for the base units fit their rectangles. Needs a QApplication.
QFont dialogFont();

// Sizes dialog to the template's w x h dialog units, gives it the dialog font (and the caption
// as window title when there is one), and creates each control as a child, in template order,
// at its pixel rectangle with its id, text and visibility. The first control ends up on top
// of its siblings, as in the platform's dialogs. Kinds and the widgets they become:
//   GroupBox: platform::GroupBox (frame only when the text is empty; lets the mouse through),
//   StaticText: QLabel with the text exactly as given, top-left aligned, wrapped only when its
//     rectangle has room for two lines, never elided; StaticPicture: an empty QLabel,
//   TrackBar: platform::TrackBar, ListView: platform::ListView,
//   PushButton / DefPushButton: QPushButton (the latter the default button), CheckBox and
//     ManualCheckBox: QCheckBox (the manual one emits clicked() without changing its state),
//   Edit: QLineEdit, MultiLineEdit: QPlainTextEdit, ListBox: QListWidget,
//   ComboBoxDropDownList / ComboBoxDropDown: QComboBox without / with an edit field (the
//     template height is that of the open list; the closed box keeps its own height),
//   ProgressBar: platform::ProgressBar.
// Returns dialog. User-interface thread only.
QWidget *buildDialogContents(QWidget *dialog, const DialogTemplate &layout);

// Writes the UTF-8 text into the control with the id among parent's descendants (a label's or
// button's text, an edit field's contents, a group box's title, a combo box's edit text).
// Does nothing when there is no such control.
void setControlText(QWidget *parent, int id, const std::string &text);

// The control's text as UTF-8, or "" when there is no such control.
std::string controlText(const QWidget *parent, int id);

// Writes value as signed decimal text into the control.
void setNumberLabel(QWidget *panel, int id, std::int32_t value);

} // namespace platform
