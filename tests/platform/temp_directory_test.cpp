// The private temporary directory: where it is, who may enter, that it is made once; and
// file deletion that never follows links or removes directories.
#include "platform/kernel/temp_directory.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using platform_test::ScratchFolder;

// Each failed check is recorded against the running test, but the ASSERT leaves only this
// function, so the caller carries on after a failed lstat.
void expectPrivateDirectory(const fs::path &dir)
{
    struct stat info {};
    // lstat describes the entry itself. With stat, a link to a directory of mode 0700 would pass
    // every check below.
    ASSERT_EQ(::lstat(dir.c_str(), &info), 0) << dir;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << dir << " is not a plain directory (a link?)";
    EXPECT_FALSE(S_ISLNK(info.st_mode)) << dir;
    // The mask 07777 keeps the set-id and sticky bits beside the permissions, so 0755 fails and so
    // does 01700.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << dir;
    EXPECT_EQ(info.st_uid, ::geteuid()) << dir;
}

TEST(TempDirectory, PrivateDirectoryIsOursInsideTheTemporaryDirectoryAndStable)
{
    const fs::path dir = platform::privateTempDirectory();
    ASSERT_FALSE(dir.empty());
    expectPrivateDirectory(dir);
    EXPECT_TRUE(dir.is_absolute());

    const char *tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset and gives /tmp; a relative one is made absolute so that it
    // can be compared.
    const fs::path base = fs::absolute((tmpdir && *tmpdir) ? fs::path(tmpdir) : fs::path("/tmp"));
    // Links are resolved on both sides, so a temporary directory reached through a link still
    // compares equal to its real path.
    EXPECT_EQ(fs::weakly_canonical(dir.parent_path()), fs::weakly_canonical(base));
    EXPECT_NE(dir.lexically_normal(), base.lexically_normal()) << "never the shared folder itself";

    EXPECT_EQ(platform::privateTempDirectory(), dir) << "made once per run";

    // Files made there can be written and deleted.
    const fs::path file = dir / "SoundTrack1.avi";
    // The unnamed stream closes at the end of this statement, so the file is complete on disk
    // before the next line looks for it.
    std::ofstream(file) << "x";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(platform::deleteFile(file));
    EXPECT_FALSE(fs::exists(file));
}

TEST(TempDirectory, EachNewDirectoryHasAFreshPrivateName)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    std::set<fs::path> made;
    for (int i = 0; i < 5; ++i) {
        const fs::path dir = platform::makePrivateDirectory(scratch.path());
        ASSERT_FALSE(dir.empty());
        expectPrivateDirectory(dir);
        EXPECT_EQ(dir.parent_path(), scratch.path());
        // The set refuses a path it already holds and returns false in `second`, which is how a
        // repeated name shows.
        EXPECT_TRUE(made.insert(dir).second) << dir << " made twice";
    }
}

TEST(TempDirectory, MakingFailsCleanlyWhereItCannot)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    const fs::path file = scratch.path() / "plain-file";
    std::ofstream(file) << "x";

    // A missing parent is not created on the way, and a plain file as parent fails the same way:
    // both give an empty path.
    EXPECT_TRUE(platform::makePrivateDirectory(scratch.path() / "missing").empty());
    EXPECT_TRUE(platform::makePrivateDirectory(file).empty());
    if (::geteuid() != 0) { // root writes anywhere
        const fs::path locked = scratch.path() / "locked";
        fs::create_directory(locked);
        // Read and search without write lets the folder be entered but no entry be made in it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_TRUE(platform::makePrivateDirectory(locked).empty());
        fs::permissions(locked, fs::perms::owner_all);
    }
}

