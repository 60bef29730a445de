// The file-open dialog with a panel of the program's own beside its file list, and the
// notifications that tell the panel about the dialog's selection, folder and confirmation.
#pragma once

#include "platform/window/message.h"

#include <QFileDialog>
#include <QString>

namespace platform {

// Notification codes the dialog sends to its panel in WM_NOTIFY (lParam points to an NMHDR
// whose hwndFrom is the dialog's handle and whose code is one of these).
constexpr int CDN_FIRST = -601;
constexpr int CDN_SELCHANGE = CDN_FIRST - 1;    // the selected item changed
constexpr int CDN_FOLDERCHANGE = CDN_FIRST - 2; // another folder is shown
constexpr int CDN_FILEOK = CDN_FIRST - 5;       // the user confirms; a nonzero answer keeps it open

// A non-native QFileDialog (the same on every desktop and under the offscreen platform) that
// carries a panel in a new column of its layout, to the right of the file list, and reports
// to the panel's window procedure (the panel must be a registered window, see
// window_registry.h) by sending WM_NOTIFY on the user-interface thread:
//   CDN_SELCHANGE    when the current item of the file list changes (the user's click or key),
//                    and once when the dialog is first shown, with nothing selected yet;
//   CDN_FOLDERCHANGE when another folder is entered, and once when the dialog is first shown,
//                    before that first CDN_SELCHANGE;
//   CDN_FILEOK       when the dialog is about to be accepted; a nonzero answer from the
//                    procedure keeps the dialog open.
// A cancelled dialog sends nothing: the panel sees it end when it is destroyed with the dialog.
// User-interface thread only.
class FileOpenDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit FileOpenDialog(QWidget *parent = nullptr);
    ~FileOpenDialog() override;

    HWND handle() const { return handle_; }

    // Puts the panel beside the file list (the dialog takes ownership) and sends it the
    // notifications above. panelWindow is the panel's registered handle. Once, before showing.
    void setPanel(QWidget *panel, HWND panelWindow);

    // One filter as the platform's dialog takes it: the description shown exactly as given,
    // and its patterns separated by ';' ("*.avi;*.mpg;*.mpeg"). QFileDialog alone would read
    // the patterns out of the description, split at spaces only.
    void setFilter(const QString &description, const QString &patterns);

    // The name of the selected file without its folder ("" when no file is selected, or when
    // the current item is a folder): what the platform answers to CDM_GETSPEC.
    QString selectedSpec() const;
    // The selected file's full path, or "" as above: the answer to CDM_GETFILEPATH.
    QString selectedFilePath() const;

    // Makes the file the current item of the file list, as the user's keyboard does, so that
    // the dialog notifies CDN_SELCHANGE. The file list loads folders in the background: false
    // when the file is not (yet) in the shown folder's list.
    bool makeCurrent(const QString &path);

    // Confirms the choice as the Open button does (a folder is entered, a file accepted).
    using QFileDialog::accept;
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    LRESULT notify(int code);

    HWND handle_ = nullptr;
    HWND panel_ = nullptr;
    QString currentPath_;
    bool shownOnce_ = false;
};

} // namespace platform
