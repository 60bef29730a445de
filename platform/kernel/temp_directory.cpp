// The private temporary directory made with mkdtemp.
#include "platform/kernel/temp_directory.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::mutex gTempLock;
std::filesystem::path gTempDirectory; // guarded by gTempLock

void removeTempDirectoryIfEmpty()
{
    std::lock_guard lock(gTempLock);
    if (!gTempDirectory.empty())
        ::rmdir(gTempDirectory.c_str()); // fails, harmlessly, while files remain
}

std::filesystem::path temporaryBase()
{
    const char *tmpdir = std::getenv("TMPDIR");
    std::filesystem::path base = (tmpdir && *tmpdir) ? tmpdir : "/tmp";
    // Relative to the working directory at first use, not at every later use.
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(base, ec);
    return ec ? base : absolute;
}

} // namespace

std::filesystem::path makePrivateDirectory(const std::filesystem::path &base)
{
    std::string pattern = (base / "tvr-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return {};
    // mkdtemp makes the directory itself, 0700 and ours; this guards against a base that is
    // not what it seems (a file system that ignores modes, say).
    struct stat info {};
    if (::lstat(pattern.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 07777) != 0700) {
        ::rmdir(pattern.c_str());
        return {};
    }
    return pattern;
}

std::filesystem::path privateTempDirectory()
{
    std::lock_guard lock(gTempLock);
    if (gTempDirectory.empty()) {
        gTempDirectory = makePrivateDirectory(temporaryBase());
        // Both ways out: exit() and platform::endProcess (quick_exit).
        static const bool cleanupRegistered = std::atexit(removeTempDirectoryIfEmpty) == 0 &&
                                              std::at_quick_exit(removeTempDirectoryIfEmpty) == 0;
        (void)cleanupRegistered;
    }
    return gTempDirectory;
}

bool deleteFile(const std::filesystem::path &file)
{
    // unlink refuses directories and removes a link rather than its target.
    return ::unlink(file.c_str()) == 0;
}

} // namespace platform
