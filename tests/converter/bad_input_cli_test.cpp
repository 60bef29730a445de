// aviconvert from its command line on damaged and unusual inputs and on outputs that cannot be
// written: each run ends (no crash, no hang) with its exit code and message, and exit code 0
// always comes with a whole file that ffprobe reads to the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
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

// The writer's temporary files (".NAME.XXXXXX.part") left in `folder`.
std::vector<std::string> temporaryFiles(const std::string &folder)
{
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 5 && name.front() == '.' && name.ends_with(".part"))
            found.push_back(name);
    }
    return found;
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

// The frames `ffmpeg -fps_mode cfr` makes of the input's picture at its nominal rate: what a
// variable-rate input becomes in a file of a constant rate.
long long ffmpegConstantRateFrames(const std::string &input)
{
    const bad_input::Run run = bad_input::runProgram(
        {"ffmpeg", "-v", "error", "-i", input, "-map", "0:v:0", "-fps_mode", "cfr", "-f", "framecrc", "-"});
    if (!run.exited || run.exitCode != 0)
        return -1;
    long long frames = 0;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        frames += line.rfind("0,", 0) == 0 ? 1 : 0;
    return frames;
}

// Exit 0 must mean a whole file: ffprobe reads every frame without an error, and the frames are
// the ones ffprobe itself decodes from the input (a damaged input gives what can be read of it),
// or for a variable-rate input as many as ffmpeg's own constant-rate conversion makes.
void expectWholeConversion(const std::string &input, const std::string &output, int width, int height,
                           bool variableRate = false)
{
    const bad_input::Probe source = bad_input::probeVideo(input);
    const bad_input::Probe written = bad_input::probeVideo(output);
    EXPECT_EQ(written.errors, "");
    EXPECT_GT(written.frames, 0);
    const long long expected = variableRate ? ffmpegConstantRateFrames(input) : source.frames;
    EXPECT_EQ(written.frames, expected) << "source errors: " << source.errors;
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
        bool variableRate = false;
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
        {in(Input::VariableRate), 0, nullptr, 160, 120, true},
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
            expectWholeConversion(input, output, c.width, c.height, c.variableRate);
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

    // Each container by the output's extension: MP4 and Matroska fail as AVI does.
    for (const char *extension : {".avi", ".mp4", ".mkv"}) {
        SCOPED_TRACE(extension);
        const std::string folderOutput = workFolder() + "/a folder" + std::string(extension);
        fs::create_directories(folderOutput);
        const std::string fifoOutput = freshOutput(std::string("pipe") + extension);
        ASSERT_EQ(mkfifo(fifoOutput.c_str(), 0600), 0);
        const std::string missingFolder = workFolder() + "/no such folder/out" + extension;
        const std::string longName = workFolder() + "/" + std::string(300, 'n') + extension;
        const std::string full = freshOutput(std::string("full") + extension);
        struct Case {
            const char *label;
            std::string output;
            std::int64_t fileSizeLimit;
            std::string message;
            bool exists; // what stands at the output's name before and after the run
        };
        const Case cases[] = {
            // The file is only made when the graph runs: the run fails, and says why.
            {"read-only folder", readOnly + "/out" + extension, -1,
             "Error: Could not create the file " + readOnly + "/out" + extension +
                 ": its folder cannot be written.",
             false},
            {"folder that does not exist", missingFolder, -1,
             "Error: Could not create the file " + missingFolder + ": its folder does not exist.", false},
            {"name longer than the system takes", longName, -1,
             "Error: Could not create the file " + longName + ": its name is too long.", false},
            {"output that is a folder", folderOutput, -1,
             "Error: Could not create the file " + folderOutput + ": it is a folder.", true},
            {"output that is a FIFO", fifoOutput, -1,
             "Error: Could not create the file " + fifoOutput + ": it is not a regular file.", true},
            // The disk fills once the header and a few frames are written.
            {"full disk", full, 40 * 1024,
             "Error: Could not write the file " + full +
                 ": the disk is full. The incomplete file has been deleted.",
             false},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.label);
            bad_input::RunOptions options;
            options.fileSizeLimitBytes = c.fileSizeLimit;
            options.bound = std::chrono::seconds(60);
            const bad_input::Run run = aviconvert(input, c.output, options);
            ASSERT_TRUE(run.exited) << describe(run);
            EXPECT_EQ(run.exitCode, 1) << describe(run);
            EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("Could not use this compressor filter."), std::string::npos)
                << run.output;
            EXPECT_EQ(run.output.find("100%"), std::string::npos) << run.output;
            std::error_code unused;
            EXPECT_EQ(fs::exists(c.output, unused), c.exists) << "a failed conversion left its file";
            EXPECT_EQ(temporaryFiles(workFolder()), std::vector<std::string>{});
        }
        fs::remove(folderOutput);
        fs::remove(fifoOutput);
    }

    const std::string writable = freshOutput("after-failures.avi");
    const bad_input::Run again = aviconvert(input, writable);
    ASSERT_TRUE(again.exited) << describe(again);
    EXPECT_EQ(again.exitCode, 0) << describe(again);
    expectWholeConversion(input, writable, 160, 120);
    chmod(readOnly.c_str(), 0755);
}

} // namespace