TEST(TempDirectory, DeleteFileRemovesFilesAndLinksButNotTargetsOrDirectories)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    const fs::path target = scratch.path() / "target";
    const fs::path link = scratch.path() / "link";
    const fs::path folder = scratch.path() / "folder";
    std::ofstream(target) << "keep me";
    fs::create_symlink(target, link);
    fs::create_directory(folder);

    EXPECT_TRUE(platform::deleteFile(link));
    // symlink_status looks at the link's own entry, so the answer does not depend on the target,
    // which still exists.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(target)) << "deleting a link must not delete what it points to";

    EXPECT_FALSE(platform::deleteFile(folder));
    EXPECT_TRUE(fs::is_directory(folder));

    EXPECT_TRUE(platform::deleteFile(target));
    // True means that something was removed; a name with nothing behind it gives false, whether it
    // was deleted before or never existed.
    EXPECT_FALSE(platform::deleteFile(target)) << "already gone";
    EXPECT_FALSE(platform::deleteFile(scratch.path() / "never-was"));
}

// A process that makes and claims a private directory in `base`, as an editor does at its
// first recording, and lives until it is killed (or its pipe closes).
class OwnerProcess {
public:
    // Returns only after the child has reported: `report` brings the folder's path back, `hold`
    // keeps the child waiting. If a pipe or the fork fails, or the child cannot claim its folder,
    // dir() stays empty, which callers must check first.
    explicit OwnerProcess(const fs::path &base)
    {
        int report[2], hold[2];
        if (::pipe(report) != 0)
            return;
        if (::pipe(hold) != 0) {
            ::close(report[0]);
            ::close(report[1]);
            return;
        }
        // Both processes now have all four pipe ends, and each closes those it does not use. If
        // the child kept hold[1], its own copy would prevent the end of file it waits for.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(hold[1]);
            const fs::path dir = platform::makePrivateDirectory(base);
            // Claiming happens after the fork, so the lock belongs to the child and goes when the
            // child is killed, not when the test ends.
            const bool claimed = !dir.empty() && platform::claimPrivateDirectory(dir);
            // A bare newline reports failure, so the parent reads an empty path instead of
            // waiting.
            const std::string line = claimed ? dir.string() + "\n" : std::string("\n");
            (void)!::write(report[1], line.data(), line.size());
            ::close(report[1]);
            char byte;
            // Nothing is ever written to `hold`, so this read blocks until the write ends close.
            // The _exit after it skips the exit handlers and buffered output inherited from the
            // test process.
            while (::read(hold[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        std::string line;
        char c;
        // Reading stops at the newline, or at end of file if the child dies before reporting; the
        // latter works because the parent has closed its own report[1].
        while (::read(report[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        ::close(report[0]);
        dir_ = line;
    }
    ~OwnerProcess() { end(SIGKILL); }

    const fs::path &dir() const { return dir_; }
    pid_t pid() const { return pid_; }

    // Ends the process with `signal` and reaps it.
    void end(int signal)
    {
        // After a failed fork pid_ is -1, and kill(-1) would signal every process this user may
        // signal.
        if (pid_ > 0) {
            ::kill(pid_, signal);
            // Waiting makes sure the process is dead, and its lock with it, before the caller
            // looks for stale folders. The signal must therefore be one that ends the child, since
            // `hold` is closed only afterwards.
            int status = 0;
            ::waitpid(pid_, &status, 0);
            // Makes a second call harmless: tests end an owner early, and the destructor calls
            // end() again when the number may belong to another process.
            pid_ = -1;
        }
        if (hold_ >= 0) {
            ::close(hold_);
            hold_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    fs::path dir_;
};

bool listed(const std::vector<fs::path> &dirs, const fs::path &dir)
{
    // Paths are compared as spelled, with no links resolved, so `dir` must be written the way the
    // finder builds its entries from the base it was given.
    return std::find(dirs.begin(), dirs.end(), dir) != dirs.end();
}

// A killed editor's folder is found and removed with its tracks; a living one's is neither
// found nor removable; a reused process id changes nothing, as the lock dies with its owner.
TEST(StalePrivateDirectories, AKilledOwnersFolderIsRemovedALiveOnesIsKept)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    OwnerProcess killed(scratch.path());
    OwnerProcess living(scratch.path());
    ASSERT_FALSE(killed.dir().empty()) << "the first owner could not make and claim its folder";
    ASSERT_FALSE(living.dir().empty()) << "the second owner could not make and claim its folder";
    std::ofstream(killed.dir() / "SoundTrack1.avi") << "track";
    std::ofstream(living.dir() / "SoundTrack1.avi") << "track";

    // The lock names its owner.
    std::ifstream lock(living.dir() / platform::kOwnerLockName);
    // Both start at zero, so a missing or unreadable lock fails the two checks that follow.
    long pid = 0;
    unsigned long long start = 0;
    lock >> pid >> start;
    EXPECT_EQ(pid, static_cast<long>(living.pid()));
    EXPECT_GT(start, 0u);

    EXPECT_TRUE(platform::stalePrivateDirectories(scratch.path()).empty()) << "both owners live";
    EXPECT_FALSE(platform::removeStalePrivateDirectory(living.dir()));
    EXPECT_TRUE(fs::exists(living.dir() / "SoundTrack1.avi"));

    killed.end(SIGKILL);
    const std::vector<fs::path> stale = platform::stalePrivateDirectories(scratch.path());
    // Comparing the whole list also proves that the living owner's folder is absent from it.
    EXPECT_EQ(stale, std::vector<fs::path>{killed.dir()});
    EXPECT_TRUE(fs::exists(killed.dir())) << "finding removes nothing";
    EXPECT_TRUE(platform::removeStalePrivateDirectory(killed.dir()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(killed.dir())));
    EXPECT_TRUE(fs::exists(living.dir() / "SoundTrack1.avi")) << "the living owner's folder was touched";
    EXPECT_FALSE(platform::removeStalePrivateDirectory(killed.dir())) << "already gone";

    // This process's own folder is claimed too, and is alive.
    const fs::path own = platform::privateTempDirectory();
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(fs::is_regular_file(own / platform::kOwnerLockName));
    // Here the process asking is itself the owner, so a lock held by the caller must count as
    // alive too.
    EXPECT_FALSE(listed(platform::stalePrivateDirectories(own.parent_path()), own));
    EXPECT_FALSE(platform::removeStalePrivateDirectory(own));
}

// What the finder must never count or the removal never touch, each beside a real stale folder.
struct NotOursCase {
    const char *name;
    // Turns a stale folder into the case; returns the path that must not be listed or removed.
    fs::path (*make)(const fs::path &stale, const fs::path &base);
    // Applies to the folder at its old path, so it is false once the case has renamed it away.
    bool staleStillListed; // the altered folder itself is still a stale folder of ours
};

const NotOursCase kNotOurs[] = {
    {"OpenToOthers",
     [](const fs::path &stale, const fs::path &) {
         // Mode 0755 with the lock left intact, so the permissions alone must rule the folder out.
         fs::permissions(stale, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
         return stale;
     },
     false},
    {"NoOwnersLock",
     [](const fs::path &stale, const fs::path &) {
         fs::remove(stale / platform::kOwnerLockName);
         return stale;
     },
     false},
    {"LockIsALink",
     [](const fs::path &stale, const fs::path &base) {
         // The link's target holds two numbers, as a real lock does, so the refusal has to come
         // from the link and not from unreadable content.
         std::ofstream(base / "elsewhere") << "1 1\n";
         fs::remove(stale / platform::kOwnerLockName);
         fs::create_symlink(base / "elsewhere", stale / platform::kOwnerLockName);
         return stale;
     },
     false},
    {"LinkToAStaleFolder",
     [](const fs::path &stale, const fs::path &base) {
         const fs::path link = base / "tvr-linked";
         fs::create_symlink(stale, link);
         return link;
     },
     true},
    {"OtherName",
     [](const fs::path &stale, const fs::path &base) {
         // Renaming keeps the mode, lock and track, leaving the name as the only difference.
         const fs::path renamed = base / "abc-123456";
         fs::rename(stale, renamed);
         return renamed;
     },
     false},
    {"HoldsADirectory",
     [](const fs::path &stale, const fs::path &) {
         // Finding and removing differ here: the folder is still listed, yet its removal must be
         // refused.
         fs::create_directory(stale / "inner");
         return stale;
     },
     true},
};

TEST(StalePrivateDirectories, OnlyOurOwnFoldersAreCountedAndLinksAreNeverFollowed)
{
    for (const NotOursCase &c : kNotOurs) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        ASSERT_FALSE(scratch.path().empty());
        fs::path stale;
        {
            // The path is copied out before the scope ends; the destructor then kills the owner,
            // which makes the folder stale.
            OwnerProcess owner(scratch.path());
            stale = owner.dir();
        }
        ASSERT_FALSE(stale.empty());
        std::ofstream(stale / "SoundTrack1.avi") << "track";
        const fs::path target = c.make(stale, scratch.path());
        const std::vector<fs::path> found = platform::stalePrivateDirectories(scratch.path());
        EXPECT_EQ(listed(found, stale) && fs::exists(fs::symlink_status(stale)), c.staleStillListed);
        // When the case returns the stale folder itself, the check above has already covered it;
        // only a link or a new name needs its own.
        if (target != stale) {
            EXPECT_FALSE(listed(found, target));
        }
        EXPECT_FALSE(platform::removeStalePrivateDirectory(target));
        EXPECT_TRUE(fs::exists(fs::symlink_status(target)));
        if (fs::exists(stale)) {
            // A refusal must come before any deletion: with "inner" present, the track beside it
            // has to survive as well.
            EXPECT_TRUE(fs::exists(stale / "SoundTrack1.avi")) << "a file was removed";
        }
        if (fs::exists(stale))
            fs::permissions(stale, fs::perms::owner_all, fs::perm_options::replace);
    }
}

// Removal takes the files and links of the folder, never what a link points to.
TEST(StalePrivateDirectories, RemovalDeletesLinksNotTheirTargets)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    fs::path stale;
    {
        OwnerProcess owner(scratch.path());
        stale = owner.dir();
    }
    ASSERT_FALSE(stale.empty());
    const fs::path outside = scratch.path() / "precious";
    std::ofstream(outside) << "keep me";
    fs::create_symlink(outside, stale / "SoundTrack1.avi");
    // This link leads to the parent of the folder being removed, so following it would take
    // "precious" too. A link to a directory also must not block removal as a real subdirectory
    // does.
    fs::create_symlink(scratch.path(), stale / "SoundTrack2.avi");
    ASSERT_TRUE(platform::removeStalePrivateDirectory(stale));
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::is_directory(scratch.path()));
}

} // namespace

// Taking over a killed editor's folder (crash recovery): the files stay, the lock names this
// process from then on, and neither a second taker nor the finder of stale folders gets it; a
// living editor's folder cannot be taken.
TEST(StalePrivateDirectories, AKilledOwnersFolderIsTakenOverOnceAndKeepsItsFiles)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    OwnerProcess killed(scratch.path());
    OwnerProcess living(scratch.path());
    ASSERT_FALSE(killed.dir().empty());
    ASSERT_FALSE(living.dir().empty());
    std::ofstream(killed.dir() / "project.json") << "{}";

    EXPECT_FALSE(platform::adoptStalePrivateDirectory(living.dir())) << "its owner lives";
    // The same folder is refused now and accepted after the kill, so the owner's death is what
    // makes the difference.
    EXPECT_FALSE(platform::adoptStalePrivateDirectory(killed.dir())) << "its owner lives yet";
    killed.end(SIGKILL);
    ASSERT_TRUE(platform::adoptStalePrivateDirectory(killed.dir()));
    EXPECT_TRUE(fs::exists(killed.dir() / "project.json"));
    std::ifstream lock(killed.dir() / platform::kOwnerLockName);
    long pid = 0;
    lock >> pid;
    EXPECT_EQ(pid, static_cast<long>(::getpid()));
    // The taken folder now has a living owner in this process, and the other never lost its own,
    // so none is left to find.
    EXPECT_TRUE(platform::stalePrivateDirectories(scratch.path()).empty());
    EXPECT_FALSE(platform::adoptStalePrivateDirectory(killed.dir())) << "taken already";
    EXPECT_FALSE(platform::removeStalePrivateDirectory(killed.dir()));
    EXPECT_FALSE(fs::exists(killed.dir() / (std::string(platform::kOwnerLockName) + ".new")));
}
