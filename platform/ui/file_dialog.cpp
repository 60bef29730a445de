// The file-open dialog with a panel of the program's own and its notifications.
#include "platform/ui/file_dialog.h"

#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QListView>
#include <QShowEvent>

namespace platform {

FileOpenDialog::FileOpenDialog(QWidget *parent) : QFileDialog(parent)
{
    // The panel goes into the dialog's own layout, which only the widget-based dialog has.
    setOption(QFileDialog::DontUseNativeDialog, true);
    handle_ = registerWindow(this, [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });

    connect(this, &QFileDialog::currentChanged, this, [this](const QString &path) {
        currentPath_ = path;
        notify(CDN_SELCHANGE);
    });
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString &) {
        currentPath_.clear();
        notify(CDN_FOLDERCHANGE);
    });
}

FileOpenDialog::~FileOpenDialog()
{
    // Tearing the file list down may still report a current item; the panel is gone by then.
    panel_ = nullptr;
    unregisterWindow(handle_);
}

void FileOpenDialog::setPanel(QWidget *panel, HWND panelWindow)
{
    panel_ = panelWindow;
    auto *grid = qobject_cast<QGridLayout *>(layout());
    if (grid == nullptr || panel == nullptr)
        return;
    grid->addWidget(panel, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);
}

void FileOpenDialog::setFilter(const QString &description, const QString &patterns)
{
    setNameFilter(description);
    // The file list's model, not the dialog, decides what is listed; the dialog sets it again
    // only when another filter is chosen, and there is just this one.
    auto *list = findChild<QListView *>(QStringLiteral("listView"));
    if (auto *model = list != nullptr ? qobject_cast<QFileSystemModel *>(list->model()) : nullptr)
        model->setNameFilters(patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts));
}

QString FileOpenDialog::selectedFilePath() const
{
    if (currentPath_.isEmpty())
        return {};
    const QFileInfo info(currentPath_);
    if (info.isDir())
        return {};
    return info.absoluteFilePath();
}

QString FileOpenDialog::selectedSpec() const
{
    const QString path = selectedFilePath();
    return path.isEmpty() ? QString() : QFileInfo(path).fileName();
}

bool FileOpenDialog::makeCurrent(const QString &path)
{
    auto *list = findChild<QListView *>(QStringLiteral("listView"));
    auto *model = list != nullptr ? qobject_cast<QFileSystemModel *>(list->model()) : nullptr;
    if (model == nullptr)
        return false;
    const QModelIndex index = model->index(QFileInfo(path).absoluteFilePath());
    if (!index.isValid() || index.parent() != list->rootIndex())
        return false;
    list->setCurrentIndex(index);
    return true;
}

void FileOpenDialog::done(int result)
{
    // Only an acceptance asks the panel; QFileDialog reaches done(Accepted) once it has decided
    // that the choice is a file and not a folder to enter.
    if (result == QDialog::Accepted && notify(CDN_FILEOK) != 0)
        return;
    QFileDialog::done(result);
}

void FileOpenDialog::showEvent(QShowEvent *event)
{
    QFileDialog::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // As the platform's dialog does when it opens: the folder first, then the (empty) selection.
    notify(CDN_FOLDERCHANGE);
    notify(CDN_SELCHANGE);
}

LRESULT FileOpenDialog::notify(int code)
{
    if (panel_ == nullptr)
        return 0;
    NMHDR header{handle_, 0, code};
    return sendMessage(panel_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
}

} // namespace platform