namespace {

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// An output that is the input under any of its names is refused before anything is written:
// the source keeps every byte, and nothing else is made.
TEST(ConverterBadInput, AnOutputThatIsTheInputIsRefusedAndTheInputKept)
{
    const std::string folder = workFolder() + "/same";
    fs::remove_all(folder);
    fs::create_directories(folder + "/sub");
    const std::string source = folder + "/s.avi";
    fs::copy_file(corpus().wholeAvi(), source);
    const std::string original = readAll(source);
    fs::create_hard_link(source, folder + "/hard.avi");
    fs::create_symlink(source, folder + "/soft.avi");
    struct Case {
        const char *label;
        std::string output;
    };
    const Case cases[] = {
        {"the same name", source},
        {"the same name without its extension", folder + "/s"},
        {"a path through another folder", folder + "/sub/../s.avi"},
        {"a hard link", folder + "/hard.avi"},
        {"a symbolic link", folder + "/soft.avi"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const bad_input::Run run = aviconvert(source, c.output);
        ASSERT_TRUE(run.exited) << describe(run);
        EXPECT_EQ(run.exitCode, 1) << describe(run);
        EXPECT_NE(
            run.output.find("Error: The output file is the file being converted: choose another name for "
                            "the output."),
            std::string::npos)
            << run.output;
        EXPECT_TRUE(readAll(source) == original) << "the source changed";
        EXPECT_EQ(temporaryFiles(folder), std::vector<std::string>{});
    }
}

// Opening a FIFO waits for a writer: such inputs, and others that are no regular file, are
// refused at once with a message that says why.
TEST(ConverterBadInput, AnInputThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    const std::string fifo = workFolder() + "/pipe.avi";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = workFolder() + "/folder.avi";
    fs::create_directories(folder);
    for (const std::string &input : {fifo, folder, std::string("/dev/zero")}) {
        SCOPED_TRACE(input);
        const std::string output = freshOutput("from-special.avi");
        bad_input::RunOptions options;
        options.bound = std::chrono::seconds(60);
        const bad_input::Run run = aviconvert(input, output, options);
        ASSERT_TRUE(run.exited) << describe(run);
        EXPECT_EQ(run.exitCode, 1) << describe(run);
        EXPECT_NE(run.output.find("Error: Could not open the file: it is not a regular file."),
                  std::string::npos)
            << run.output;
        EXPECT_FALSE(fs::exists(output));
    }
}

// A playlist or a list of files is read as what it names: it is no film of its own, whatever its
// name, and the files it names never reach the output.
TEST(ConverterBadInput, FilesThatNameOtherFilesAreNotFollowed)
{
    const std::string secret = workFolder() + "/secret.avi";
    fs::copy_file(corpus().wholeAvi(), secret, fs::copy_options::overwrite_existing);
    struct Case {
        const char *label;
        std::string text;
    };
    const Case cases[] = {
        {"an HLS playlist", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + secret +
                                "\n#EXT-X-ENDLIST\n"},
        {"a concat list", "ffconcat version 1.0\nfile '" + secret + "'\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string input = workFolder() + "/list.avi";
        std::ofstream(input, std::ios::binary | std::ios::trunc) << c.text;
        const std::string output = freshOutput("from-list.avi");
        const bad_input::Run run = aviconvert(input, output);
        ASSERT_TRUE(run.exited) << describe(run);
        EXPECT_EQ(run.exitCode, 1) << describe(run);
        EXPECT_NE(run.output.find("Error: Could not open the file."), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(output));
    }
}

// A relative name with a colon is a file in the working folder, not a protocol's address.
TEST(ConverterBadInput, ARelativeNameWithAColonIsAFile)
{
    const std::string folder = workFolder() + "/colon";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(corpus().wholeAvi(), folder + "/take:1.avi");
    std::vector<std::string> argv = {
        "sh",
        "-c",
        "cd \"$1\" && exec \"$2\" --input take:1.avi --output out:1.avi --compressor "
        "\"$3\"",
        "sh",
        folder,
        TVR_AVICONVERT,
        kCompressor};
    const bad_input::Run run = bad_input::runProgram(argv);
    ASSERT_TRUE(run.exited) << describe(run);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    expectWholeConversion(folder + "/take:1.avi", folder + "/out:1.avi", 160, 120);
}

} // namespace
