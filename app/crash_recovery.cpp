// The recovery writer's thread, the recovery folder's life, and the offer at start.
#include "app/crash_recovery.h"

#include "app/project_commands.h"
#include "app/shell_state.h"
#include "engine/editor_engine.h"
#include "platform/kernel/temp_directory.h"
#include "platform/window/message_window.h"
#include "sequences/project_folder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kRecoveryCaption = "Recovery";

// Removes a recovery folder of this process and what is in it (files and links only).
void removeOwnFolder(const std::filesystem::path &folder)
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
        if (!entry.is_directory(ec))
            ::unlink(entry.path().c_str());
    ::rmdir(folder.c_str());
}

// Writes the latest session it was given on a thread of its own. The folder and the copies are
// the thread's while it runs and the UI thread's only once it is idle; `lock_` guards the
// hand-over fields.
class RecoveryWriter {
public:
    // A normal exit of the process (the editor itself ends through quick_exit, after
    // endSessionRecovery) leaves no folder behind; only a crash does.
    ~RecoveryWriter() { finish(true); }

    void submit(Project project)
    {
        {
            std::lock_guard guard(lock_);
            pending_ = std::move(project);
            busy_ = true;
        }
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        wake_.notify_all();
    }

    // Waits for the thread to end; removes the folder when asked to.
    void finish(bool removeFolder)
    {
        {
            std::lock_guard guard(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
        if (removeFolder && !folder_.empty())
            removeOwnFolder(folder_);
        folder_.clear();
        copies_ = {};
        fingerprintPath_.clear();
        std::lock_guard guard(lock_);
        quit_ = false; // a later editor in the same process starts the writer again
    }

    void waitIdle()
    {
        std::unique_lock guard(lock_);
        idle_.wait(guard, [this] { return !busy_; });
    }

    // Makes an adopted folder this editor's; before the first submit.
    void adopt(const std::filesystem::path &folder)
    {
        waitIdle();
        folder_ = folder;
        copies_ = {};
    }

    // Leaves the folder as it is, now and at exit, for the next editor to offer again; a later
    // take makes a folder of its own.
    void forget()
    {
        waitIdle();
        folder_.clear();
        copies_ = {};
    }

    std::filesystem::path folder()
    {
        waitIdle();
        return folder_;
    }

    RecoveryWriterState state()
    {
        std::lock_guard guard(lock_);
        return {busy_, lastWriteSeconds_};
    }

private:
    void run()
    {
        for (;;) {
            std::optional<Project> project;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [this] { return quit_ || pending_.has_value(); });
                if (pending_) {
                    project = std::move(pending_);
                    pending_.reset();
                } else if (quit_) {
                    busy_ = false;
                    idle_.notify_all();
                    return;
                }
            }
            const auto started = std::chrono::steady_clock::now();
            write(*project);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
            std::lock_guard guard(lock_);
            lastWriteSeconds_ = took.count();
            if (!pending_) {
                busy_ = false;
                idle_.notify_all();
            }
        }
    }

    void write(Project &project)
    {
        if (project.takes.empty()) {
            if (!folder_.empty())
                removeOwnFolder(folder_);
            folder_.clear();
            copies_ = {};
            return;
        }
        if (folder_.empty()) {
            const std::filesystem::path base = recoveryBase();
            if (!base.empty())
                folder_ = platform::makePrivateDirectory(base);
            if (folder_.empty() || !platform::claimPrivateDirectory(folder_)) {
                qWarning("The recovery folder could not be made in %s; the takes are not kept for a crash.",
                         base.c_str());
                if (!folder_.empty())
                    ::rmdir(folder_.c_str());
                folder_.clear();
                return;
            }
        }
        // One reading per video: a program stream is scanned whole to count its frames.
        if (project.videoPath != fingerprintPath_) {
            fingerprintPath_.clear();
            if (!readVideoFingerprint(project.videoPath, fingerprint_)) {
                qWarning("The video %s cannot be read; the recovery copy was not written.",
                         project.videoPath.c_str());
                return;
            }
            fingerprintPath_ = project.videoPath;
        }
        project.fingerprint = fingerprint_;
        const std::string error = saveProjectFolder(folder_, project, &copies_);
        if (!error.empty())
            qWarning("The recovery copy was not written: %s", error.c_str());
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<Project> pending_; // guarded by lock_
    bool busy_ = false;              // guarded by lock_
    bool quit_ = false;              // guarded by lock_
    double lastWriteSeconds_ = 0.0;  // guarded by lock_
    std::thread thread_;
    // The writing thread's while it runs; the UI thread's once idle.
    std::filesystem::path folder_;
    TrackCopies copies_;
    std::string fingerprintPath_; // the video fingerprint_ belongs to; the writing thread's
    VideoFingerprint fingerprint_;
};

RecoveryWriter &writer()
{
    static RecoveryWriter instance;
    return instance;
}

QString recordedWhen(const std::filesystem::path &folder)
{
    const QFileInfo info(QString::fromStdString((folder / kProjectFileName).string()));
    return info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

bool askYesNo(const QString &text)
{
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kRecoveryCaption), text,
                    QMessageBox::Yes | QMessageBox::No, shellWindows().mainWindow);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

std::filesystem::path recoveryBase()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path root;
    if (state != nullptr && state[0] == '/') {
        root = state;
    } else {
        const char *home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/')
            return {};
        root = std::filesystem::path(home) / ".local" / "state";
    }
    const std::filesystem::path base = root / "tesselvideorecorder" / "recovery";
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    struct stat info {};
    if (::lstat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return {};
    if ((info.st_mode & 07777) != 0700 && ::chmod(base.c_str(), 0700) != 0)
        return {};
    return base;
}

void noteSessionChanged()
{
    if (!shellState().videoOpened)
        return;
    writer().submit(sessionProject(false));
}

void offerRecovery()
{
    const std::filesystem::path base = recoveryBase();
    if (base.empty())
        return;
    for (const std::filesystem::path &folder : platform::stalePrivateDirectories(base)) {
        if (!platform::adoptStalePrivateDirectory(folder))
            continue; // another editor took it first
        const ProjectLoad load = loadProjectFolder(folder);
        if (!load.ok && load.newerFormat) {
            writer().adopt(folder);
            writer().forget(); // a newer editor's, for it to offer
            return;
        }
        if (!load.ok || load.project.takes.empty()) {
            removeOwnFolder(folder); // a crash before the first copy stood: nothing to recover
            continue;
        }
        const std::size_t count = load.project.takes.size();
        const QString text = QStringLiteral("Recover %1 %2 recorded on %3 from %4?")
                                 .arg(count)
                                 .arg(count == 1 ? QStringLiteral("sequence") : QStringLiteral("sequences"))
                                 .arg(recordedWhen(folder),
                                      QFileInfo(QString::fromStdString(load.project.videoPath)).fileName());
        if (!askYesNo(text)) {
            removeOwnFolder(folder);
            continue;
        }
        writer().adopt(folder);
        if (!openProjectFolder(folder, false))
            writer().forget(); // offered again at the next start
        return;
    }
}

void endSessionRecovery() { writer().finish(true); }

std::filesystem::path recoveryFolder() { return writer().folder(); }

void waitForRecoveryWriter() { writer().waitIdle(); }

RecoveryWriterState recoveryWriterState() { return writer().state(); }
