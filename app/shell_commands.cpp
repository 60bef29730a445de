// Save, Output frame rate, Play sequences, Help and About.
#include "app/shell_commands.h"

#include "app/about_box.h"
#include "app/control_ids.h"
#include "app/help_page_path.h"
#include "app/help_window.h"
#include "app/main_window_builder.h"
#include "app/output_fps_dialog.h"
#include "app/sequence_list_dialogs.h"
#include "app/sequence_list_procedures.h"
#include "app/shell_labels.h"
#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "engine/editor_engine.h"
#include "platform/kernel/event.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_box.h"
#include "platform/window/message_window.h"
#include "render/compression_dialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <memory>

namespace {

// How long Play sequences waits for the frame pump's first pass before it gives up: the pump
// runs on the display graph's clock, so only a graph that failed to run takes this long.
constexpr std::uint32_t kPumpPassTimeoutMs = 10000;

int sequenceRowCount()
{
    platform::ListView *list = shellWindows().sequenceList;
    return list != nullptr ? list->rowCount() : 0;
}

void restoreMainWindowAfterPlayback()
{
    EditorEngine &engine = editorEngine();
    const auto rate = static_cast<std::int32_t>(engine.outputFps);
    engine.setFrameRate(rate);
    setSliderPanelNumber(IDC_POSITION_LABEL, 0);
    setFrameRateSliderPosition(rate);
    setStateLine(shell_text::kStateStop);
    if (QWidget *main = shellWindows().mainWindow) {
        main->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        placeMainWindow(main); // back to its 535 x 500 client area
        main->show();
    }
    engine.runDisplayGraph();
}

} // namespace

void saveCommand()
{
    editorEngine().stopDisplayGraph();
    shellState().modalBusy = true;
    // The dialog chooses the compressors and the file and runs the render; the display graph
    // is run again by the dialog or by the render.
    CompressionShell shell;
    shell.windows.mainWindow = shellWindows().mainWindow;
    shell.windows.listPanel = shellWindows().listPanel;
    shell.windows.sequenceList = shellWindows().sequenceList;
    showCompressionDialog(editorEngine(), shell);
    shellState().modalBusy = false;
}

void outputFrameRateCommand()
{
    if (sequenceRowCount() == 0) {
        showOutputFpsDialog(0);
        return;
    }
    const int answer = platform::messageBox(shellWindows().mainWindow, shell_text::kChangeFpsQuestion,
                                            shell_text::kChangeFpsCaption, platform::MB_OKCANCEL);
    if (answer != platform::IDOK)
        return;
    DeleteAllSequences(shellWindows().sequenceList);
    showOutputFpsDialog(0);
}

void playSequencesCommand()
{
    EditorEngine &engine = editorEngine();
    const int rows = sequenceRowCount();
    auto pumpPass = std::make_shared<platform::Event>(false, false);
    engine.pumpPassEvent.store(pumpPass);
    engine.collectSequences(shellWindows().sequenceList, rows);
    engine.stopDisplayGraph();
    engine.runDisplayGraph();
    engine.setSoundSourceActive(true);
    engine.startSequencePlayback();

    shellState().modalBusy = true;
    // The playback window clears modalBusy when it closes.
    if (pumpPass->wait(kPumpPassTimeoutMs))
        sequenceListDialogs().sequencePlaybackWindow(rows);
    shellState().modalBusy = false;
    restoreMainWindowAfterPlayback();
}

void helpCommand()
{
    const QString path = helpPagePath(QCoreApplication::applicationDirPath());
    if (!QFileInfo::exists(path)) {
        const std::string text = "Could not open the help file " + path.toStdString() + ".";
        platform::messageBox(shellWindows().mainWindow, text, "Help", platform::MB_OK);
        return;
    }
    // A desktop without a launcher or a browser still gets its help.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        showHelpWindow(shellWindows().mainWindow, path);
}

void aboutCommand() { showAboutBox(shellWindows().mainWindow); }
