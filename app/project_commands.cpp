// The project commands of the File menu.
#include "app/project_commands.h"

#include "app/crash_recovery.h"
#include "app/main_menu.h"
#include "app/open_video.h"
#include "app/sequence_list_panel.h"
#include "app/sequence_list_procedures.h"
#include "app/shell_state.h"
#include "app/shell_texts.h"
#include "app/toolbar_states.h"
#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_box.h"
#include "platform/window/message_window.h"
#include "sequences/project_folder.h"

#include <QFileDialog>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr const char *kSaveCaption = "Save Project";
constexpr const char *kOpenCaption = "Open Project";
constexpr const char *kNoVideoText = "Open a video first: a project keeps the sequences recorded on a video.";
// The path buffer holds 260 characters with its terminator.
constexpr std::size_t kMaxPathBytes = 259;

// The folder of the project last saved or opened, offered by the next Save Project.
std::filesystem::path gLastProjectFolder;

// Returns the id of the button pressed. Callers go on only when it equals IDOK, so any other
// result counts as a refusal.
int ask(const std::string &text, const char *caption)
{
    return platform::messageBox(shellWindows().mainWindow, text, caption, platform::MB_OKCANCEL);
}

void tell(const std::string &text, const char *caption)
{
    platform::messageBox(shellWindows().mainWindow, text, caption, platform::MB_OK);
}

