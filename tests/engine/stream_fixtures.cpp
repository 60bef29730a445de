// Video files made by the ffmpeg command at test time, and ffmpeg's own decoding of them.
#include "stream_fixtures.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace stream_test {
namespace {

std::string fixtureDir()
{
    const std::string dir = TVR_ENGINE_FIXTURE_DIR;
    std::filesystem::create_directories(dir);
    return dir;
}

// Wraps text as one POSIX shell word. Nothing is special inside single quotes except the quote
// itself, so each one closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string quote(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Runs the command and returns its standard output; throws with the exit status otherwise.
std::string run(const std::string &command)
{
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot start: " + command);
    std::string output;
    std::array<char, 65536> chunk{};
    std::size_t got = 0;
    // Reading goes on until end of file, so the child can't block on a full pipe while pclose
    // waits for it. Appending by length keeps zero bytes in raw video.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        output.append(chunk.data(), got);
    // pclose returns a wait status, not the bare exit code: on Linux a command that exits with 1
    // shows as 256 in the message.
    const int status = pclose(pipe);
    if (status != 0)
        throw std::runtime_error("failed (" + std::to_string(status) + "): " + command);
    return output;
}

// The process id keeps test programs running in parallel from writing the same scratch file.
std::string privateName(const std::string &path) { return path + ".tmp" + std::to_string(getpid()); }

} // namespace

std::string makeVideo(const std::string &name, const std::string &ffmpegArgs, const std::string &extension)
{
    std::ostringstream file;
    // The hash of the arguments is part of the name, so changed arguments produce a new file
    // instead of reusing a stale one.
    file << fixtureDir() << '/' << name << '-' << std::hex << std::hash<std::string>{}(ffmpegArgs) << '.'
         << extension;
    const std::string path = file.str();
    if (std::filesystem::exists(path))
        return path;
    // The extension comes last because ffmpeg picks the container from it.
    const std::string scratch = privateName(path) + '.' + extension;
    run(std::string(TVR_FFMPEG) + " -nostdin -loglevel error -y " + ffmpegArgs + ' ' + quote(scratch) +
        " 2>&1");
    // Renaming happens only after run has returned without throwing, so a file at the final path
    // is a finished one and the exists check above can rely on it.
    std::filesystem::rename(scratch, path);
    return path;
}

std::string smallVideo()
{
    // Thirty frames at 15 per second make two seconds. Key frames are at most 8 frames apart, and
    // without B-frames the decoding order equals the display order.
    return makeVideo(
        "small", "-f lavfi -i testsrc2=size=64x48:rate=15 -frames:v 30 -c:v mpeg4 -q:v 3 -g 8 -bf 0", "avi");
}

std::string writeFile(const std::string &fileName, const std::string &bytes)
{
    const std::string path = fixtureDir() + '/' + fileName;
    const std::string scratch = privateName(path);
    {
        std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + scratch);
    }
    // The inner scope has closed the stream by now, so buffered bytes are written out before the
    // file gets its final name.
    std::filesystem::rename(scratch, path);
    return path;
}

std::string truncatedCopy(const std::string &source, const std::string &fileName, std::size_t bytes)
{
    std::ifstream in(source, std::ios::binary);
    std::string data(bytes, '\0');
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    // A source shorter than the requested size is copied whole, without the zero padding of the
    // buffer.
    data.resize(static_cast<std::size_t>(in.gcount()));
    return writeFile(fileName, data);
}

std::vector<std::uint32_t> ffmpegFrame(const std::string &path, std::int64_t index, const std::string &filter,
                                       int width, int height)
{
    // The backslash keeps the filter parser from taking the comma inside eq() as a separator
    // between filters. Selection comes first, so index counts source frames from 0, whatever the
    // given filter does.
    const std::string chain = "select=eq(n\\," + std::to_string(index) + ")," + filter + ",format=bgra";
    const std::string bytes = run(std::string(TVR_FFMPEG) + " -nostdin -loglevel error -i " + quote(path) +
                                  " -vf " + quote(chain) + " -frames:v 1 -f rawvideo -");
    // Width and height describe the picture after the filter, at four bytes a pixel: 64x48 needs
    // 12288 bytes.
    const std::size_t expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (bytes.size() != expected)
        throw std::runtime_error("ffmpeg gave " + std::to_string(bytes.size()) + " bytes, not " +
                                 std::to_string(expected));
    std::vector<std::uint32_t> pixels(expected / 4);
    std::memcpy(pixels.data(), bytes.data(), expected);
    return pixels;
}

std::string missingFile()
{
    const std::string path = fixtureDir() + "/no-such-video.avi";
    // Removing a file that doesn't exist is no error, so this works on every call.
    std::filesystem::remove(path);
    return path;
}

} // namespace stream_test
