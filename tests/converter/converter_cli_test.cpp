// The aviconvert program from its command line: conversions of each input kind checked by
// ffprobe, the failure texts and exit codes, the ".avi" rule, and Ctrl+C half-way.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "converter_checks.h"
#include "media_fixtures.h"

extern char **environ;

namespace {

using namespace converter_test;
using media_test::runCommand;
using media_test::shellQuote;

struct ProgramRun {
    int status;
    std::string output; // standard output and standard error together
};

ProgramRun aviconvert(const std::string &arguments)
{
    const media_test::CommandResult result = runCommand(shellQuote(TVR_AVICONVERT) + " " + arguments + " 2>&1");
    return {result.status, result.output};
}

std::string convertArguments(const std::string &input, const std::string &output,
                             const std::string &compressor = "MPEG-4 Part 2")
{
    return "--input " + shellQuote(input) + " --output " + shellQuote(output) + " --compressor " +
           shellQuote(compressor);
}

TEST(ConverterCommandLine, ConvertsEveryInputKindWithTheMpeg4Compressor)
{
    for (const SourceCase &source : sourceCases()) {
        SCOPED_TRACE(source.label);
        const std::string output = outputPath(std::string("cli-") + std::to_string(std::hash<std::string>{}(source.label)));
        const ProgramRun run = aviconvert(convertArguments(source.path, output));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("Recompressing... \n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("100%"), std::string::npos) << run.output;
        EXPECT_EQ(checkConverted(source.path, output + ".avi"), "");
    }
}

TEST(ConverterCommandLine, FailuresGiveTheirMessageAndAFailingExitCode)
{
    struct FailureCase {
        const char *label;
        std::string input;
        std::string compressor;
        const char *message;
    };
    const FailureCase cases[] = {
        {"not a media file", notMediaSource(), "MPEG-4 Part 2", "Error: Could not open the file."},
        {"missing file", media_test::fixtureDir() + "/no-such-file.avi", "MPEG-4 Part 2", "Error: Could not open the file."},
        {"frames of a size the compressor refuses", oddSizeSource(), "Microsoft Video 1",
         "Error: Could not use this compressor filter."},
        {"no picture to compress", soundOnlySource(), "MPEG-4 Part 2", "Error: Could not use this compressor filter."},
        {"unknown compressor", sourceCases().front().path, "No Such Codec", "Error: Could not get the comressor."},
    };
    for (const FailureCase &failure : cases) {
        SCOPED_TRACE(failure.label);
        const std::string output = outputPath("cli-failure");
        const ProgramRun run = aviconvert(convertArguments(failure.input, output, failure.compressor));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(failure.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("100%"), std::string::npos) << run.output;
    }
}

TEST(ConverterCommandLine, OutputNamesGetAviUnlessTheyEndInExactlyAvi)
{
    struct NameCase {
        const char *given;
        const char *written;
    };
    const NameCase cases[] = {{"plain", "plain.avi"}, {"upper.AVI", "upper.AVI.avi"}, {"kept.avi", "kept.avi"}};
    const std::string source = sourceCases().front().path;
    for (const NameCase &name : cases) {
        SCOPED_TRACE(name.given);
        const std::string dir = media_test::fixtureDir() + "/names";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const ProgramRun run = aviconvert(convertArguments(source, dir + "/" + name.given));
        EXPECT_EQ(run.status, 0) << run.output;
        std::vector<std::string> files;
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{name.written});
        EXPECT_EQ(probeStream(dir + "/" + name.written, "v:0", "codec_name"), "mpeg4");
    }
}

TEST(ConverterCommandLine, ListsEveryVideoCompressorAndRefusesUnknownArguments)
{
    const ProgramRun list = aviconvert("--list-compressors");
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.output.rfind("MPEG-4 Part 2\n", 0), 0u) << list.output;
    EXPECT_NE(list.output.find("\nMicrosoft Video 1\n"), std::string::npos) << list.output;

    for (const char *arguments : {"--input", "--output x.avi", "--bogus", "--input a --input b --output c"}) {
        SCOPED_TRACE(arguments);
        const ProgramRun run = aviconvert(arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find("usage: aviconvert"), std::string::npos) << run.output;
    }
}

// Ctrl+C half-way: the program ends at its next slice with the interrupted code and leaves a
// readable file with part of the frames.
TEST(ConverterCommandLine, InterruptStopsWithinASliceAndLeavesAPartlyWrittenFile)
{
    const std::string source = longSource();
    const std::string output = outputPath("cli-interrupted") + ".avi";
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const std::string program = TVR_AVICONVERT;
    std::string args[] = {program, "--input", source, "--output", output, "--compressor", "MPEG-4 Part 2"};
    char *argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                    args[5].data(), args[6].data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);

    // The diagnostic line comes once the graph runs, just before the first slice.
    const std::string running = "Recompressing... \n";
    std::string seen;
    char c = 0;
    while (seen.find(running) == std::string::npos && read(pipeEnds[0], &c, 1) == 1)
        seen += c;
    ASSERT_NE(seen.find(running), std::string::npos) << seen;
    ASSERT_EQ(kill(child, SIGINT), 0);
    while (read(pipeEnds[0], &c, 1) == 1)
        seen += c;
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 130) << seen;

    const long long written = decodedFrames(output);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, decodedFrames(source));
    EXPECT_EQ(probeStream(output, "v:0", "codec_name"), "mpeg4");
}

} // namespace
