// The aviconvert program from its command line: conversions of each input kind checked by
// ffprobe, the failure texts and exit codes, the ".avi" rule, and Ctrl+C half-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "avi_chunk_order.h"
#include "avi_readers.h"
#include "container_checks.h"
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
    const media_test::CommandResult result =
        runCommand(shellQuote(TVR_AVICONVERT) + " " + arguments + " 2>&1");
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
        const std::string output =
            outputPath(std::string("cli-") + std::to_string(std::hash<std::string>{}(source.label)));
        const ProgramRun run = aviconvert(convertArguments(source.path, output));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("Recompressing... \n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("100%"), std::string::npos) << run.output;
        EXPECT_EQ(checkConverted(source.path, output + ".avi"), "");
    }
}

// "30/1" or "30000/1001" as a number; 0 for anything else.
double rateOf(const std::string &fraction)
{
    double num = 0, den = 0;
    char slash = 0;
    std::istringstream in(fraction);
    return in >> num >> slash >> den && slash == '/' && num > 0 && den > 0 ? num / den : 0;
}

double secondsOf(const std::string &duration)
{
    try {
        return std::stod(duration);
    } catch (const std::exception &) {
        return -1;
    }
}

// A variable-rate film keeps its timing in the constant-rate AVI: the picture lasts as long as
// the sound, and each source frame is first shown within one output frame of its own time
// (through the decoder's YUV pictures for MPEG-4 and the RGB ones for HuffYUV, from a source
// with and one without B-frames).
TEST(ConverterCommandLine, VariableRateFramesKeepTheirTimesAndTheSoundsLength)
{
    struct RateCase {
        const char *label;
        const char *codecArgs;
        const char *compressor;
    };
    const RateCase cases[] = {
        {"H.264 with B-frames to MPEG-4", "-c:v libx264 -bf 2 -pix_fmt yuv420p", "MPEG-4 Part 2"},
        {"MPEG-4 without B-frames to HuffYUV", "-c:v mpeg4 -bf 0 -q:v 3", "HuffYUV (lossless)"},
    };
    // Source frames in each stretch of the film: the first, the last at 30 fps, the first and
    // others at 10 fps, one at 7.5 fps (5.27 s), the last.
    const int checkedFrames[] = {0, 59, 60, 99, 120, 158, 179};
    for (const RateCase &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string source = variableRateSource(
            "conv-vfr-" + std::to_string(std::hash<std::string>{}(c.codecArgs)), c.codecArgs);
        const std::string output =
            outputPath(std::string("cli-vfr-") + std::to_string(std::hash<std::string>{}(c.label))) + ".avi";
        const ProgramRun run = aviconvert(convertArguments(source, output, c.compressor));
        ASSERT_EQ(run.status, 0) << run.output;

        const double rate = rateOf(probeStream(output, "v:0", "r_frame_rate"));
        ASSERT_GT(rate, 0) << probeStream(output, "v:0", "r_frame_rate");
        const double slotSeconds = 1 / rate;
        const double pictureSeconds = secondsOf(probeStream(output, "v:0", "duration"));
        const double soundSeconds = secondsOf(probeStream(output, "a:0", "duration"));
        EXPECT_GT(soundSeconds, 5.9);
        // The copied AAC keeps its encoder's priming packet, which the MP4 hides through its edit
        // list and an AVI, having none, plays: the sound is that much longer.
        const double primingSeconds = 1024.0 / 44100;
        EXPECT_NEAR(pictureSeconds, soundSeconds, slotSeconds + primingSeconds)
            << "at " << rate << " frames per second";

        const std::vector<int> shown = drawnFrameNumbers(output);
        ASSERT_FALSE(shown.empty());
        for (const int frame : checkedFrames) {
            const double sourceSeconds = static_cast<double>(frame) / kNumberedBaseRate;
            const auto first = std::find(shown.begin(), shown.end(), frame);
            ASSERT_NE(first, shown.end())
                << "source frame " << frame << " (" << sourceSeconds << " s) is never shown";
            const double shownSeconds = static_cast<double>(first - shown.begin()) * slotSeconds;
            EXPECT_NEAR(shownSeconds, sourceSeconds, slotSeconds + 1e-6)
                << "source frame " << frame << " first shown at " << shownSeconds << " s, output frame "
                << (first - shown.begin()) << " of " << shown.size();
        }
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
        {"missing file", media_test::fixtureDir() + "/no-such-file.avi", "MPEG-4 Part 2",
         "Error: Could not open the file."},
        {"frames of a size the compressor refuses", oddSizeSource(), "Microsoft Video 1",
         "Error: Could not use this compressor filter."},
        {"no picture to compress", soundOnlySource(), "MPEG-4 Part 2",
         "Error: Could not use this compressor filter."},
        {"unknown compressor", sourceCases().front().path, "No Such Codec",
         "Error: Could not get the comressor."},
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
    const NameCase cases[] = {
        {"plain", "plain.avi"}, {"upper.AVI", "upper.AVI.avi"}, {"kept.avi", "kept.avi"}};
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

// The container is --format's, else the one the output's exact extension names, else AVI, and
// the name gets that container's extension by the ".avi" rule; a --format that names no
// container or contradicts the extension is a usage error.
TEST(ConverterCommandLine, TheContainerFollowsFormatOrTheOutputsExtension)
{
    struct NameCase {
        const char *given;
        const char *format; // "" for none
        const char *written;
        const char *formatName; // ffprobe's format_name
    };
    const NameCase cases[] = {
        {"plain", "", "plain.avi", "avi"},
        {"web.mp4", "", "web.mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"film.mkv", "", "film.mkv", "matroska,webm"},
        {"asked", "mp4", "asked.mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"asked.mkv", "mkv", "asked.mkv", "matroska,webm"},
        {"upper.MP4", "", "upper.MP4.avi", "avi"},
        {"upper.MKV", "mkv", "upper.MKV.mkv", "matroska,webm"},
    };
    const std::string source = sourceCases().front().path;
    for (const NameCase &name : cases) {
        SCOPED_TRACE(std::string(name.given) + " --format " + name.format);
        const std::string dir = media_test::fixtureDir() + "/containers";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::string arguments = convertArguments(source, dir + "/" + name.given);
        if (*name.format != '\0')
            arguments += std::string(" --format ") + name.format;
        const ProgramRun run = aviconvert(arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        std::vector<std::string> files;
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{name.written});
        const media_test::CommandResult format =
            runCommand(shellQuote(TVR_FFPROBE) +
                       " -v error -show_entries format=format_name -of default=nokey=1:noprint_wrappers=1 " +
                       shellQuote(dir + "/" + name.written));
        EXPECT_EQ(format.output, std::string(name.formatName) + "\n");
    }

    struct Refusal {
        const char *arguments;
        const char *message;
    };
    const Refusal refusals[] = {
        {"--format mov", "unknown --format \"mov\": use avi, mp4 or mkv"},
        {"--format MP4", "unknown --format \"MP4\""},
        {"--format mp4 --output x.mkv", "--format mp4 contradicts the output name x.mkv, which ends in .mkv"},
        {"--format avi --output x.mp4", "--format avi contradicts the output name x.mp4"},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.arguments);
        const ProgramRun run =
            aviconvert(std::string("--input ") + shellQuote(source) + " " + refusal.arguments +
                       (std::string(refusal.arguments).find("--output") == std::string::npos
                            ? " --output " + shellQuote(outputPath("cli-refused"))
                            : std::string()));
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(refusal.message), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("usage: aviconvert"), std::string::npos) << run.output;
    }

    const ProgramRun mp4List = aviconvert("--format mp4 --list-compressors");
    EXPECT_EQ(mp4List.status, 0);
    EXPECT_NE(mp4List.output.find("H.264\n"), std::string::npos) << mp4List.output;
    EXPECT_EQ(mp4List.output.find("Microsoft Video 1"), std::string::npos) << mp4List.output;
}

// Each input kind into MP4 and Matroska with the containers' defaults: H.264 of every source
// frame, sound the container takes copied and any other re-encoded (AAC into MP4), both as long
// as the source within one frame, and GStreamer reads what ffprobe reads.
TEST(ConverterCommandLine, EachInputKindConvertsIntoMp4AndMatroska)
{
    const std::string picture =
        "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 -t 2 ";
    struct InputCase {
        const char *label;
        std::string path;
        const char *mp4Sound, *mkvSound;
    };
    const InputCase inputs[] = {
        {"H.264 MP4 with AAC, B-frames",
         media_test::makeFixture("share-h264", picture + "-c:v libx264 -bf 2 -pix_fmt yuv420p -c:a aac",
                                 "mp4"),
         "aac", "aac"},
        {"MPEG-4 AVI with MP3",
         media_test::makeFixture("share-mpeg4", picture + "-c:v mpeg4 -c:a libmp3lame", "avi"), "mp3", "mp3"},
        // Opus is no AVI sound, so the source hands out PCM: MP4 cannot take that, Matroska can.
        {"Matroska with Opus",
         media_test::makeFixture("share-mkv", picture + "-c:v libx264 -c:a libopus", "mkv"), "aac",
         "pcm_s16le"},
    };
    struct ContainerCase {
        const char *format;
        const char *extension;
        const char *gstContainer;
    };
    const ContainerCase containers[] = {{"mp4", ".mp4", "Quicktime"}, {"mkv", ".mkv", "Matroska"}};
    constexpr double kFrameSeconds = 1.0 / 25;
    for (const InputCase &input : inputs) {
        // The same conversion into AVI says how many frames the picture gets (the sound's own
        // length may add the last one): the container must change none of that.
        const std::string avi = outputPath(std::string("cli-share-avi-") +
                                           std::to_string(std::hash<std::string>{}(input.label))) +
                                ".avi";
        const ProgramRun aviRun = aviconvert(convertArguments(input.path, avi, "H.264"));
        ASSERT_EQ(aviRun.status, 0) << aviRun.output;
        const media_test::ProbedFilm expected = media_test::probeFilm(avi);
        for (const ContainerCase &container : containers) {
            SCOPED_TRACE(std::string(input.label) + " into " + container.format);
            const std::string output =
                outputPath(std::string("cli-share-") + std::to_string(std::hash<std::string>{}(input.label)) +
                           container.extension);
            const ProgramRun run = aviconvert("--input " + shellQuote(input.path) + " --output " +
                                              shellQuote(output) + " --format " + container.format);
            ASSERT_EQ(run.status, 0) << run.output;
            const media_test::ProbedFilm film = media_test::probeFilm(output);
            const media_test::ProbedFilm source = media_test::probeFilm(input.path);
            EXPECT_EQ(film.videoCodec, "h264");
            EXPECT_EQ(film.pixelFormat, "yuv420p");
            EXPECT_EQ(film.audioCodec,
                      std::string_view(container.format) == "mp4" ? input.mp4Sound : input.mkvSound);
            EXPECT_EQ(film.frames, expected.frames);
            EXPECT_NEAR(film.videoSeconds, expected.videoSeconds, kFrameSeconds);
            EXPECT_NEAR(film.videoSeconds, source.videoSeconds, 2 * kFrameSeconds);
            EXPECT_NEAR(film.audioSeconds, film.videoSeconds, kFrameSeconds);
            const media_test::DiscoveredFilm discovered = media_test::discoverFilm(output);
            EXPECT_EQ(discovered.container, container.gstContainer);
            EXPECT_EQ(discovered.videoStreams, 1);
            EXPECT_EQ(discovered.audioStreams, 1);
            EXPECT_NEAR(discovered.seconds, film.videoSeconds, kFrameSeconds);
            if (std::string_view(container.format) == "mp4") {
                const std::vector<std::string> boxes = media_test::topLevelBoxes(output);
                const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
                EXPECT_LT(moov - boxes.begin(),
                          std::find(boxes.begin(), boxes.end(), "mdat") - boxes.begin());
                EXPECT_TRUE(film.videoProfile == "High" || film.videoProfile == "Main") << film.videoProfile;
                if (film.audioCodec == "aac") {
                    EXPECT_EQ(film.audioProfile, "LC");
                }
            }
        }
    }
}

// A converter running in the background, its standard output and error in one pipe.
struct RunningConverter {
    pid_t pid = 0;
    int output = -1; // the pipe's reading end
    std::string seen;

    // Reads until `text` has come or the program has closed its output.
    bool readUntil(const std::string &text)
    {
        char c = 0;
        while (seen.find(text) == std::string::npos && read(output, &c, 1) == 1)
            seen += c;
        return seen.find(text) != std::string::npos;
    }
    // Reads to the end and waits for the program; its wait status.
    int finish()
    {
        readUntil(std::string(1, '\0'));
        close(output);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return status;
    }
};

RunningConverter startConverter(const std::string &source, const std::string &output)
{
    RunningConverter running;
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const std::string program = TVR_AVICONVERT;
    std::string args[] = {program, "--input", source, "--output", output, "--compressor", "MPEG-4 Part 2"};
    char *argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                    args[4].data(), args[5].data(), args[6].data(), nullptr};
    EXPECT_EQ(posix_spawn(&running.pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    running.output = pipeEnds[0];
    return running;
}

// The diagnostic line comes once the graph runs, just before the first slice.
constexpr char kRunning[] = "Recompressing... \n";

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The writer's temporary files left beside `target`.
std::vector<std::filesystem::path> temporaryFilesFor(const std::string &target)
{
    const std::filesystem::path path(target);
    const std::string prefix = "." + path.filename().string() + ".";
    std::vector<std::filesystem::path> found;
    for (const auto &entry : std::filesystem::directory_iterator(path.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".part"))
            found.push_back(entry.path());
    }
    return found;
}

// In file order no stream of a film leads the other by more than a second (and one chunk of
// the other's): a reader streaming the file needs no more than that in hand, and a film cut
// short holds as much sound as pictures.
constexpr double kLeadBoundSeconds = 1.1;

// The last start of each of the two streams, in seconds.
std::pair<double, double> streamEnds(const std::vector<avi_check::Chunk> &chunks)
{
    std::pair<double, double> ends{0, 0};
    for (const avi_check::Chunk &c : chunks)
        (c.stream == 0 ? ends.first : ends.second) =
            std::max(c.stream == 0 ? ends.first : ends.second, c.startSeconds);
    return ends;
}

TEST(ConverterCommandLine, AFilmsStreamsStayWithinASecondOfEachOtherInFileOrder)
{
    const std::string source = longSource();
    const std::string output = outputPath("cli-interleaved") + ".avi";
    RunningConverter child = startConverter(source, output);
    const int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.seen;
    const std::vector<avi_check::Chunk> chunks = avi_check::datedChunks(output, TVR_FFPROBE);
    const avi_check::Interleave order = avi_check::interleave(chunks, 18);
    EXPECT_LE(order.largestLeadSeconds, kLeadBoundSeconds)
        << order.otherChunksBefore << " sound chunks before the 18th picture";
    const auto [video, sound] = streamEnds(chunks);
    EXPECT_GT(video, 59.0);
    EXPECT_GT(sound, 59.0);
}

// Ctrl+C half-way: the program ends at its next slice with the interrupted code and leaves a
// readable file with part of the frames, and as much sound.
TEST(ConverterCommandLine, InterruptStopsWithinASliceAndLeavesAPartlyWrittenFile)
{
    const std::string source = longSource();
    // An MP4 stopped half-way is finished as a whole one, its index at the front.
    for (const char *extension : {".avi", ".mp4", ".mkv"}) {
        SCOPED_TRACE(extension);
        const std::string output = outputPath("cli-interrupted") + extension;
        std::filesystem::remove(output);
        RunningConverter child = startConverter(source, output);
        ASSERT_TRUE(child.readUntil(kRunning)) << child.seen;
        ASSERT_EQ(kill(child.pid, SIGINT), 0);
        const int status = child.finish();
        ASSERT_TRUE(WIFEXITED(status)) << child.seen;
        EXPECT_EQ(WEXITSTATUS(status), 130) << child.seen;

        const long long written = decodedFrames(output);
        EXPECT_GT(written, 0);
        EXPECT_LT(written, decodedFrames(source));
        EXPECT_EQ(probeStream(output, "v:0", "codec_name"), "mpeg4");
        EXPECT_EQ(temporaryFilesFor(output), std::vector<std::filesystem::path>{});
        if (std::string_view(extension) == ".avi") {
            // The part written is a whole file, indexed, on which every reader agrees.
            EXPECT_EQ(avi_readers::readersAgreement(output, 1.0 / 25 + 1e-3).problems, "");
            const std::vector<avi_check::Chunk> chunks = avi_check::datedChunks(output, TVR_FFPROBE);
            EXPECT_LE(avi_check::interleave(chunks, 18).largestLeadSeconds, kLeadBoundSeconds);
            const auto [video, sound] = streamEnds(chunks);
            EXPECT_NEAR(sound, video, kLeadBoundSeconds)
                << "pictures up to " << video << " s, sound up to " << sound << " s";
        }
        if (std::string_view(extension) == ".mp4") {
            const std::vector<std::string> boxes = media_test::topLevelBoxes(output);
            const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
            ASSERT_NE(moov, boxes.end());
            EXPECT_LT(moov - boxes.begin(), std::find(boxes.begin(), boxes.end(), "mdat") - boxes.begin());
        }
    }
}

// A run killed half-way never puts a half-written file under the output's name: a file that was
// there keeps every byte.
TEST(ConverterCommandLine, AKilledRunLeavesTheOutputsEarlierFileAsItWas)
{
    const std::string output = outputPath("cli-killed") + ".avi";
    const std::string earlier = "an earlier film";
    std::ofstream(output, std::ios::binary) << earlier;
    RunningConverter child = startConverter(longSource(), output);
    ASSERT_TRUE(child.readUntil(kRunning)) << child.seen;
    ASSERT_EQ(kill(child.pid, SIGKILL), 0);
    const int status = child.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << child.seen;
    EXPECT_TRUE(readAll(output) == earlier) << "the output's earlier file changed";
    for (const std::filesystem::path &part : temporaryFilesFor(output))
        std::filesystem::remove(part);
}

// Two conversions to one output at once: each writes a file of its own, and what stands under
// the name at the end is one of the two films, whole.
TEST(ConverterCommandLine, TwoConversionsToOneOutputLeaveOneWholeFilm)
{
    const std::vector<SourceCase> sources = sourceCases();
    const std::string first = sources.front().path;
    const std::string second = sources.back().path;
    const std::string output = outputPath("cli-shared") + ".avi";
    ProgramRun runs[2];
    std::thread other([&] { runs[1] = aviconvert(convertArguments(second, output)); });
    runs[0] = aviconvert(convertArguments(first, output));
    other.join();
    EXPECT_EQ(runs[0].status, 0) << runs[0].output;
    EXPECT_EQ(runs[1].status, 0) << runs[1].output;
    const std::string asFirst = checkConverted(first, output);
    const std::string asSecond = checkConverted(second, output);
    EXPECT_TRUE(asFirst.empty() || asSecond.empty())
        << "as the first: " << asFirst << "\nas the second: " << asSecond;
    EXPECT_EQ(temporaryFilesFor(output), std::vector<std::filesystem::path>{});
}

} // namespace
