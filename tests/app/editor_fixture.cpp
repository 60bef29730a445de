// The editor inside a test process.
#include "editor_fixture.h"

#include "app/editor_program.h"
#include "app/shell_state.h"
#include "engine/editor_engine.h"
#include "platform/com/class_registry.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/window/message_loop.h"
#include "platform/window/message_window.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

void startTestEditor()
{
    platform::resetQuitState();
    editorEngine().resetPlayer();
    startEditor();
    pumpEvents();
}

void tearDownTestEditor()
{
    stopModalWatchers();
    if (QWidget *main = shellWindows().mainWindow)
        delete main;
    resetShell();
    editorEngine().resetPlayer();
    platform::clearClassOverrides();
    pumpEvents();
    platform::resetQuitState();
}

QWidget *panelControl(QWidget *panel, int id)
{
    return platform::findControl(panel, id);
}

QString panelText(QWidget *panel, int id)
{
    return QString::fromStdString(platform::controlText(panel, id));
}

void pumpEvents(int ms)
{
    QTest::qWait(ms);
}

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {
// The watchers of the running test; the next test must not inherit them.
std::vector<QPointer<QTimer>> &liveWatchers()
{
    static std::vector<QPointer<QTimer>> watchers;
    return watchers;
}
} // namespace

void stopModalWatchers()
{
    for (QPointer<QTimer> &timer : liveWatchers())
        if (timer)
            timer->deleteLater();
    liveWatchers().clear();
}

std::shared_ptr<std::vector<ModalRecord>> answerModals(const QString &buttonText,
                                                        std::function<void(QWidget *)> answer, int count)
{
    auto records = std::make_shared<std::vector<ModalRecord>>();
    auto *timer = new QTimer(qApp);
    auto elapsedTicks = std::make_shared<int>(0);
    auto answered = std::make_shared<QPointer<QWidget>>();
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (++*elapsedTicks > 500 || static_cast<int>(records->size()) >= count) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == answered->data() || !modal->isVisible())
            return;
        auto *box = qobject_cast<QMessageBox *>(modal);
        // A watcher with an answer handles dialogs; one without handles message boxes.
        if ((box != nullptr) == static_cast<bool>(answer))
            return;
        *answered = modal;
        ModalRecord record{modal->windowTitle(), {}};
        if (box != nullptr) {
            record.text = box->text();
            records->push_back(record);
            for (QAbstractButton *button : box->buttons()) {
                if (button->text().remove('&') == buttonText) {
                    button->click();
                    return;
                }
            }
            box->reject();
            return;
        }
        records->push_back(record);
        answer(modal);
    });
    timer->start(10);
    liveWatchers().push_back(timer);
    return records;
}
