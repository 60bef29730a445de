// Video fingerprints: reading one and telling how two differ.
#include "sequences/project.h"

#include "platform/ffmpeg/video_reader.h"

#include <sys/stat.h>

// `fingerprint` is written only after both the file check and the reader have succeeded, so a
// false return leaves the caller's value as it was.
bool readVideoFingerprint(const std::string &path, VideoFingerprint &fingerprint)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a video is accepted, while a folder or a pipe is
    // refused before the reader tries to open it.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    platform::VideoReader reader;
    if (reader.open(path.c_str()) != 0)
        return false;
    fingerprint.sizeBytes = static_cast<std::int64_t>(info.st_size);
    fingerprint.frameCount = reader.frameCount();
    fingerprint.width = reader.width();
    fingerprint.height = reader.height();
    fingerprint.timePerFrameHns = reader.timePerFrameHns();
    return true;
}

std::string fingerprintDifference(const VideoFingerprint &expected, const VideoFingerprint &actual)
{
    std::string text;
    // Takes the expected value first but prints the actual one first: note("its frame count",
    // "100", "90") adds "its frame count is 90 instead of 100". Every clause after the first is
    // preceded by "; ".
    auto note = [&text](const std::string &what, const std::string &want, const std::string &have) {
        text += (text.empty() ? "" : "; ") + what + " is " + have + " instead of " + want;
    };
    if (expected.sizeBytes != actual.sizeBytes)
        note("its size", std::to_string(expected.sizeBytes) + " bytes",
             std::to_string(actual.sizeBytes) + " bytes");
    if (expected.frameCount != actual.frameCount)
        note("its frame count", std::to_string(expected.frameCount), std::to_string(actual.frameCount));
    // Width and height share one clause, so a change in either shows the whole size.
    if (expected.width != actual.width || expected.height != actual.height)
        note("its frame size", std::to_string(expected.width) + " x " + std::to_string(expected.height),
             std::to_string(actual.width) + " x " + std::to_string(actual.height));
    if (expected.timePerFrameHns != actual.timePerFrameHns)
        note("its time per frame", std::to_string(expected.timePerFrameHns) + " x 100 ns",
             std::to_string(actual.timePerFrameHns) + " x 100 ns");
    return text.empty() ? text : "The video differs from the one the project was recorded on: " + text + ".";
}
