// Damaged and unusual inputs for the editor's and the converter's end-to-end tests, made at test
// time with the ffmpeg command and by cutting and overwriting its files; and a child-process
// runner with a hang bound and an optional file-size limit, for the programs and tools the tests
// start.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bad_input {

// One input of the corpus. Cut* are the same 2-second AVI (picture and sound, no B-frames) cut
// after 10, 50 or 90 % of its bytes; CorruptIndex is that AVI with its idx1 entries overwritten.
enum class Input {
    Missing,      // a path where no file is
    Empty,        // 0 bytes, named .avi
    TextNamedAvi, // a text file named .avi
    Cut10,
    Cut50,
    Cut90,
    CorruptIndex,
    SoundOnly,    // an AVI with a sound stream and no picture
    VideoOnly,    // an AVI with a picture and no sound
    VariableRate, // an MP4 whose frames come at uneven intervals
    OnePixel,     // 1 x 1
    Uhd,          // 4096 x 2160, 3 frames
    OddSize,      // 321 x 239
    NonAsciiPath, // the whole AVI at "dossier été/vidéo 1.avi"
};

// A short, stable name for messages and test traces.
const char *label(Input input);

// The result of a child process.
struct Run {
    bool started = false; // posix_spawn succeeded
    bool exited = false;  // it ended by exit (not by a signal, not killed for hanging)
    int exitCode = -1;    // when exited
    int signal = 0;       // the signal that ended it, when it did not exit
    bool hung = false;    // still running at the bound: killed
    std::string output;   // standard output and standard error together
};

struct RunOptions {
    std::chrono::seconds bound{120};
    // When >= 0: the child may not make a file bigger than this (RLIMIT_FSIZE), and writes past
    // it fail with EFBIG instead of raising SIGXFSZ, as on a full disk.
    std::int64_t fileSizeLimitBytes = -1;
};

// Starts argv[0] (looked up in PATH when it has no '/') with posix_spawn and waits for it, at
// most options.bound; the calling process keeps no limit after the call.
Run runProgram(const std::vector<std::string> &argv, const RunOptions &options = {});

// The corpus in one folder of its own. Each file is made when first asked for (ffmpeg's)
// or each time (the cut, written and copied ones). Throws
// std::runtime_error with the tool's messages when ffmpeg cannot make a file.
class Corpus {
public:
    explicit Corpus(std::string folder);

    // The path of the input (never made for Missing).
    std::string path(Input input);
    // The 2-second AVI the cut and corrupted files come from.
    std::string wholeAvi();
    const std::string &folder() const { return folder_; }

private:
    std::string make(const std::string &name, const std::vector<std::string> &ffmpegArgs);
    std::string folder_;
};

// Every input, in declaration order, for tables that take them all.
std::vector<Input> allInputs();

// What ffprobe says of a file's first video stream: decoded frames (-1 when it cannot read the
// file) and whether it printed any error while reading it whole.
struct Probe {
    std::int64_t frames = -1;
    int width = 0;
    int height = 0;
    std::string errors;
};
Probe probeVideo(const std::string &path);

} // namespace bad_input
