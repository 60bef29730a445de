// The damaged-input corpus: ffmpeg recipes, cuts and an overwritten index; the child runner.
#include "tests/support/bad_input_corpus.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to both spawn calls below, so that a child runs with this process's environment.
extern char **environ;

namespace bad_input {
namespace {

namespace fs = std::filesystem;

// Returns an empty string for a file that cannot be opened; there is no separate error.
std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held, so damaged inputs can be written again on each request.
void writeAll(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Pictures and sound of the recipes: small, so that the corpus is made in a moment.
const std::vector<std::string> kPicture = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15"};
const std::vector<std::string> kSound = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"};

// Joins argument groups in the order given. The order matters to ffmpeg, where options apply to
// the file named after them: inputs come first, then the output's options.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

const char *label(Input input)
{
    switch (input) {
    case Input::Missing:
        return "missing file";
    case Input::Empty:
        return "empty file";
    case Input::TextNamedAvi:
        return "text named .avi";
    case Input::Cut10:
        return "AVI cut at 10 %";
    case Input::Cut50:
        return "AVI cut at 50 %";
    case Input::Cut90:
        return "AVI cut at 90 %";
    case Input::CorruptIndex:
        return "AVI with a corrupted idx1";
    case Input::SoundOnly:
        return "sound, no picture";
    case Input::VideoOnly:
        return "picture, no sound";
    case Input::VariableRate:
        return "variable-frame-rate MP4";
    case Input::OnePixel:
        return "1 x 1";
    case Input::Uhd:
        return "4096 x 2160";
    case Input::OddSize:
        return "321 x 239";
    case Input::NonAsciiPath:
        return "path with spaces and accents";
    }
    return "?";
}

// Walks the enumerators by value, so they must stay consecutive, with Missing first and
// NonAsciiPath last. An input added outside that range would be skipped.
std::vector<Input> allInputs()
{
    std::vector<Input> all;
    for (int i = static_cast<int>(Input::Missing); i <= static_cast<int>(Input::NonAsciiPath); ++i)
        all.push_back(static_cast<Input>(i));
    return all;
}

// Starts the program with both outputs on one pipe, reads until the pipe closes or the time is up,
// then collects the exit status. `argv` must not be empty. A failed start is reported in the
// result, not thrown.
Run runProgram(const std::vector<std::string> &argv, const RunOptions &options)
{
    Run run;
    int ends[2];
    // Both ends close by themselves when the child executes its program; the copies made by dup2
    // on its standard outputs do not carry the flag and stay open.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    // The spawn calls want pointers to writable characters. They point into these copies, so
    // `args` must not change until the child has been started.
    std::vector<std::string> args = argv;
    std::vector<char *> raw;
    for (std::string &a : args)
        raw.push_back(a.data());
    // The argument list must end with a null pointer.
    raw.push_back(nullptr);

    // The limit is inherited at the spawn and taken back at once; an ignored SIGXFSZ stays
    // ignored across exec, so the child's writes past it fail with EFBIG.
    rlimit before{};
    // A negative limit means none, while 0 is a real limit that forbids any growth.
    const bool limited = options.fileSizeLimitBytes >= 0;
    if (limited) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit lowered = before;
        // Only the soft limit is lowered. The hard one stays, which is what allows the old value
        // to be put back without privileges.
        lowered.rlim_cur = static_cast<rlim_t>(options.fileSizeLimitBytes);
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    pid_t child = 0;
    // A bare name such as "ffmpeg" is looked up in PATH; anything with a slash is taken as a path.
    const int spawned = argv.front().find('/') == std::string::npos
                            ? posix_spawnp(&child, raw[0], &actions, nullptr, raw.data(), environ)
                            : posix_spawn(&child, raw[0], &actions, nullptr, raw.data(), environ);
    if (limited)
        setrlimit(RLIMIT_FSIZE, &before);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its writing end, or the read below would never see the end of the
    // output.
    close(ends[1]);
    // The spawn functions return the error number itself and need not set errno.
    if (spawned != 0) {
        close(ends[0]);
        run.output = std::string("cannot start ") + argv.front() + ": " + std::strerror(spawned);
        return run;
    }
    run.started = true;

    const auto giveUp = std::chrono::steady_clock::now() + options.bound;
    bool open = true;
    while (open) {
        // Worked out anew in each round, so that a child that keeps writing cannot extend its
        // time.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.hung = true;
            kill(child, SIGKILL);
            break;
        }
        pollfd wait{ends[0], POLLIN, 0};
        // Waits at most half a second at a time; a timeout or an interrupting signal only leads
        // back to the check of the deadline.
        const int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 500)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got > 0)
            run.output.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            open = false;
    }
    close(ends[0]);
    int status = 0;
    // Collects the child in every case, also after the kill, so that no zombie remains;
    // interrupted waits are repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that was killed for taking too long is never reported as exited. It normally shows
    // up with `hung` set and SIGKILL as its signal.
    if (!run.hung && WIFEXITED(status)) {
        run.exited = true;
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

Corpus::Corpus(std::string folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }

// Makes a file once and reuses it afterwards. Since an existing file is returned unseen, a changed
// recipe takes effect only when the old file is gone. The arguments go straight to the program,
// without a shell, so they need no quoting.
std::string Corpus::make(const std::string &name, const std::vector<std::string> &ffmpegArgs)
{
    const std::string path = folder_ + "/" + name;
    if (fs::exists(path))
        return path;
    // ffmpeg writes under another name and the file is renamed only after success, so an
    // interrupted run leaves no half-made file under the final name.
    const std::string partial = folder_ + "/partial-" + name;
    std::vector<std::string> argv = {"ffmpeg", "-y", "-hide_banner", "-nostdin", "-loglevel", "error"};
    argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
    // The extension tells ffmpeg the container.
    argv.push_back("-f");
    argv.push_back(name.substr(name.rfind('.') + 1) == "mp4" ? "mp4" : "avi");
    argv.push_back(partial);
    const Run run = runProgram(argv);
    if (!run.exited || run.exitCode != 0)
        throw std::runtime_error("ffmpeg could not make " + name + ": " + run.output);
    fs::rename(partial, path);
    return path;
}

// The intact source of the cut, corrupted and renamed inputs: two seconds at 15 frames a second,
// so 30 pictures, with sound.
std::string Corpus::wholeAvi()
{
    return make(
        "whole.avi",
        joined({kPicture, kSound, {"-t", "2", "-c:v", "mpeg4", "-g", "5", "-bf", "0", "-c:a", "pcm_s16le"}}));
}

std::string Corpus::path(Input input)
{
    // Keeps the first `percent` of the bytes, rounded down: 10 % of 1005 is 100. The headers at
    // the front still state the sizes of the whole file. The cut is written anew on each call;
    // only whole.avi is reused.
    const auto cut = [this](const char *name, std::size_t percent) {
        const std::string path = folder_ + "/" + name;
        const std::string whole = readAll(wholeAvi());
        writeAll(path, whole.substr(0, whole.size() * percent / 100));
        return path;
    };
    switch (input) {
    case Input::Missing:
        // Only the name is returned, and nothing here creates a file under it.
        return folder_ + "/absent.avi";
    case Input::Empty: {
        const std::string path = folder_ + "/empty.avi";
        writeAll(path, "");
        return path;
    }
    case Input::TextNamedAvi: {
        const std::string path = folder_ + "/readme.avi";
        writeAll(path, "This is not a video, only a note saved with the wrong name.\n");
        return path;
    }
    case Input::Cut10:
        return cut("cut10.avi", 10);
    case Input::Cut50:
        return cut("cut50.avi", 50);
    case Input::Cut90:
        return cut("cut90.avi", 90);
    case Input::CorruptIndex: {
        const std::string path = folder_ + "/badindex.avi";
        std::string bytes = readAll(wholeAvi());
        // Searched from the end, because the index follows the picture and sound data, in which
        // the same four bytes could occur by chance. Overwriting starts 8 bytes further on, behind
        // the id and the size.
        const std::size_t at = bytes.rfind("idx1");
        if (at == std::string::npos || at + 8 >= bytes.size())
            throw std::runtime_error("the AVI has no idx1 to corrupt");
        // Every entry (chunk id, flags, offset, size) becomes nonsense; the chunk header stays.
        for (std::size_t i = at + 8; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(0xA5 ^ (i * 37));
        writeAll(path, bytes);
        return path;
    }
    case Input::SoundOnly:
        return make("soundonly.avi", joined({kSound, {"-t", "2", "-c:a", "pcm_s16le"}}));
    case Input::VideoOnly:
        return make("videoonly.avi", joined({kPicture, {"-t", "2", "-c:v", "mpeg4", "-bf", "0"}}));
    // Two seconds at 30 frames a second give 60 frames. Frames 0 to 9 stay, then 12, 15 and so on
    // to 57, so 26 remain and the interval grows from 1/30 to 1/10 of a second. The commas are
    // escaped because ffmpeg would otherwise take them as separators between filters.
    case Input::VariableRate:
        // Frames 0 to 9 all, then every third: the intervals change half-way.
        return make("vfr.mp4", joined({{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30"},
                                       {"-t", "2", "-vf", "select='lt(n\\,10)+not(mod(n\\,3))'", "-fps_mode",
                                        "vfr", "-c:v", "mpeg4", "-bf", "0"}}));
    case Input::OnePixel:
        return make("onepixel.avi", {"-f", "lavfi", "-i", "color=c=orange:size=16x16:rate=15", "-t", "1",
                                     "-vf", "scale=1:1", "-c:v", "ffv1"});
    case Input::Uhd:
        // Three frames are enough for the size to matter and keep this large picture quick to
        // make.
        return make("uhd.avi", {"-f", "lavfi", "-i", "testsrc2=size=4096x2160:rate=15", "-frames:v", "3",
                                "-c:v", "mpeg4", "-q:v", "10"});
    case Input::OddSize:
        // In RGB: a 4:2:0 picture would be cut to even sides before it is coded.
        return make("odd.avi", {"-f", "lavfi", "-i", "testsrc=size=321x239:rate=15", "-t", "1", "-c:v",
                                "ffv1", "-pix_fmt", "bgra"});
    case Input::NonAsciiPath: {
        const std::string folder = folder_ + "/dossier été";
        fs::create_directories(folder);
        const std::string path = folder + "/vidéo 1.avi";
        // Overwrites an earlier copy, so that a folder kept from a previous run does not make this
        // fail.
        fs::copy_file(wholeAvi(), path, fs::copy_options::overwrite_existing);
        return path;
    }
    }
    // Reached only by a value that is none of the enumerators.
    throw std::logic_error("unknown input");
}

// Counts the frames by decoding the first video stream. The size and the count come back in one
// line, such as 160,120,30, and every other line is kept as an error message.
Probe probeVideo(const std::string &path)
{
    const Run run =
        runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=width,height,nb_read_frames", "-of", "csv=p=0", path});
    Probe probe;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        int width = 0, height = 0;
        long long frames = -1;
        // Messages and figures share one output, so a line counts as figures only if it gives
        // three numbers and holds nothing but digits and commas. The second test is needed because
        // sscanf would accept further text after the third number. A count of N/A fails the first
        // test and ends up among the errors.
        if (std::sscanf(line.c_str(), "%d,%d,%lld", &width, &height, &frames) == 3 &&
            line.find_first_not_of("0123456789,") == std::string::npos) {
            probe.width = width;
            probe.height = height;
            probe.frames = frames;
        } else {
            probe.errors += line + "\n";
        }
    }
    // A failed run invalidates the count even if a line of figures was printed; the width and
    // height read from it are kept.
    if (!run.exited || run.exitCode != 0)
        probe.frames = -1;
    return probe;
}

} // namespace bad_input
