// The private temporary directory made with mkdtemp, its owner's lock, and the finding and
// removal of the directories of processes that have ended.
#include "platform/kernel/temp_directory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char *kDirectoryPrefix = "tvr-";
constexpr std::size_t kRandomPartLength = 6; // mkdtemp's XXXXXX

std::mutex gTempLock;
std::filesystem::path gTempDirectory; // guarded by gTempLock

// A file descriptor closed with its holder.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
};

struct DirectoryClose {
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using DirectoryPtr = std::unique_ptr<DIR, DirectoryClose>;

// The names in the open directory `dirFd` but "." and "..", through a descriptor of its own
// (the caller's stays open). False when it cannot be read.
bool entryNames(int dirFd, std::vector<std::string> &names)
{
    const int copy = ::dup(dirFd);
    if (copy < 0)
        return false;
    DirectoryPtr dir(::fdopendir(copy));
    if (!dir) {
        ::close(copy);
        return false;
    }
    ::rewinddir(dir.get());
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return true;
}

// Whether the open directory `dirFd` holds nothing but the owner's lock.
bool holdsOnlyTheLock(int dirFd)
{
    std::vector<std::string> names;
    return entryNames(dirFd, names) && (names.empty() || (names.size() == 1 && names[0] == kOwnerLockName));
}

void removeTempDirectoryIfEmpty()
{
    std::lock_guard lock(gTempLock);
    if (gTempDirectory.empty())
        return;
    // Files left in it are kept, and so is the lock that tells who left them.
    Descriptor dir(::open(gTempDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0 || !holdsOnlyTheLock(dir.fd))
        return;
    ::unlinkat(dir.fd, kOwnerLockName, 0);
    ::rmdir(gTempDirectory.c_str()); // fails, harmlessly, if a file came meanwhile
}

// This process's start, in clock ticks since boot (field 22 of /proc/self/stat); 0 unknown.
unsigned long long processStartTicks()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in field 2 may hold spaces and parentheses: count from its end.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number)
        if (number == 22)
            return std::strtoull(field.c_str(), nullptr, 10);
    return 0;
}

bool isOursWithMode0700(const struct stat &info)
{
    return info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

bool namedAsMade(const std::string &name)
{
    return name.size() == std::strlen(kDirectoryPrefix) + kRandomPartLength &&
           name.rfind(kDirectoryPrefix, 0) == 0;
}

// Opens the directory if it is named as made and is a private directory of ours (not a link), and its owner's
// lock if that is a regular file of ours (not a link); then takes the lock without waiting. The lock
// descriptor is -1 unless all of that held, i.e. unless the directory's owner has ended. The
// lock stays taken while `lockFd` is open.
void openStale(const std::filesystem::path &directory, Descriptor &dirFd, Descriptor &lockFd)
{
    if (!namedAsMade(directory.filename().string()))
        return;
    dirFd.fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (dirFd.fd < 0 || ::fstat(dirFd.fd, &info) != 0 || !S_ISDIR(info.st_mode) || !isOursWithMode0700(info))
        return;
    Descriptor lock(::openat(dirFd.fd, kOwnerLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (lock.fd < 0 || ::fstat(lock.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return;
    if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0)
        return; // its owner lives (or another process is removing it right now)
    std::swap(lockFd.fd, lock.fd);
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
    std::string pattern = (base / (std::string(kDirectoryPrefix) + "XXXXXX")).string();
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

bool claimPrivateDirectory(const std::filesystem::path &directory)
{
    // Locked under a name no one looks at, then put in place at once: an owner's lock seen under
    // its own name is always held by a living owner or left by one that ended.
    const std::filesystem::path fresh = directory / (std::string(kOwnerLockName) + ".new");
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    char text[64];
    const int length =
        std::snprintf(text, sizeof text, "%ld %llu\n", static_cast<long>(::getpid()), processStartTicks());
    const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && length > 0 &&
                    ::write(fd, text, static_cast<std::size_t>(length)) == length &&
                    ::rename(fresh.c_str(), (directory / kOwnerLockName).c_str()) == 0;
    if (!ok) {
        ::unlink(fresh.c_str());
        ::close(fd);
        return false;
    }
    // Left open on purpose: the lock lasts as long as the process.
    return true;
}

std::vector<std::filesystem::path> stalePrivateDirectories()
{
    return stalePrivateDirectories(temporaryBase());
}

std::vector<std::filesystem::path> stalePrivateDirectories(const std::filesystem::path &base)
{
    std::vector<std::filesystem::path> stale;
    DirectoryPtr dir(::opendir(base.c_str()));
    if (!dir)
        return stale;
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (!namedAsMade(name))
            continue;
        Descriptor dirFd(-1), lockFd(-1);
        openStale(base / name, dirFd, lockFd);
        if (lockFd.fd >= 0)
            stale.push_back(base / name);
    }
    return stale;
}

bool removeStalePrivateDirectory(const std::filesystem::path &directory)
{
    Descriptor dirFd(-1), lockFd(-1);
    openStale(directory, dirFd, lockFd);
    if (lockFd.fd < 0)
        return false;
    // Only files and links are ours to remove; a directory inside keeps the folder whole.
    std::vector<std::string> names;
    if (!entryNames(dirFd.fd, names))
        return false;
    for (const std::string &name : names) {
        struct stat info {};
        if (::fstatat(dirFd.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
            return false;
    }
    for (const std::string &name : names)
        if (name != kOwnerLockName)
            ::unlinkat(dirFd.fd, name.c_str(), 0);
    ::unlinkat(dirFd.fd, kOwnerLockName, 0);
    return ::rmdir(directory.c_str()) == 0;
}

bool adoptStalePrivateDirectory(const std::filesystem::path &directory)
{
    Descriptor dirFd(-1), lockFd(-1);
    openStale(directory, dirFd, lockFd);
    // The old lock stays held while the new one replaces it, so no one else sees the directory
    // stale in between.
    return lockFd.fd >= 0 && claimPrivateDirectory(directory);
}

std::filesystem::path privateTempDirectory()
{
    std::lock_guard lock(gTempLock);
    if (gTempDirectory.empty()) {
        gTempDirectory = makePrivateDirectory(temporaryBase());
        if (!gTempDirectory.empty())
            claimPrivateDirectory(gTempDirectory);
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
