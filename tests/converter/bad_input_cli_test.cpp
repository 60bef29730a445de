// aviconvert from its command line on damaged and unusual inputs and on outputs that cannot be
// written: each run ends (no crash, no hang) with its exit code and message, and exit code 0
// always comes with a whole file that ffprobe reads to the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/bad_input_corpus.h"

namespace {

using bad_input::Input;
namespace fs = std::filesystem;

constexpr char kCompressor[] = "MPEG-4 Part 2";

// A folder of this process's own, removed when it ends.
struct WorkFolder {
    std::string path = fs::temp_directory_path().string() + "/tvr-bad-cli-" + std::to_string(getpid());
    WorkFolder()
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~WorkFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const std::string &workFolder()
{
    static const WorkFolder folder;
    return folder.path;
}

bad_input::Corpus &corpus()
{
    static bad_input::Corpus c(workFolder() + "/corpus");
    return c;
}

// The converter's run, with the tools of the current user or, for root (whose writes no folder
// mode stops), without the capability that overrides folder modes.
bad_input::Run aviconvert(const std::string &input, const std::string &output,
                          const bad_input::RunOptions &options = {})
{
    std::vector<std::string> argv = {TVR_AVICONVERT, "--input",      input,      "--output",
                                     output,         "--compressor", kCompressor};
    if (geteuid() == 0)
        argv.insert(argv.begin(), {"setpriv", "--bounding-set=-dac_override", "--"});
    return bad_input::runProgram(argv, options);
}

std::string freshOutput(const std::string &name)
{
    const std::string path = workFolder() + "/" + name;
    fs::remove(path);
    return path;
}

// A run that ended by itself, as a trace line.
std::string describe(const bad_input::Run &run)
{
    return "exit " + std::to_string(run.exitCode) + (run.hung ? " (hung, killed)" : "") +
           (run.signal != 0 ? " (signal " + std::to_string(run.signal) + ")" : "") + "\n" + run.output;
}

// Exit 0 must mean a whole file: ffprobe reads every frame without an error, and the frames are
// the ones ffprobe itself decodes from the input (a damaged input gives what can be read of it).
void expectWholeConversion(const std::string &input, const std::string &output, int width, int height)
{
    const bad_input::Probe source = bad_input::probeVideo(input);
    const bad_input::Probe written = bad_input::probeVideo(output);
    EXPECT_EQ(written.errors, "");
    EXPECT_GT(written.frames, 0);
    EXPECT_EQ(written.frames, source.frames) << "source errors: " << source.errors;
    EXPECT_EQ(written.width, width);
    EXPECT_EQ(written.height, height);
}

// A whole film at a path longer than the job's field, in folders whose names all fit.
std::string longInputPath()
{
    const std::string folder = workFolder() + "/" + std::string(130, 'a') + "/" + std::string(130, 'b');
    fs::create_directories(folder);
    const std::string path = folder + "/film.avi";
    fs::copy_file(corpus().wholeAvi(), path, fs::copy_options::overwrite_existing);
    return path;
}

TEST(ConverterBadInput, EachInputConvertsWholeOrFailsWithItsMessage)
{
    struct Named {
        std::string label;
        std::string path;
    };
    const auto in = [](Input input) { return Named{bad_input::label(input), corpus().path(input)}; };
    struct Case {
        Named input;
        int exitCode;
        const char *message; // for exit code 1
        int width, height;   // for exit code 0
    };
    const char *const kCannotOpen = "Error: Could not open the file.";
    const char *const kCannotUse = "Error: Could not use this compressor filter.";
    const Case cases[] = {
        {in(Input::Missing), 1, kCannotOpen, 0, 0},
        {in(Input::Empty), 1, kCannotOpen, 0, 0},
        {in(Input::TextNamedAvi), 1, kCannotOpen, 0, 0},
        {in(Input::Cut10), 0, nullptr, 160, 120},
        {in(Input::Cut50), 0, nullptr, 160, 120},
        {in(Input::Cut90), 0, nullptr, 160, 120},
        {in(Input::CorruptIndex), 0, nullptr, 160, 120},
        {in(Input::SoundOnly), 1, kCannotUse, 0, 0},
        {in(Input::VideoOnly), 0, nullptr, 160, 120},
        {in(Input::VariableRate), 0, nullptr, 160, 120},
        {in(Input::OnePixel), 0, nullptr, 1, 1},
        {in(Input::Uhd), 0, nullptr, 4096, 2160},
        {in(Input::OddSize), 0, nullptr, 321, 239},
        {in(Input::NonAsciiPath), 0, nullptr, 160, 120},
        {{"path longer than 254 bytes", longInputPath()},
         1,
         "Error: The path of the input file is longer than 254 characters.",
         0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.label);
        const std::string &input = c.input.path;
        // An input with accents gets an output named with them too.
        const std::string output =
            freshOutput(input.find("é") != std::string::npos ? "sortie été.avi" : "out.avi");
        const bad_input::Run run = aviconvert(input, output);
        ASSERT_TRUE(run.started) << run.output;
        ASSERT_TRUE(run.exited) << describe(run);
        EXPECT_EQ(run.exitCode, c.exitCode) << describe(run);
        if (c.exitCode == 0) {
            EXPECT_NE(run.output.find("100%"), std::string::npos) << run.output;
            expectWholeConversion(input, output, c.width, c.height);
        } else {
            EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("100%"), std::string::npos) << run.output;
        }
    }
}

// Outputs that cannot be written: each is a failure (exit 1) with a message, never a finished
// conversion, no file is left behind, and a later run to a writable place succeeds.
TEST(ConverterBadInput, AnOutputThatCannotBeWrittenFails)
{
    const std::string input = corpus().wholeAvi();
    const std::string readOnly = workFolder() + "/read-only";
    fs::create_directories(readOnly);
    ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
    // The case is only real when the program cannot write there.
    const bad_input::Run probe = bad_input::runProgram(
        geteuid() == 0 ? std::vector<std::string>{"setpriv", "--bounding-set=-dac_override", "--", "touch",
                                                  readOnly + "/x"}
                       : std::vector<std::string>{"touch", readOnly + "/x"});
    ASSERT_TRUE(probe.exited && probe.exitCode != 0) << "the read-only folder takes files: " << probe.output;

    struct Case {
        const char *label;
        std::string output;
        std::int64_t fileSizeLimit;
        std::string message;
    };
    const std::string full = freshOutput("full.avi");
    const Case cases[] = {
        // The file is only made when the graph runs: the run fails.
        {"read-only folder", readOnly + "/out.avi", -1, "Error: Could not use this compressor filter."},
        {"folder that does not exist", workFolder() + "/no such folder/out.avi", -1,
         "Error: Could not use this compressor filter."},
        {"name longer than the system takes", workFolder() + "/" + std::string(300, 'n') + ".avi", -1,
         "Error: Could not use this compressor filter."},
        // The disk fills once the header and a few frames are written.
        {"full disk", full, 40 * 1024,
         "Error: Could not write the file " + full +
             ": the disk is full. The incomplete file has been deleted."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        bad_input::RunOptions options;
        options.fileSizeLimitBytes = c.fileSizeLimit;
        const bad_input::Run run = aviconvert(input, c.output, options);
        ASSERT_TRUE(run.exited) << describe(run);
        EXPECT_EQ(run.exitCode, 1) << describe(run);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("100%"), std::string::npos) << run.output;
        std::error_code unused;
        EXPECT_FALSE(fs::exists(c.output, unused)) << "a failed conversion left its file";
    }

    const std::string writable = freshOutput("after-failures.avi");
    const bad_input::Run again = aviconvert(input, writable);
    ASSERT_TRUE(again.exited) << describe(again);
    EXPECT_EQ(again.exitCode, 0) << describe(again);
    expectWholeConversion(input, writable, 160, 120);
    chmod(readOnly.c_str(), 0755);
}

} // namespace
