// The Open command.
#include "app/open_video.h"

#include "app/control_ids.h"
#include "app/main_menu.h"
#include "app/output_fps_dialog.h"
#include "app/sequence_list_procedures.h"
#include "app/shell_labels.h"
#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "app/toolbar_states.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "engine/open_preview_panel.h"
#include "platform/kernel/event.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_box.h"
#include "platform/ui/track_bar.h"
#include "platform/window/message_window.h"

#include <QFileDialog>

#include <sys/stat.h>

namespace {

// The path buffer holds 260 characters with its terminator.
constexpr std::size_t kMaxPathBytes = 259;

// Why a file that the probe refuses cannot be opened: "not found" only when it is not there.
const char *probeFailureText(const std::string &path)
{
    // stat follows symbolic links, so a link is judged by its target. A folder or a pipe gets the
    // "not a regular file" text, and a regular file that the probe refused is reported as not a
    // video.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return shell_text::kFileNotFound;
    return S_ISREG(info.st_mode) ? shell_text::kNotAVideo : shell_text::kNotARegularFile;
}

// A probe result of 0 means success. The message is shown here, so a caller that gets true only
// has to restore its own state.
bool probeFails(const std::string &path)
{
    if (editorEngine().probeVideoFile(path.c_str()) == 0)
        return false;
    platform::messageBox(shellWindows().mainWindow, probeFailureText(path), shell_text::kOpenFileCaption,
                         platform::MB_OK);
    return true;
}

// update() schedules a repaint and returns at once. The video window is asked separately because
// it is a window with its own painting.
void repaintMainWindow()
{
    if (QWidget *main = shellWindows().mainWindow) {
        main->update();
        if (shellWindows().videoWindow != nullptr)
            shellWindows().videoWindow->update();
    }
}

} // namespace

// Expects a path that has passed the probe and, when another video was open, that its source is
// stopped and its graph released. The steps run in a fixed order: open the source, build and run
// the graph, settle the output rate, then enable the controls.
void loadVideo(const std::string &path, std::int32_t fixedOutputFps)
{
    ShellState &state = shellState();
    ShellWindows &windows = shellWindows();
    EditorEngine &engine = editorEngine();

    // From here on openVideoCommand treats the next Open as a change of source.
    state.videoOpened = true;
    engine.openVideoSource(path.c_str());
    // Blocks until the source reports ready, so that the rate is read and the graph built after
    // that point.
    if (engine.sourceReadyEvent)
        engine.sourceReadyEvent->wait();

    setSliderPanelNumber(IDC_FRAME_RATE_LABEL, static_cast<std::int32_t>(engine.outputFps));
    setFrameRateSliderPosition(15);

    engine.buildDisplayGraph();
    // The video window is fitted between building and running, so playback starts in the right
    // rectangle.
    if (windows.videoWindow != nullptr)
        engine.fitVideoWindow(windows.videoWindow->handle());
    engine.runDisplayGraph();

    setPlayerToolbarEnabled(true);
    // Zero, as the Open command passes, leads to the dialog; a project's rate, say 12, is applied
    // without asking.
    if (fixedOutputFps > 0)
        applyFixedOutputFps(fixedOutputFps);
    else
        showOutputFpsDialog(1); // with the fps test running

    if (windows.menu != nullptr)
        windows.menu->setItemEnabled(ID_NEW_SEQUENCE, true);
    if (windows.frameRateSlider != nullptr)
        windows.frameRateSlider->setEnabled(true);
    if (windows.positionSlider != nullptr)
        windows.positionSlider->setEnabled(true);
    // The order counts: the whole toolbar is greyed first, then the New Sequence button alone is
    // enabled again.
    setSequenceToolbarEnabled(false);
    setNewSequenceButtonEnabled(true);
    repaintMainWindow();
}

namespace {

void deleteAllSequencesAndTracks()
{
    EditorEngine &engine = editorEngine();
    engine.deleteSoundTrackFiles();
    DeleteAllSequences(shellWindows().sequenceList);
}

} // namespace

std::optional<std::string> showOpenDialog()
{
    // The preview player and the first-selection rule last for the whole run.
    static OpenPreviewState previewState;
    // Empty on the first pass. After a refused path it holds the folder the user was in, so the
    // next dialog opens there.
    QString folder;
    for (;;) {
        platform::FileOpenDialog dialog(shellWindows().mainWindow);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFilter(shell_text::kOpenDialogFilter, QStringLiteral("*.avi;*.mpg;*.mpeg"));
        if (!folder.isEmpty())
            dialog.setDirectory(folder);
        auto *panel = new OpenPreviewPanel(editorEngine(), previewState, dialog);
        dialog.setPanel(panel, panel->handle());
        // Cancelling and accepting without a file both give nothing.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        std::string path = dialog.selectedFiles().front().toStdString();
        // The size is counted in UTF-8 bytes: 259 still passes and 260 is refused, so 130 letters
        // of two bytes each are already too long.
        if (path.size() <= kMaxPathBytes)
            return path;
        // A longer path would not fit the program's path buffer; refuse it rather than cut it.
        platform::messageBox(&dialog, "The path of the chosen file is longer than 259 characters.",
                             shell_text::kOpenFileCaption, platform::MB_OK);
        folder = dialog.directory().absolutePath();
    }
}

// Takes one of three roads: no video yet, a video with sequences, or a video without. With a video
// open the result is true even after a cancel or a refused file, because the old video is still
// there.
bool openVideoCommand()
{
    ShellState &state = shellState();
    EditorEngine &engine = editorEngine();

    if (!state.videoOpened) {
        const std::optional<std::string> path = showOpenDialog();
        if (!path || probeFails(*path))
            return false;
        loadVideo(*path, 0);
        return true;
    }

    // Playback rests while the questions are asked. Each later return that keeps the old video
    // must therefore run the graph again first.
    engine.stopDisplayGraph();
    platform::ListView *list = shellWindows().sequenceList;
    if (list != nullptr && list->rowCount() > 0) {
        const int answer = platform::messageBox(shellWindows().mainWindow, shell_text::kChangeSourceQuestion,
                                                shell_text::kChangeSourceCaption, platform::MB_OKCANCEL);
        if (answer != platform::IDOK) {
            engine.runDisplayGraph();
            return true;
        }
        // The sequences are given up only for a file that opens: one that does not (a text file
        // named .avi, say) is refused here as on the road without sequences, and the sequences,
        // their tracks and the open video stay.
        const std::optional<std::string> path = showOpenDialog();
        if (!path || probeFails(*path)) {
            engine.runDisplayGraph();
            return true;
        }
        // The old source and graph have to go before loadVideo builds new ones.
        engine.stopVideoSource();
        engine.releaseDisplayGraph();
        deleteAllSequencesAndTracks();
        loadVideo(*path, 0);
        return true;
    }

    const std::optional<std::string> path = showOpenDialog();
    if (!path || probeFails(*path)) {
        engine.runDisplayGraph();
        return true;
    }
    engine.stopVideoSource();
    engine.releaseDisplayGraph();
    loadVideo(*path, 0);
    return true;
}
