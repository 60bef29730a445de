// The modal answerer: one polling timer that hands each new modal window to the next action.
#include "tests/support/modal_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <deque>

namespace tvr_test {
namespace {

constexpr int kPollMs = 10;

struct PendingAction {
    std::function<void(QWidget *)> action;
    QDeadlineTimer deadline;
};

class ModalAnswerer : public QObject {
public:
    ModalAnswerer() : QObject(QCoreApplication::instance())
    {
        timer_.setInterval(kPollMs);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    }

    void enqueue(std::function<void(QWidget *)> action, int timeoutMs)
    {
        pending_.push_back({std::move(action), QDeadlineTimer(timeoutMs)});
        timer_.start();
    }

    bool idle() const { return pending_.empty(); }

private:
    void poll()
    {
        while (!pending_.empty() && pending_.front().deadline.hasExpired())
            pending_.pop_front();
        if (pending_.empty()) {
            timer_.stop();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            lastHandled_ = nullptr;
            return;
        }
        // The window already answered may still be on screen for a moment after its button
        // was clicked; a destroyed one no longer matches even if a new one gets its address.
        if (modal == lastHandled_)
            return;
        lastHandled_ = modal;
        PendingAction next = std::move(pending_.front());
        pending_.pop_front();
        next.action(modal);
    }

    QTimer timer_;
    std::deque<PendingAction> pending_;
    QPointer<QWidget> lastHandled_;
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

void onNextModal(std::function<void(QWidget *modal)> action, int timeoutMs)
{
    answerer().enqueue(std::move(action), timeoutMs);
}

std::shared_ptr<ModalRecord> answerNextModal(const QString &buttonText, int timeoutMs)
{
    auto record = std::make_shared<ModalRecord>();
    onNextModal(
        [record, buttonText](QWidget *modal) {
            *record = describeModal(modal);
            clickButton(modal, buttonText);
        },
        timeoutMs);
    return record;
}

std::shared_ptr<ModalRecord> keyOnNextModal(int key, int timeoutMs)
{
    auto record = std::make_shared<ModalRecord>();
    onNextModal(
        [record, key](QWidget *modal) {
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
        },
        timeoutMs);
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
