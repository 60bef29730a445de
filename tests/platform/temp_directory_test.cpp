// The private temporary directory: where it is, who may enter, that it is made once; and
// file deletion that never follows links or removes directories.
#include "platform/kernel/temp_directory.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using platform_test::ScratchFolder;

void expectPrivateDirectory(const fs::path &dir)
{
    struct stat info {};
    ASSERT_EQ(::lstat(dir.c_str(), &info), 0) << dir;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << dir << " is not a plain directory (a link?)";
    EXPECT_FALSE(S_ISLNK(info.st_mode)) << dir;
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
    const fs::path base = fs::absolute((tmpdir && *tmpdir) ? fs::path(tmpdir) : fs::path("/tmp"));
    EXPECT_EQ(fs::weakly_canonical(dir.parent_path()), fs::weakly_canonical(base));
    EXPECT_NE(dir.lexically_normal(), base.lexically_normal()) << "never the shared folder itself";

    EXPECT_EQ(platform::privateTempDirectory(), dir) << "made once per run";

    // Files made there can be written and deleted.
    const fs::path file = dir / "SoundTrack1.avi";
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
        EXPECT_TRUE(made.insert(dir).second) << dir << " made twice";
    }
}

TEST(TempDirectory, MakingFailsCleanlyWhereItCannot)
{
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    const fs::path file = scratch.path() / "plain-file";
    std::ofstream(file) << "x";

    EXPECT_TRUE(platform::makePrivateDirectory(scratch.path() / "missing").empty());
    EXPECT_TRUE(platform::makePrivateDirectory(file).empty());
    if (::geteuid() != 0) { // root writes anywhere
        const fs::path locked = scratch.path() / "locked";
        fs::create_directory(locked);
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
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(target)) << "deleting a link must not delete what it points to";

    EXPECT_FALSE(platform::deleteFile(folder));
    EXPECT_TRUE(fs::is_directory(folder));

    EXPECT_TRUE(platform::deleteFile(target));
    EXPECT_FALSE(platform::deleteFile(target)) << "already gone";
    EXPECT_FALSE(platform::deleteFile(scratch.path() / "never-was"));
}

} // namespace
