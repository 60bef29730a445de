// AtomicFile: a file written under a temporary name beside its target and renamed over the
// target only once it is whole, so that no reader ever sees a half-written file under its name.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// One output file in the making. `create` makes a new file with a unique name in the target's
// folder (O_EXCL, the mode of an ordinary new file: 0666 less the umask); `commit` flushes it
// to the disk and renames it over the target; anything else (an `abandon`, the destructor, a
// failed commit) removes it. A target that is a symbolic link is replaced at the file the link
// names, so the link keeps pointing at the new film. A process killed before the commit leaves
// the target as it was and a file named ".NAME.XXXXXX.part" beside it.
//
// Not thread-safe: one owner at a time (the file writer guards it with its own lock).
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(AtomicFile &&other) noexcept;
    AtomicFile &operator=(AtomicFile &&other) noexcept;
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // 0, or the errno that stops it: EISDIR (the target is a folder), EINVAL (it is something
    // else that is not a regular file: a FIFO, a device), ENAMETOOLONG (its name is longer than
    // its folder allows), ENOENT / ENOTDIR (no such folder), EACCES / EROFS (the folder cannot
    // be written), or whatever creating the file gives.
    int create(const std::filesystem::path &target);

    // The open descriptor of the temporary file (read and write), -1 when there is none.
    int fd() const { return fd_; }
    const std::filesystem::path &target() const { return target_; }
    const std::filesystem::path &temporaryPath() const { return temporary_; }

    // fsync, close, rename over the target, fsync of the folder. 0, or the errno of the step
    // that failed, in which case the temporary file is gone and the target untouched.
    int commit();

    // Closes and removes the temporary file; the target is untouched. Safe to repeat.
    void abandon();

private:
    int fd_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
};

// True when the two paths name one existing file (the same device and inode), also through
// symbolic and hard links. False when either does not exist.
bool sameFile(const std::filesystem::path &a, const std::filesystem::path &b);

} // namespace platform
