// AtomicFile: the target changes only at the commit, to the whole new file; everything else
// leaves it as it was and no temporary file behind; targets that are no regular file are
// refused. sameFile sees one file through links.
#include "platform/kernel/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using Scratch = platform_test::ScratchFolder;

// A missing file reads as an empty string, just like an empty one, so tests that care check the
// names in the folder as well.
std::string contents(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement.
// Existing contents are replaced.
void put(const fs::path &file, const std::string &text) { std::ofstream(file, std::ios::binary) << text; }

void write(const platform::AtomicFile &file, const std::string &text)
{
    // Expects a single call to take all the bytes. A failed ASSERT here leaves only this helper;
    // the calling test is marked failed but goes on.
    ASSERT_EQ(::write(file.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The names in `folder`, sorted.
std::vector<std::string> names(const fs::path &folder)
{
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    // A directory iterator promises no order, and the tests compare with fixed lists.
    std::sort(found.begin(), found.end());
    return found;
}

TEST(AtomicFile, TheTargetKeepsItsOldBytesUntilTheCommitAndThenHoldsTheNewOnes)
{
    Scratch scratch;
    const fs::path target = scratch.path() / "film.avi";
    put(target, "old film");
    // The mask belongs to the whole process, so it is fixed only around create and then put back.
    // It makes the mode at the end predictable: 0666 without 022 is 0644.
    const mode_t oldMask = ::umask(022);
    platform::AtomicFile file;
    ASSERT_EQ(file.create(target), 0);
    ::umask(oldMask);
    write(file, "new film, whole");
    EXPECT_EQ(contents(target), "old film");
    // The temporary file must share the target's folder, because a rename is atomic only within
    // one file system.
    EXPECT_EQ(file.temporaryPath().parent_path(), scratch.path());
    // Two names: the untouched target and the temporary file.
    EXPECT_EQ(names(scratch.path()).size(), 2u);

    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(contents(target), "new film, whole");
    EXPECT_EQ(names(scratch.path()), std::vector<std::string>{"film.avi"});
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // A file made by mkstemp has mode 0600; this catches such a private mode staying on the
    // finished film.
    EXPECT_EQ(info.st_mode & 0777, 0644u) << "an ordinary new file's mode";
}

TEST(AtomicFile, AbandonedOrDestroyedFilesLeaveTheTargetAndNoTemporaryFile)
{
    Scratch scratch;
    const fs::path target = scratch.path() / "film.avi";
    put(target, "old film");
    {
        platform::AtomicFile file;
        ASSERT_EQ(file.create(target), 0);
        write(file, "half a film");
        file.abandon();
        EXPECT_EQ(file.fd(), -1);
    }
    {
        // Here the destructor alone must clean up, and as the target never existed, new.avi must
        // not appear either.
        platform::AtomicFile file;
        ASSERT_EQ(file.create(scratch.path() / "new.avi"), 0);
        write(file, "half a film");
    }
    EXPECT_EQ(names(scratch.path()), std::vector<std::string>{"film.avi"});
    EXPECT_EQ(contents(target), "old film");
}

TEST(AtomicFile, TwoWritersOfOneTargetEachGetTheirOwnFileAndTheLastCommitWins)
{
    Scratch scratch;
    const fs::path target = scratch.path() / "film.avi";
    platform::AtomicFile first, second;
    ASSERT_EQ(first.create(target), 0);
    ASSERT_EQ(second.create(target), 0);
    // Both files are open at once. Under a shared name the two texts would land in one file.
    EXPECT_NE(first.temporaryPath(), second.temporaryPath());
    write(first, "first film");
    write(second, "second film");
    ASSERT_EQ(first.commit(), 0);
    ASSERT_EQ(second.commit(), 0);
    EXPECT_EQ(contents(target), "second film");
    EXPECT_EQ(names(scratch.path()), std::vector<std::string>{"film.avi"});
}

TEST(AtomicFile, ALinkedTargetIsReplacedWhereTheLinkPoints)
{
    Scratch scratch;
    fs::create_directory(scratch.path() / "films");
    const fs::path real = scratch.path() / "films" / "film.avi";
    const fs::path link = scratch.path() / "latest.avi";
    put(real, "old film");
    fs::create_symlink(real, link);
    platform::AtomicFile file;
    ASSERT_EQ(file.create(link), 0);
    write(file, "new film");
    ASSERT_EQ(file.commit(), 0);
    // A plain rename onto the link would put a regular file in its place and leave the real film
    // old, so both the link and the film behind it are checked.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(real), "new film");
}

TEST(AtomicFile, TargetsThatCannotBeAFileAreRefusedBeforeAnythingIsMade)
{
    Scratch scratch;
    const fs::path folder = scratch.path() / "folder";
    fs::create_directory(folder);
    // Opening a FIFO for writing normally blocks until a reader comes, so create has to refuse it
    // rather than wait.
    const fs::path fifo = scratch.path() / "pipe.avi";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char *label;
        fs::path target;
        int error;
    };
    // Each case expects its own errno value. The long name has 300 + 4 = 304 bytes, above the
    // usual limit of 255.
    const Case cases[] = {
        {"a folder", folder, EISDIR},
        {"a FIFO", fifo, EINVAL},
        {"a missing folder", scratch.path() / "missing" / "film.avi", ENOENT},
        {"a name longer than the folder takes", scratch.path() / (std::string(300, 'n') + ".avi"),
         ENAMETOOLONG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        platform::AtomicFile file;
        EXPECT_EQ(file.create(c.target), c.error);
        EXPECT_EQ(file.fd(), -1);
    }
    // Only the two entries made by the test remain, so no refused create left a temporary file.
    EXPECT_EQ(names(scratch.path()), (std::vector<std::string>{"folder", "pipe.avi"}));

    // A name just within the limit still gets its temporary file.
    platform::AtomicFile longest;
    // 251 + 4 = 255 bytes, exactly the usual limit. A temporary name made by adding to the
    // target's name would be too long here.
    const fs::path target = scratch.path() / (std::string(251, 'n') + ".avi");
    ASSERT_EQ(longest.create(target), 0);
    ASSERT_EQ(longest.commit(), 0);
    EXPECT_TRUE(fs::exists(target));
}

TEST(AtomicFile, SameFileSeesOneFileThroughEveryKindOfName)
{
    Scratch scratch;
    const fs::path film = scratch.path() / "film.avi";
    const fs::path other = scratch.path() / "other.avi";
    put(film, "film");
    // The same bytes as film.avi, so a comparison by content would wrongly match the two.
    put(other, "film");
    fs::create_hard_link(film, scratch.path() / "hard.avi");
    fs::create_symlink(film, scratch.path() / "soft.avi");
    fs::create_directory(scratch.path() / "sub");
    EXPECT_TRUE(platform::sameFile(film, film));
    EXPECT_TRUE(platform::sameFile(film, scratch.path() / "hard.avi"));
    EXPECT_TRUE(platform::sameFile(film, scratch.path() / "soft.avi"));
    // The path differs as text and matches only once the folders are resolved.
    EXPECT_TRUE(platform::sameFile(film, scratch.path() / "sub" / ".." / "film.avi"));
    EXPECT_FALSE(platform::sameFile(film, other)) << "equal bytes are not the same file";
    // A name that does not exist gives false, not an error.
    EXPECT_FALSE(platform::sameFile(film, scratch.path() / "missing.avi"));
}

} // namespace