// Shared by Save and Open. It blocks until the dialog closes and returns nothing when the user
// cancels or no file is selected, so callers must test the result before using it.
std::optional<std::string> runFileDialog(const char *caption, QFileDialog::AcceptMode mode,
                                         const QString &filter, const std::filesystem::path &start)
{
    QFileDialog dialog(shellWindows().mainWindow, QString::fromUtf8(caption));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(mode);
    // Saving may name something that does not exist yet, hence AnyFile; opening accepts only a
    // file already on disk.
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    if (!start.empty()) {
        // The start path is split in two: "films/trip.tvrproj" opens the dialog in "films" with
        // "trip.tvrproj" preselected. An empty start leaves the dialog's own defaults.
        dialog.setDirectory(QString::fromStdString(start.parent_path().string()));
        dialog.selectFile(QString::fromStdString(start.filename().string()));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

// The project folder a Save dialog's answer names: the folder itself when the answer lies in
// one (its project.json), else the answer with ".tvrproj" added when it lacks it.
std::filesystem::path projectFolderOf(const std::filesystem::path &answer)
{
    if (answer.filename() == kProjectFileName)
        return answer.parent_path();
    if (answer.extension() == kProjectFolderSuffix)
        return answer;
    // The suffix is appended, not substituted, so a name with a dot survives: "trip.v2" becomes
    // "trip.v2.tvrproj".
    return answer.string() + kProjectFolderSuffix;
}

bool isEmptyFolder(const std::filesystem::path &folder)
{
    // A folder that cannot be read counts as not empty, so Save Project refuses it instead of
    // writing into it.
    std::error_code ec;
    return std::filesystem::is_empty(folder, ec) && !ec;
}

// The video to open for the project: its own path, or one the user locates. Empty after a
// refusal already shown.
std::string projectVideo(const Project &project)
{
    VideoFingerprint found;
    std::string path = project.videoPath;
    std::string problem;
    if (!readVideoFingerprint(path, found))
        problem = "The project's video " + path + " is not there or cannot be opened.";
    else if (!(found == project.fingerprint))
        problem = fingerprintDifference(project.fingerprint, found);
    // An empty problem text means that the stored path opened and its fingerprint matched, so the
    // user is asked nothing.
    if (problem.empty())
        return path;
    if (ask(problem + "\nLocate the video?", kOpenCaption) != platform::IDOK)
        return {};
    const std::optional<std::string> located =
        runFileDialog(kOpenCaption, QFileDialog::AcceptOpen,
                      QString::fromUtf8(shell_text::kOpenDialogFilter).replace(';', ' '),
                      std::filesystem::path(project.videoPath));
    if (!located)
        return {};
    if (located->size() > kMaxPathBytes) {
        tell("The path of the chosen file is longer than 259 characters.", kOpenCaption);
        return {};
    }
    if (!readVideoFingerprint(*located, found)) {
        tell("The file " + *located + " cannot be opened as a video.", kOpenCaption);
        return {};
    }
    // The located file has to pass the same comparison as the stored path, because the takes
    // belong to that video's content, not to its name. A mismatch ends the attempt without a
    // second file dialog.
    if (!(found == project.fingerprint)) {
        tell(fingerprintDifference(project.fingerprint, found) + "\nThe project was not opened.",
             kOpenCaption);
        return {};
    }
    return *located;
}

// Asks, for each take whose sound track is missing, whether to keep it silent. False when the
// user would rather not open the project.
bool acceptMissingTracks(const ProjectLoad &load)
{
    // The entries are zero-based indexes into the project's takes, so position 0 is shown to the
    // user as sequence 1. The first refusal ends the questions.
    for (std::size_t position : load.missingTracks) {
        const ProjectTake &take = load.project.takes[position];
        const std::string text = "The sound track " + take.soundTrackFile + " of sequence " +
                                 std::to_string(position + 1) + " (\"" + take.sequence.title +
                                 "\") is missing from the project.\nKeep the sequence without sound?";
        if (ask(text, kOpenCaption) != platform::IDOK)
            return false;
    }
    return true;
}

// Call this only after every check and question has passed: it tears down the current session and
// has no way back. The old graph and list go first, then the video is loaded, then the list is
// filled.
void replaceSession(const Project &project, const std::string &videoPath)
{
    EditorEngine &engine = editorEngine();
    ShellWindows &windows = shellWindows();
    if (shellState().videoOpened) {
        engine.stopDisplayGraph();
        engine.stopVideoSource();
        engine.releaseDisplayGraph();
        engine.deleteSoundTrackFiles();
        DeleteAllSequences(windows.sequenceList);
    }
    // The project's orientation and signature setting are handed to the engine before the video is
    // loaded.
    engine.setOutputGeometry(project.orientation, 0, 0, project.signatureOn);
    loadVideo(videoPath, project.outputFps);

    std::int32_t highestNumber = 0;
    for (const ProjectTake &take : project.takes) {
        auto sequence = std::make_unique<Sequence>(take.sequence);
        // sessionProject keeps a take's track location in soundTrackSource and clears the path
        // inside the sequence; here the location goes back into the sequence.
        sequence->soundTrackPath = take.soundTrackSource;
        // Takes numbered 2, 5 and 3 leave 5 here, and a project without takes leaves 0.
        highestNumber = std::max(highestNumber, sequence->number);
        // The title is copied before the sequence is moved into the list, since the local pointer
        // is null afterwards and the row still needs the text.
        const std::string title = sequence->title;
        engine.sequenceList.append(std::move(sequence));
        addSequenceRow(title, engine.sequenceList.count() - 1);
    }
    // New takes are numbered after the project's, so their tracks never take a project's name.
    engine.sequenceCounter = highestNumber;
    if (!project.takes.empty()) {
        if (windows.menu != nullptr)
            windows.menu->setItemEnabled(ID_SAVE, true);
        setSequenceToolbarEnabled(true);
    }
}

} // namespace

Project sessionProject(bool withFingerprint)
{
    EditorEngine &engine = editorEngine();
    Project project;
    project.videoPath = engine.videoPath.data();
    if (withFingerprint)
        readVideoFingerprint(project.videoPath, project.fingerprint);
    project.orientation = engine.orientation;
    project.signatureOn = engine.signatureOn;
    // The project stores a whole number of frames per second, rounded to nearest: a rate of 29.97
    // is saved as 30.
    project.outputFps = static_cast<std::int32_t>(std::lround(engine.outputFps.load()));
    for (std::int32_t p = 0; p < engine.sequenceList.count(); ++p) {
        const Sequence &sequence = engine.sequenceList.at(p);
        ProjectTake take;
        take.sequence = sequence;
        // Only the copy's path is cleared; the engine's own sequence keeps its track.
        take.sequence.soundTrackPath.clear();
        take.soundTrackSource = sequence.soundTrackPath;
        project.takes.push_back(std::move(take));
    }
    return project;
}

void saveProjectCommand()
{
    ShellState &state = shellState();
    if (state.recording || state.modalBusy)
        return;
    if (!state.videoOpened) {
        tell(kNoVideoText, kSaveCaption);
        return;
    }
    const std::optional<std::string> answer =
        runFileDialog(kSaveCaption, QFileDialog::AcceptSave, "Projects (*.tvrproj)", gLastProjectFolder);
    if (!answer)
        return;
    const std::filesystem::path folder = projectFolderOf(*answer);
    std::error_code ec;
    // Three cases follow. A folder already holding a project needs the user's consent, any other
    // existing file or non-empty folder is refused, and a new name or an empty folder goes
    // straight on.
    if (std::filesystem::exists(folder / kProjectFileName, ec)) {
        if (ask(folder.filename().string() + " already holds a project.\nReplace it?", kSaveCaption) !=
            platform::IDOK)
            return;
    } else if (std::filesystem::exists(folder, ec) &&
               (!std::filesystem::is_directory(folder, ec) || !isEmptyFolder(folder))) {
        tell(folder.string() + " is not a project folder. Choose another name.", kSaveCaption);
        return;
    }
    const Project project = sessionProject(true);
    // sessionProject does not report a failed fingerprint read, so a frame count of zero is the
    // sign of it here. Without a fingerprint, a later opening could not match the video.
    if (project.fingerprint.frameCount == 0) {
        tell("The video " + project.videoPath + " cannot be read any more; the project was not saved.",
             kSaveCaption);
        return;
    }
    const std::string error = saveProjectFolder(folder, project, nullptr);
    if (!error.empty()) {
        tell(error, kSaveCaption);
        return;
    }
    // Reached only after a successful save, so a failed one leaves the previous suggestion in
    // place.
    gLastProjectFolder = folder;
}

void openProjectCommand()
{
    ShellState &state = shellState();
    if (state.recording || state.modalBusy)
        return;
    // An empty folder is passed on as it is: joining the file name to it would give a non-empty
    // start path, and the dialog would preselect a file nobody chose.
    const std::optional<std::string> answer = runFileDialog(
        kOpenCaption, QFileDialog::AcceptOpen, "Projects (project.json)",
        gLastProjectFolder.empty() ? gLastProjectFolder : gLastProjectFolder / kProjectFileName);
    if (answer)
        openProjectFolder(*answer);
}

// Everything that can fail or be declined comes before replaceSession, so each early return leaves
// the session as it was.
bool openProjectFolder(const std::filesystem::path &given, bool remember)
{
    const ProjectLoad load = loadProjectFolder(given);
    if (!load.ok) {
        tell(load.error + "\nThe project was not opened.", kOpenCaption);
        return false;
    }
    const std::string videoPath = projectVideo(load.project);
    if (videoPath.empty() || !acceptMissingTracks(load))
        return false;
    // Asked last, and only when rows are listed, so nobody is asked to give up sequences for a
    // project that cannot be opened.
    platform::ListView *list = shellWindows().sequenceList;
    if (list != nullptr && list->rowCount() > 0 &&
        ask(shell_text::kChangeSourceQuestion, shell_text::kChangeSourceCaption) != platform::IDOK)
        return false;
    replaceSession(load.project, videoPath);
    // The argument may be the folder or the project file inside it; "trip.tvrproj/project.json" is
    // remembered as "trip.tvrproj".
    if (remember)
        gLastProjectFolder = given.filename() == kProjectFileName ? given.parent_path() : given;
    noteSessionChanged();
    return true;
}
