// The modal answerer: one polling timer that hands each new modal window to the next action.
#include "tests/support/modal_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>

namespace tvr_test {
namespace {

constexpr int kPollMs = 10;

// Hands a failure to the test framework that runs the current test.
void reportFailure(const QString &message, const std::source_location &where)
{
    const QByteArray text = message.toUtf8();
    if (QTest::currentTestFunction() != nullptr) {
        QTest::qFail(text.constData(), where.file_name(), static_cast<int>(where.line()));
        return;
    }
    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << text.constData();
        return;
    }
    qFatal("%s:%u: %s (outside of any test)", where.file_name(), where.line(), text.constData());
}

bool currentTestFailed()
{
    if (QTest::currentTestFunction() != nullptr)
        return QTest::currentTestFailed();
    return ::testing::Test::HasFailure();
}

// The running test's name, "" between tests.
QString currentTestName()
{
    if (const char *function = QTest::currentTestFunction())
        return QString::fromUtf8(function);
    if (const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info())
        return QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    return {};
}

QString where(const std::source_location &place)
{
    return QStringLiteral("%1:%2").arg(QString::fromUtf8(place.file_name())).arg(place.line());
}

// Makes a modal window's exec() return: a dialog is rejected, another window closed.
void dismiss(QWidget *modal)
{
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    else
        modal->close();
}

bool isUp(QWidget *modal) { return modal != nullptr && modal->isVisible(); }

struct PendingAction {
    std::function<void(QWidget *)> action;
    QDeadlineTimer deadline;
    int timeoutMs;
    std::source_location where;
    bool mustClose; // the action promises to take the window down
    bool optional;  // no window within the time is an answer too
    QString test;   // the test that queued it
};

// A window an action promised to take down, watched until it is gone or its time is up.
struct ClosingWatch {
    QPointer<QWidget> modal;
    QString title;
    QDeadlineTimer deadline;
    int timeoutMs;
    std::source_location where;
};

class ModalAnswerer : public QObject {
public:
    ModalAnswerer() : QObject(QCoreApplication::instance())
    {
        timer_.setInterval(kPollMs);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    }

    void enqueue(PendingAction action)
    {
        // A new answer belongs to a new step of a test: windows from here on are its own.
        sweep_ = QDeadlineTimer();
        dropLeftOver();
        action.test = currentTestName();
        pending_.push_back(std::move(action));
        timer_.start();
    }

    bool idle() const { return pending_.empty(); }

private:
    void poll()
    {
        dropLeftOver();
        dropExpired();
        checkWatches();
        QWidget *modal = QApplication::activeModalWidget();
        if (!isUp(modal)) {
            lastHandled_ = nullptr;
        } else if (modal != lastHandled_) {
            // The window already answered may still be on screen for a moment after its button
            // was clicked; a destroyed one no longer matches even if a new one gets its address.
            if (!pending_.empty())
                answer(modal);
            else if (sweepActive())
                rejectUnanswered(modal);
        }
        if (pending_.empty() && watches_.empty() && !sweepActive())
            timer_.stop();
    }

    // After an answer expired, every modal window that comes is rejected until the test ends or
    // queues a new answer: the window the answer was for may still come once a busy main thread
    // gets to it, and it can only belong to the test whose answer expired.
    bool sweepActive() const { return !sweep_.hasExpired() && currentTestName() == sweepTest_; }

    void dropExpired()
    {
        while (!pending_.empty() && pending_.front().deadline.hasExpired()) {
            expiredAt_ = pending_.front().where;
            sweepTest_ = currentTestName();
            sweep_ = QDeadlineTimer(QDeadlineTimer::Forever);
            if (pending_.front().optional) {
                pending_.pop_front();
                continue;
            }
            // The answers are taken in order: once one has expired the later ones would be
            // handed to the wrong windows.
            for (const PendingAction &late : pending_) {
                if (late.optional)
                    continue;
                reportFailure(QStringLiteral("no modal window came within %1 ms for the answer queued at %2")
                                  .arg(late.timeoutMs)
                                  .arg(where(late.where)),
                              late.where);
            }
            pending_.clear();
        }
    }

