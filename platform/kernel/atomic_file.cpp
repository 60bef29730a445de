// AtomicFile: temporary file beside the target, fsync and rename; sameFile by device and inode.
#include "platform/kernel/atomic_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// Builds a file under a temporary name and puts it in place with one rename. create settles the
// real target and opens the temporary file in the same folder; the data goes in through the
// descriptor, and commit syncs, closes and renames. fd_ and temporary_ carry the state between
// calls, and abandon resets both for reuse, move assignment, destruction and a failed commit.
// sameFile stands apart and compares existing files.
constexpr int kCreateAttempts = 16;
// The part of the target's name kept in the temporary name: enough to tell whose file it is,
// short enough that a target near the folder's limit still gets a temporary name.
constexpr std::size_t kNameKeptBytes = 100;

// `name` cut to at most `bytes`, never inside a UTF-8 sequence.
std::string utf8Prefix(const std::string &name, std::size_t bytes)
{
    if (name.size() <= bytes)
        return name;
    std::size_t end = bytes;
    // name[end] is the first byte left out. If it continues a character, the cut moves back to
    // that character's lead byte: with a two-byte character at 99 and 100, a limit of 100 becomes
    // 99.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

std::string randomSuffix()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // The upper bound is inclusive and sizeof counts the terminating zero: 62 characters give a
    // size of 63 and a last index of 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string suffix(6, 'x');
    for (char &c : suffix)
        c = kAlphabet[pick(generator)];
    return suffix;
}

int syncFolder(const std::filesystem::path &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // errno is saved before close can overwrite it.
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename has happened all the same.
    return result == EINVAL ? 0 : result;
}

} // namespace

AtomicFile::~AtomicFile() { abandon(); }

AtomicFile::AtomicFile(AtomicFile &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_))
{
    // A moved-from path has an unspecified value; left uncleared, it could make other's destructor
    // unlink the file this object now owns.
    other.temporary_.clear();
}

AtomicFile &AtomicFile::operator=(AtomicFile &&other) noexcept
{
    if (this != &other) {
        abandon();
        fd_ = std::exchange(other.fd_, -1);
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        other.temporary_.clear();
    }
    return *this;
}

int AtomicFile::create(const std::filesystem::path &requested)
{
    abandon();
    if (requested.empty() || !requested.has_filename())
        return requested.empty() ? ENOENT : EISDIR;
    std::filesystem::path target = requested;
    struct stat info {};
    // rename would replace the link itself, so the path it leads to becomes the target, and the
    // temporary file goes in that folder.
    if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::error_code error;
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, error);
        if (!error)
            target = resolved;
    }
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return EISDIR;
        if (!S_ISREG(info.st_mode))
            return EINVAL;
    }
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string name = target.filename().string();
    // pathconf returns -1 both for no limit and for an error; only errno, cleared beforehand,
    // tells them apart.
    errno = 0;
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax < 0 && errno != 0)
        return errno;
    // The temporary name is shortened, so without this check an overlong target name would fail
    // only at the rename in commit.
    if (nameMax > 0 && name.size() > static_cast<std::size_t>(nameMax))
        return ENAMETOOLONG;

    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const std::filesystem::path candidate =
            folder / ("." + utf8Prefix(name, kNameKeptBytes) + "." + randomSuffix() + ".part");
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            target_ = std::move(target);
            temporary_ = candidate;
            return 0;
        }
        // Only a name already taken is worth another random suffix; other errors are returned at
        // once.
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int AtomicFile::commit()
{
    if (fd_ < 0)
        return EBADF;
    int result = 0;
    if (::fsync(fd_) != 0)
        result = errno;
    // fd_ becomes -1 even if close fails, so abandon cannot close the number again. The first
    // error is the one kept.
    if (::close(std::exchange(fd_, -1)) != 0 && result == 0)
        result = errno;
    if (result == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0)
        result = errno;
    if (result != 0) {
        abandon();
        return result;
    }
    temporary_.clear();
    std::filesystem::path folder = target_.parent_path();
    // The new name is an entry in the folder, so that is synced too. The target has already been
    // replaced by now, whatever this returns.
    return syncFolder(folder.empty() ? std::filesystem::path(".") : folder);
}

void AtomicFile::abandon()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool sameFile(const std::filesystem::path &a, const std::filesystem::path &b)
{
    struct stat first {
    }, second{};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0)
        return false;
    // Inode numbers are unique only within one device, so both must match.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace platform
