// Saving and loading project folders.
#include "sequences/project_folder.h"

#include "platform/kernel/atomic_file.h"
#include "sequences/project_json.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kCopyChunkBytes = 1 << 20;

// Closes the descriptor on every way out of copyFile. Copying is deleted because two owners would
// close the same number twice, and the second close could hit a file opened in between.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

std::string errnoText(int error) { return std::strerror(error); }

// Loops because write may take only part of the data. On false errno holds the reason, except when
// write returned 0, which sets none; callers then fall back on EIO, since returning 0 would read
// as success.
bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// 0 or the errno of the step that failed; the target is whole or absent.
int copyFile(const std::filesystem::path &source, const std::filesystem::path &target)
{
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return errno;
    platform::AtomicFile out;
    if (const int error = out.create(target))
        return error;
    std::vector<char> buffer(kCopyChunkBytes);
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        if (!writeAll(out.fd(), buffer.data(), static_cast<std::size_t>(n)))
            return errno != 0 ? errno : EIO;
    }
    return out.commit();
}

// Size and modification time join the path in the key, so a track recorded again under the same
// path is told apart from the one copied earlier once either has changed.
bool sourceFacts(const std::string &path, TrackCopies::Source &source)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    source.path = path;
    source.sizeBytes = info.st_size;
    source.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

// The 14 is "SoundTrack" (10) plus ".avi" (4), so at least one character must stand between them:
// SoundTrack7.avi and SoundTrack7-1.avi match, SoundTrack.avi does not.
bool isTrackName(const std::string &name)
{
    return name.rfind("SoundTrack", 0) == 0 && name.size() > 14 &&
           name.compare(name.size() - 4, 4, ".avi") == 0;
}

// Puts one take's track into the folder; its name there, or empty with `error` set.
std::string placeTrack(const std::filesystem::path &folder, const ProjectTake &take, TrackCopies *copies,
                       const std::set<std::string> &taken, std::string &error)
{
    TrackCopies::Source source;
    if (!sourceFacts(take.soundTrackSource, source))
        return {}; // no sound: saved silent
    if (copies != nullptr) {
        // An earlier copy is reused only while its file is still there and no earlier take of this
        // save has its name.
        const auto known = copies->names.find(source);
        if (known != copies->names.end() && !taken.count(known->second) &&
            std::filesystem::exists(folder / known->second))
            return known->second;
    }
    const std::string base = "SoundTrack" + std::to_string(take.sequence.number);
    std::string name;
    // For number 7 this tries SoundTrack7.avi, then SoundTrack7-1.avi, SoundTrack7-2.avi and so
    // on. Names in `taken` are passed over first, even when the file there is the same one,
    // because parseProjectJson refuses two takes naming one file.
    for (int k = 0;; ++k) {
        name = base + (k == 0 ? "" : "-" + std::to_string(k)) + ".avi";
        if (taken.count(name))
            continue;
        const std::filesystem::path target = folder / name;
        // Has to come before the existence test, which would count the track's own file as
        // occupied and place it again under the next name.
        if (platform::sameFile(source.path, target))
            break; // already there (a project saved over itself)
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0)
            continue; // another take's file, kept until the new project.json stands
        // Any failure to link, such as a source on another file system, falls back on copying. A
        // linked track shares its data with the source, so writing into the source in place would
        // change the project too.
        if (::link(source.path.c_str(), target.c_str()) != 0) {
            if (const int failure = copyFile(source.path, target)) {
                error = "The sound track " + source.path + " could not be copied into the project (" +
                        errnoText(failure) + ").";
                return {};
            }
        }
        break;
    }
    if (copies != nullptr)
        copies->names[source] = name;
    return name;
}

void removeUnnamedTracks(const std::filesystem::path &folder, const std::set<std::string> &named)
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (isTrackName(name) && !named.count(name))
            ::unlink(entry.path().c_str());
    }
}

} // namespace

std::string saveProjectFolder(const std::filesystem::path &folder, const Project &project,
                              TrackCopies *copies)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
        return "The project folder " + folder.string() + " could not be made (" +
               (ec ? ec.message() : std::string("not a folder")) + ").";

    // A working copy, because the file names chosen below go into the JSON while the caller's
    // project is const.
    Project written = project;
    std::set<std::string> named;
    for (ProjectTake &take : written.takes) {
        std::string error;
        // Tracks are placed before project.json is written, so it names only files already there.
        // After an early return the tracks placed so far stay behind; the next successful save
        // removes those it does not name.
        take.soundTrackFile = placeTrack(folder, take, copies, named, error);
        if (!error.empty())
            return error;
        if (!take.soundTrackFile.empty())
            named.insert(take.soundTrackFile);
    }

    const QByteArray text = projectToJson(written);
    platform::AtomicFile file;
    int failure = file.create(folder / kProjectFileName);
    if (failure == 0 && !writeAll(file.fd(), text.constData(), static_cast<std::size_t>(text.size())))
        failure = errno != 0 ? errno : EIO;
    if (failure == 0)
        failure = file.commit();
    if (failure != 0)
        return "The project could not be written into " + folder.string() + " (" + errnoText(failure) + ").";
    // Must follow the commit: until then the old project.json may still name these files.
    removeUnnamedTracks(folder, named);
    return {};
}

ProjectLoad loadProjectFolder(const std::filesystem::path &given)
{
    ProjectLoad load;
    std::filesystem::path folder = given;
    if (folder.filename() == kProjectFileName)
        folder = folder.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        load.error = "The project folder " + folder.string() + " does not exist.";
        return load;
    }
    QFile file(QString::fromStdString((folder / kProjectFileName).string()));
    if (!file.open(QIODevice::ReadOnly)) {
        load.error = "The project file " + (folder / kProjectFileName).string() + " cannot be read (" +
                     file.errorString().toStdString() + ").";
        return load;
    }
    if (file.size() > kProjectJsonMaxBytes) {
        load.error =
            "The project file " + (folder / kProjectFileName).string() + " is too big to be a project.";
        return load;
    }
    ProjectParse parse = parseProjectJson(file.readAll());
    if (!parse.ok) {
        load.error = parse.error;
        load.newerFormat = parse.newerFormat;
        return load;
    }
    load.project = std::move(parse.project);
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    for (std::size_t i = 0; i < load.project.takes.size(); ++i) {
        ProjectTake &take = load.project.takes[i];
        if (take.soundTrackFile.empty())
            continue;
        // parseProjectJson let through only plain file names, so this is an entry directly in the
        // folder.
        const std::filesystem::path track = (ec ? folder : absolute) / take.soundTrackFile;
        struct stat info {};
        // A missing or unreadable track does not fail the load: the take's position is noted and
        // its source stays empty, which a later save writes as silent.
        if (::stat(track.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(track.c_str(), R_OK) == 0)
            take.soundTrackSource = track.string();
        else
            load.missingTracks.push_back(i);
    }
    load.ok = true;
    return load;
}