    // Answers a finished test left behind would take the windows of the next one.
    void dropLeftOver()
    {
        const QString test = currentTestName();
        if (pending_.empty() || pending_.front().test == test)
            return;
        for (const PendingAction &left : pending_) {
            if (left.optional)
                continue;
            reportFailure(QStringLiteral("the answer queued at %1 in %2 was never used: no modal window came "
                                         "before that test ended")
                              .arg(where(left.where), left.test),
                          left.where);
        }
        pending_.clear();
    }

    void rejectUnanswered(QWidget *modal)
    {
        lastHandled_ = modal;
        reportFailure(
            QStringLiteral("the modal window \"%1\" came after the answer queued at %2 had expired; "
                           "rejected")
                .arg(modal->windowTitle(), where(expiredAt_)),
            expiredAt_);
        dismiss(modal);
    }

    void answer(QWidget *modal)
    {
        lastHandled_ = modal;
        PendingAction next = std::move(pending_.front());
        pending_.pop_front();
        QPointer<QWidget> guard(modal);
        const QString title = modal->windowTitle();
        const bool failedBefore = currentTestFailed();
        next.action(modal);
        if (!isUp(guard))
            return;
        if (!failedBefore && currentTestFailed()) {
            // The action's own check failed and returned early: its window must not stay in exec().
            dismiss(guard);
            return;
        }
        if (next.mustClose)
            watches_.push_back({guard, title, QDeadlineTimer(next.timeoutMs), next.timeoutMs, next.where});
    }

    void checkWatches()
    {
        for (auto it = watches_.begin(); it != watches_.end();) {
            if (!isUp(it->modal)) {
                it = watches_.erase(it);
                continue;
            }
            // A window it opened on top (a message box over a dialog) keeps it up meanwhile.
            if (it->deadline.hasExpired() && QApplication::activeModalWidget() == it->modal) {
                reportFailure(QStringLiteral("the modal window \"%1\" answered by %2 was still open %3 ms "
                                             "later; rejected")
                                  .arg(it->title, where(it->where))
                                  .arg(it->timeoutMs),
                              it->where);
                dismiss(it->modal);
                it = watches_.erase(it);
                continue;
            }
            ++it;
        }
    }

    QTimer timer_;
    std::deque<PendingAction> pending_;
    std::deque<ClosingWatch> watches_;
    QPointer<QWidget> lastHandled_;
    QDeadlineTimer sweep_;           // expired unless a late window is being waited for
    std::source_location expiredAt_; // where the answer that expired last was queued
    QString sweepTest_;              // the test that was running then
};

ModalAnswerer &answerer()
{
    static QPointer<ModalAnswerer> instance;
    if (instance.isNull())
        instance = new ModalAnswerer;
    return *instance;
}

QString plainButtonText(const QAbstractButton *button)
{
    QString text = button->text();
    return text.remove(QLatin1Char('&'));
}

QString iconName(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Information:
        return QStringLiteral("information");
    case QMessageBox::Warning:
        return QStringLiteral("warning");
    case QMessageBox::Critical:
        return QStringLiteral("critical");
    case QMessageBox::Question:
        return QStringLiteral("question");
    default:
        return QStringLiteral("none");
    }
}

} // namespace

ModalRecord describeModal(QWidget *modal)
{
    ModalRecord record;
    record.seen = true;
    record.title = modal->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        record.text = box->text();
        record.iconKind = iconName(box->icon());
    }
    for (QAbstractButton *button : modal->findChildren<QAbstractButton *>()) {
        if (button->isVisible())
            record.buttons << plainButtonText(button);
    }
    return record;
}

