// Media fixtures made by the ffmpeg command at test time, and ffmpeg's and ffprobe's own view
// of them.
#include "media_fixtures.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace media_test {

namespace {

// Makes test media by running ffmpeg through the shell, and collects what ffmpeg and ffprobe
// report about a file. Commands go through runCommand, which returns output and status;
// requireSuccess then turns a bad status into an exception, and shellQuote guards the paths put
// into the command text. makeFixture and ffmpegFrameMd5s keep their results in files and reuse
// them, building under a name with the process id and renaming once complete. The readers of raw
// frames, samples, counts and positions run their tool again on each call.
std::string hashText(const std::string &text)
{
    uint64_t hash = 1469598103934665603ull; // FNV-1a
    // Bytes are taken as unsigned, so text beyond ASCII hashes the same whether or not the
    // platform's char is signed.
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // Sixteen digits and the terminating zero; the zero padding keeps hashes of one length in file
    // names.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// With -nostdin ffmpeg leaves the test's own input alone, and the log level keeps captured output
// down to error messages.
std::string ffmpeg() { return shellQuote(TVR_FFMPEG) + " -hide_banner -nostdin -loglevel error"; }

void requireSuccess(const CommandResult &result, const std::string &what)
{
    // 127 is the shell's status for a command it cannot find, so it is told apart before the
    // general failure.
    if (result.status == 127)
        throw std::runtime_error(what + ": the command cannot be run (is ffmpeg installed?)");
    if (result.status != 0)
        throw std::runtime_error(what + " failed (status " + std::to_string(result.status) + "):\n" +
                                 result.output);
}

// Runs `command` writing into a private temporary file, then renames it to `path`, so a
// parallel test process sees either no file or a complete one.
void makeAtomically(const std::string &path, const std::string &extension,
                    const std::string &commandWithTarget)
{
    // The extension is repeated at the end because ffmpeg picks the output format from it: "a.avi"
    // is built as "a.avi.tmp-123.avi". Staying in the same folder keeps the rename within one file
    // system.
    const std::string temporary = path + ".tmp-" + std::to_string(getpid()) + "." + extension;
    // The target goes last, where ffmpeg expects its output file. The pipe carries standard
    // output, so errors are redirected into it for requireSuccess to quote.
    const std::string command = commandWithTarget + " " + shellQuote(temporary) + " 2>&1";
    const CommandResult result = runCommand(command);
    // The partial file has to go before requireSuccess throws, or failed runs would leave it in
    // the folder.
    if (result.status != 0)
        std::filesystem::remove(temporary);
    requireSuccess(result, command);
    // Two processes may both find the file missing and both build it; the later rename simply
    // replaces the earlier result.
    std::filesystem::rename(temporary, path);
}

} // namespace

// Inside single quotes the shell takes everything literally except the quote itself, which is
// written by closing, escaping and reopening: it's becomes 'it'\''s'. Empty text becomes '', still
// one argument.
std::string shellQuote(const std::string &text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// A command that fails is no exception here: the caller has to look at the status. Output is read
// to its end before pclose, so the command is not cut off while still writing.
CommandResult runCommand(const std::string &command)
{
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot start: " + command);
    CommandResult result;
    char buffer[4096];
    size_t got = 0;
    // Appending by count keeps zero bytes, which raw frames and samples contain.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    const int status = pclose(pipe);
    // A shell that did not exit normally gives -1, which the callers' checks for a non-zero status
    // also catch.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string fixtureDir()
{
    const std::string dir = TVR_MEDIA_FIXTURE_DIR;
    std::filesystem::create_directories(dir);
    return dir;
}

// The name follows from the name, arguments and extension alone, so an existing file is reused
// until it is deleted or the recipe changes. The added thread option is hashed too. Output options
// must still be allowed at the end of ffmpegArgs.
std::string makeFixture(const std::string &name, const std::string &ffmpegArgs, const std::string &extension)
{
    // The encoders run on one thread: FFmpeg's threaded encoders shape their packets by the thread
    // count they pick from the processors, and a test that cuts a file at a byte offset must get
    // the same file on every machine.
    const std::string args = ffmpegArgs + " -threads 1";
    const std::string path = fixtureDir() + "/" + name + "-" + hashText(args) + "." + extension;
    if (!std::filesystem::exists(path))
        makeAtomically(path, extension, ffmpeg() + " -y " + args);
    return path;
}

std::string writeFile(const std::string &fileName, const std::string &bytes)
{
    const std::string path = fixtureDir() + "/" + fileName;
    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    {
        // The inner block closes the stream before the rename, so buffered bytes are written out
        // before the file gets its final name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + temporary);
    }
    std::filesystem::rename(temporary, path);
    return path;
}

std::string makeFifo(const std::string &fileName)
{
    // Tests run side by side: each process makes its own.
    const std::string path = fixtureDir() + "/" + std::to_string(getpid()) + "-" + fileName;
    // mkfifo fails on a path that exists, such as one made by an earlier call with the same name.
    std::filesystem::remove(path);
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the FIFO " + path);
    // Removed when the process ends, so that no folder a file dialog lists keeps FIFOs.
    struct Made {
        std::vector<std::string> paths;
        ~Made()
        {
            // The error_code form keeps remove from throwing out of a destructor.
            std::error_code ignored;
            for (const std::string &made : paths)
                std::filesystem::remove(made, ignored);
        }
    };
    // One list serves all calls; its destructor runs at normal process exit.
    static Made made;
    made.paths.push_back(path);
    return path;
}

std::string listedFilm()
{
    return makeFixture(
        "listed_film",
        "-f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i sine=frequency=440 -t 1 -c:v mpeg4 "
        "-c:a pcm_s16le",
        "avi");
}

std::string hlsPlaylistOf(const std::string &path)
{
    return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + path + "\n#EXT-X-ENDLIST\n";
}

// The path is put between single quotes as it stands, so it must contain none.
std::string concatListOf(const std::string &path) { return "ffconcat version 1.0\nfile '" + path + "'\n"; }

std::vector<std::string> ffmpegFrameMd5s(const std::string &path)
{
    // The list is stored beside the media file and reused while it exists, which suits files whose
    // content stays the same.
    const std::string listPath = path + ".framemd5";
    if (!std::filesystem::exists(listPath)) {
        const std::string temporary = listPath + ".tmp-" + std::to_string(getpid());
        const std::string command = ffmpeg() + " -i " + shellQuote(path) +
                                    " -map 0:v:0 -vf format=bgra -f framemd5 " + shellQuote(temporary) +
                                    " 2>&1";
        const CommandResult result = runCommand(command);
        if (result.status != 0)
            std::filesystem::remove(temporary);
        requireSuccess(result, command);
        std::filesystem::rename(temporary, listPath);
    }
    std::ifstream in(listPath);
    std::vector<std::string> md5s;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // The MD5 is the last field, after a comma and a space, hence the step of 2: "0, 0, 0, 1,
        // 12288, abc" gives "abc".
        const size_t comma = line.rfind(',');
        if (comma == std::string::npos)
            throw std::runtime_error("unexpected framemd5 line: " + line);
        md5s.push_back(line.substr(comma + 2));
    }
    return md5s;
}

std::string ffmpegBgraFrame(const std::string &path, int64_t index, int width, int height)
{
    // Standard output carries the picture itself, so error text is dropped rather than mixed into
    // the pixels.
    const std::string command = ffmpeg() + " -i " + shellQuote(path) + " -map 0:v:0 -vf " +
                                shellQuote("select=eq(n\\," + std::to_string(index) + "),format=bgra") +
                                " -frames:v 1 -f rawvideo - 2>/dev/null";
    CommandResult result = runCommand(command);
    requireSuccess(result, command);
    // BGRA has 4 bytes a pixel: 64x48 needs 12288. Too few bytes, as when no frame has the index,
    // end in an exception even if ffmpeg reported success.
    const size_t expected = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (result.output.size() != expected)
        throw std::runtime_error(command + " gave " + std::to_string(result.output.size()) + " bytes, not " +
                                 std::to_string(expected));
    return result.output;
}

std::vector<int16_t> ffmpegPcm(const std::string &path, int channels)
{
    const std::string command = ffmpeg() + " -i " + shellQuote(path) + " -map 0:a:0 -ac " +
                                std::to_string(channels) + " -f s16le - 2>/dev/null";
    const CommandResult result = runCommand(command);
    requireSuccess(result, command);
    std::vector<int16_t> samples(result.output.size() / 2);
    // The bytes are copied unswapped, which matches s16le on a little-endian host.
    std::memcpy(samples.data(), result.output.data(), samples.size() * 2);
    return samples;
}

int64_t ffprobeFrameCount(const std::string &path)
{
    const std::string command = shellQuote(TVR_FFPROBE) +
                                " -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames -of default=noprint_wrappers=1:nokey=1 " +
                                shellQuote(path);
    const CommandResult result = runCommand(command);
    if (result.status == 127)
        throw std::runtime_error("ffprobe cannot be run (is ffmpeg installed?)");
    requireSuccess(result, command);
    // The output options leave a bare number, and stoll stops at the newline after it.
    return std::stoll(result.output);
}

std::vector<int64_t> ffprobeVideoPacketPositions(const std::string &path)
{
    const std::string command = shellQuote(TVR_FFPROBE) +
                                " -v error -select_streams v:0 -show_entries packet=pos "
                                "-of default=noprint_wrappers=1:nokey=1 " +
                                shellQuote(path);
    const CommandResult result = runCommand(command);
    if (result.status == 127)
        throw std::runtime_error("ffprobe cannot be run (is ffmpeg installed?)");
    requireSuccess(result, command);
    std::vector<int64_t> positions;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        // Packets without a known position are skipped, so the result can be shorter than the
        // packet count.
        if (!line.empty() && line != "N/A")
            positions.push_back(std::stoll(line));
    }
    return positions;
}

bool ffmpegHasEncoder(const std::string &encoder)
{
    const CommandResult result = runCommand(ffmpeg() + " -encoders 2>&1");
    requireSuccess(result, "ffmpeg -encoders");
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string flags;
        std::string name;
        // The second word of a line is the encoder's name, after its flags. Comparing the whole
        // word keeps a longer name or a description from matching.
        if (words >> flags >> name && name == encoder)
            return true;
    }
    return false;
}

} // namespace media_test
