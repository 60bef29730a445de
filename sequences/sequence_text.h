// A sequence's title text and font as the new-sequence and title dialogs edit them.
#pragma once

#include "platform/ui/dialog_template.h"
#include "sequences/font_choice.h"

#include <QString>

#include <string>
#include <vector>

class QWidget;

// The font name label of both dialogs.
inline constexpr int IDC_FONT_NAME = 1057;

// The block both dialogs open with, `width` dialog units wide from the top left: the label
// "Title" over the multi-line title edit, then "Set Font..." with the font name label beside
// it. The block is 72 dialog units high.
std::vector<platform::ControlSpec> titleAndFontControls(int editId, int setFontId, int width);

// The most characters the dialogs take for a title; a line break counts as two (CR LF).
inline constexpr int kDialogTitleMaxChars = 259;

// The title as a multi-line edit shows it: each CR LF, and a lone CR, becomes a line feed.
QString titleForEdit(const std::string &title);

// An edit's text as a title (UTF-8): each line feed becomes CR LF, the line break the title
// card and the sequence list both know.
std::string titleFromEdit(const QString &text);

// Reads the multi-line edit with the id among dialog's controls into title. A text longer than
// kDialogTitleMaxChars characters is refused with a message box over dialog, captioned
// caption: title is then left as it was and the result is false. User-interface thread only.
bool readDialogTitle(QWidget *dialog, int editId, const char *caption, std::string &title);

// The face name of the description, as the dialogs' font label shows it.
QString faceNameOf(const TitleFont &font);

// Opens the platform's font dialog over owner on the record: it starts from the record's
// font description (with CF_INITTOLOGFONTSTRUCT; read by titleCardFont, as the title card
// reads it) and text colour, offers the colour with CF_EFFECTS, scalable faces only with
// CF_TTONLY and the sizes sizeMin to sizeMax with CF_LIMITSIZE. OK writes the chosen font
// (titleFontOf), colour and point size (tenths) into the record at once and returns true;
// Cancel leaves the record as it was and returns false. User-interface thread only.
bool chooseTitleFont(QWidget *owner, FontChoice &choice);
