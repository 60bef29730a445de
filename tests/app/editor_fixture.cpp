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

void startTestEditor()
{
    platform::resetQuitState();
    editorEngine().resetPlayer();
    startEditor();
    pumpEvents();
}

void tearDownTestEditor()
{
    // As the exit procedure does: no graph thread may outlive the video it shows.
    editorEngine().stopDisplayGraph();
    if (QWidget *main = shellWindows().mainWindow)
        delete main;
    editorEngine().stopVideoSource();
    editorEngine().releaseDisplayGraph();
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