bool clickButton(QWidget *modal, const QString &text)
{
    for (QAbstractButton *button : modal->findChildren<QAbstractButton *>()) {
        if (button->isEnabled() && button->isVisible() && plainButtonText(button) == text) {
            button->click();
            return true;
        }
    }
    return false;
}

void chooseFile(QFileDialog *dialog, const QString &path)
{
    dialog->selectFile(path);
    // selectFile() leaves the file name field alone while the field has the focus, which it gets
    // once the dialog is up; how soon depends on the machine's load. The whole path typed in the
    // field is what accept() then takes, whatever the folder's listing has got to.
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(QFileInfo(path).absoluteFilePath());
}

bool acceptFileDialog(QWidget *modal, const QString &path, std::source_location where)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    if (dialog == nullptr) {
        reportFailure(
            QStringLiteral("the modal window \"%1\" is no file dialog; expected one to choose %2 in")
                .arg(modal->windowTitle(), path),
            where);
        dismiss(modal);
        return false;
    }
    chooseFile(dialog, path);
    // Accepted from the event loop, not inside the answerer: a box the dialog opens over itself
    // (a refusal of the path) must find the answerer free.
    QTimer::singleShot(0, dialog, [dialog, path, where] {
        static_cast<QDialog *>(dialog)->accept();
        if (!dialog->isVisible() || QApplication::activeModalWidget() != dialog)
            return;
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        reportFailure(
            QStringLiteral("the file dialog \"%1\" stayed open after choosing %2 (its file name field "
                           "says \"%3\", its folder is %4); rejected")
                .arg(dialog->windowTitle(), path, name != nullptr ? name->text() : QString(),
                     dialog->directory().absolutePath()),
            where);
        dismiss(dialog);
    });
    return true;
}

void onNextModal(std::function<void(QWidget *modal)> action, int timeoutMs, std::source_location where)
{
    answerer().enqueue({std::move(action), QDeadlineTimer(timeoutMs), timeoutMs, where, false, false, {}});
}

namespace {

std::shared_ptr<ModalRecord> queueButtonAnswer(const QString &buttonText, int timeoutMs,
                                               std::source_location where, bool optional)
{
    auto record = std::make_shared<ModalRecord>();
    auto action = [record, buttonText, where](QWidget *modal) {
        *record = describeModal(modal);
        if (!clickButton(modal, buttonText)) {
            reportFailure(
                QStringLiteral("the modal window \"%1\" has no enabled button \"%2\" (buttons: %3); "
                               "rejected")
                    .arg(record->title, buttonText, record->buttons.join(QStringLiteral(", "))),
                where);
            dismiss(modal);
        }
    };
    answerer().enqueue({std::move(action), QDeadlineTimer(timeoutMs), timeoutMs, where, true, optional, {}});
    return record;
}

} // namespace

std::shared_ptr<ModalRecord> answerNextModal(const QString &buttonText, int timeoutMs,
                                             std::source_location where)
{
    return queueButtonAnswer(buttonText, timeoutMs, where, false);
}

std::shared_ptr<ModalRecord> answerNextModalIfAny(const QString &buttonText, int timeoutMs,
                                                  std::source_location where)
{
    return queueButtonAnswer(buttonText, timeoutMs, where, true);
}

std::shared_ptr<ModalRecord> keyOnNextModal(int key, int timeoutMs, std::source_location where)
{
    auto record = std::make_shared<ModalRecord>();
    auto action = [record, key](QWidget *modal) {
        *record = describeModal(modal);
        if (key == Qt::Key_unknown) {
            modal->close();
            return;
        }
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QWidget *target = modal->focusWidget() != nullptr ? modal->focusWidget() : modal;
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    };
    answerer().enqueue({std::move(action), QDeadlineTimer(timeoutMs), timeoutMs, where, true, false, {}});
    return record;
}

QWidget *waitForModal(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (QWidget *modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible())
            return modal;
        QEventLoop pause;
        QTimer::singleShot(kPollMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return nullptr;
}

bool allModalsAnswered() { return answerer().idle(); }

} // namespace tvr_test
