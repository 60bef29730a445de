// The editor's own help window: a text browser on the help page.
#include "app/help_window.h"

#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Opens the help page in one reusable window per owner. The object name given at creation is the
// key by which a later call finds the window among the owner's direct children, so both places
// must use the same constant. New or found, the window then loads the page and comes to the front.
constexpr char kWindowName[] = "helpWindow";
constexpr int kWidthPx = 640;
constexpr int kHeightPx = 600;

QWidget *makeHelpWindow(QWidget *owner)
{
    auto *window = new QWidget(owner, Qt::Window);
    window->setObjectName(kWindowName);
    auto *browser = new QTextBrowser(window);
    browser->setOpenExternalLinks(true);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    window->resize(kWidthPx, kHeightPx);
    // Connected before the first page is set, so that page already names the window; followed
    // links rename it too.
    QObject::connect(browser, &QTextBrowser::sourceChanged, window, [window, browser] {
        const QString title = browser->documentTitle();
        window->setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
    });
    return window;
}

} // namespace

void showHelpWindow(QWidget *owner, const QString &path)
{
    // A null owner has no children to search, so such a call builds a new window.
    QWidget *window =
        owner != nullptr ? owner->findChild<QWidget *>(kWindowName, Qt::FindDirectChildrenOnly) : nullptr;
    if (window == nullptr)
        window = makeHelpWindow(owner);
    auto *browser = window->findChild<QTextBrowser *>();
    // A file URL, so that the page's pictures and links resolve from its own folder.
    const QUrl page = QUrl::fromLocalFile(path);
    // setSource does not read the file again when the URL is unchanged, hence the explicit reload.
    if (browser->source() == page)
        browser->reload();
    else
        browser->setSource(page);
    window->show();
    window->raise();
    window->activateWindow();
}
