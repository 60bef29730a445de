// Message boxes on QMessageBox.
#include "platform/ui/message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace platform {
namespace {

// Translates the platform's message box flags into a QMessageBox and the button clicked into an
// answer code. The icon is read from bits 4 to 7 of type and the button set from the lowest four,
// so the two combine freely: 0x31 is a warning with OK and Cancel.
QMessageBox::Icon iconOf(unsigned type)
{
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

int messageBox(QWidget *owner, const std::string &text, const std::string &caption, unsigned type)
{
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromStdString(caption));
    // Plain text: the program's sentences are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setIcon(iconOf(type));

    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton *cancel = nullptr;
    if ((type & 0xF) == MB_OKCANCEL)
        cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    // QMessageBox reports this button as clicked on Escape or the close box, so the comparison
    // after exec() covers those cases too. The box owns both buttons, and the pointers are valid
    // until it goes out of scope.
    box.setEscapeButton(cancel != nullptr ? cancel : ok);

    box.exec();
    if (cancel == nullptr)
        return IDOK;
    return box.clickedButton() == ok ? IDOK : IDCANCEL;
}

} // namespace platform
