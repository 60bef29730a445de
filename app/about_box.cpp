// The About box from its template.
#include "app/about_box.h"

#include "app/control_ids.h"
#include "app/panel_templates.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPixmap>

// Builds a modal dialog from the shared template, puts the picture into its label, ties the button
// with control id 1 to acceptance and turns the dialog's result into 1 or 0.
int showAboutBox(QWidget *owner)
{
    QDialog dialog(owner);
    const platform::DialogTemplate &layout = aboutBoxTemplate();
    dialog.setWindowTitle(QString::fromStdString(layout.caption));
    platform::buildDialogContents(&dialog, layout);
    dialog.setFixedSize(dialog.size());
    // A control that is absent or not a QLabel casts to null, and the box then opens without its
    // picture.
    if (auto *picture = qobject_cast<QLabel *>(platform::findControl(&dialog, IDB_ABOUT_PICTURE))) {
        picture->setPixmap(QPixmap(QString(":/bitmaps/%1.png").arg(IDB_ABOUT_PICTURE)));
        picture->setScaledContents(true);
    }
    if (auto *ok = qobject_cast<QAbstractButton *>(platform::findControl(&dialog, 1)))
        QObject::connect(ok, &QAbstractButton::clicked, &dialog, &QDialog::accept);
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}
