// A sequence's title text and font between the records and the dialogs' controls.
#include "sequences/sequence_text.h"

#include "platform/ui/control_id.h"
#include "platform/ui/font_dialog.h"
#include "platform/ui/message_box.h"
#include "sequences/title_card_font.h"

#include <QPlainTextEdit>

#include <cstring>

// Carries a title and its font between a sequence's stored form and a dialog's controls. Stored
// titles are UTF-8 with CR LF line breaks, while the edit control works on a QString with bare LF,
// so the two title converters belong together as a pair. Both dialog readers write to the caller's
// object only on success.
std::vector<platform::ControlSpec> titleAndFontControls(int editId, int setFontId, int width)
{
    using platform::ControlKind;
    constexpr int left = 7;
    constexpr int buttonWidth = 50;
    // The label starts at 62 and is width - 55 wide, so its right edge lines up with the edit's.
    constexpr int labelLeft = left + buttonWidth + 5;
    return {
        {0, ControlKind::StaticText, "Title", left, 7, 40, 8},
        {editId, ControlKind::MultiLineEdit, "", left, 17, width, 36},
        {setFontId, ControlKind::PushButton, "Set Font...", left, 58, buttonWidth, 14},
        {IDC_FONT_NAME, ControlKind::StaticText, "", labelLeft, 61, left + width - labelLeft, 8},
    };
}

QString titleForEdit(const std::string &title)
{
    QString text = QString::fromStdString(title);
    // Pairs go first: replacing lone CRs before them would turn one CR LF into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

std::string titleFromEdit(const QString &text)
{
    QString title = text;
    title.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return title.toStdString();
}

bool readDialogTitle(QWidget *dialog, int editId, const char *caption, std::string &title)
{
    const auto *edit = qobject_cast<const QPlainTextEdit *>(platform::findControl(dialog, editId));
    const std::string text = edit != nullptr ? titleFromEdit(edit->toPlainText()) : std::string();
    // Characters, not bytes: a title in any script gets the same room.
    if (QString::fromStdString(text).toUcs4().size() > kDialogTitleMaxChars) {
        platform::messageBox(dialog,
                             "The title is too long: it may have at most " +
                                 std::to_string(kDialogTitleMaxChars) +
                                 " characters, a line break counting as two.",
                             caption, platform::MB_OK | platform::MB_ICONWARNING);
        return false;
    }
    title = text;
    return true;
}

QString faceNameOf(const TitleFont &font)
{
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end.
    const auto bytes = static_cast<qsizetype>(strnlen(font.faceName.data(), font.faceName.size()));
    return QString::fromUtf8(font.faceName.data(), bytes);
}

bool chooseTitleFont(QWidget *owner, FontChoice &choice)
{
    platform::FontRequest request;
    if ((choice.flags & CF_INITTOLOGFONTSTRUCT) != 0)
        request.font = titleCardFont(choice.titleFont);
    request.colour = choice.textColour;
    request.effects = (choice.flags & CF_EFFECTS) != 0;
    request.scalableOnly = (choice.flags & CF_TTONLY) != 0;
    if ((choice.flags & CF_LIMITSIZE) != 0) {
        request.minPointSize = choice.sizeMin;
        request.maxPointSize = choice.sizeMax;
    }
    // The dialog works on the request alone, so a refusal leaves choice as it was.
    if (!platform::chooseFont(owner, request))
        return false;
    choice.titleFont = titleFontOf(request.font);
    choice.textColour = request.colour;
    // Held in tenths of a point: 120 means 12 points.
    choice.pointSize = request.pointSizeTenths;
    return true;
}
