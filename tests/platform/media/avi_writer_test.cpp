// The AVI writer's failures and its master stream, the encoders' exact round trips, and the
// catalogue against what ffmpeg offers: files written here are read back with ffmpeg and ffprobe.
#include "encode_session.h"
#include "media_fixtures.h"

#include "platform/media/audio_encoder.h"
#include "platform/media/avi_writer.h"
#include "platform/media/encoder_catalogue.h"
#include "platform/media/ffmpeg_runtime.h"
#include "platform/media/media_result.h"
#include "platform/media/video_encoder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The initialiser runs quietFfmpegLog during static initialisation, before the tests start; the
// comma operator discards the call's result and leaves true.
const bool kQuietLog = (platform::quietFfmpegLog(), true);

using media_test::encodeFile;
using media_test::EncodeOutcome;
using media_test::EncodeRecipe;
using media_test::runCommand;
using media_test::shellQuote;

// The process id in the name keeps test processes that run side by side out of each other's files.
// An existing folder is no error for create_directories, so each test can simply ask for it.
std::string scratchDir()
{
    const std::string dir = media_test::fixtureDir() + "/writer-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    return dir;
}

std::string ffmpegCommand() { return shellQuote(TVR_FFMPEG) + " -hide_banner -nostdin -loglevel error"; }

// Has ffmpeg decode the first sound stream to raw 16-bit samples on its standard output, with the
// channels interleaved: the result holds `channels` values per sample frame. The error output is
// discarded so that no message can mix with the samples.
std::vector<int16_t> decodedSound(const std::string &path, int channels)
{
    const std::string command = ffmpegCommand() + " -i " + shellQuote(path) + " -map 0:a:0 -ac " +
                                std::to_string(channels) + " -f s16le - 2>/dev/null";
    const media_test::CommandResult result = runCommand(command);
    // Throwing ends the calling test at once; an empty vector would look like a file without
    // sound.
    if (result.status != 0)
        throw std::runtime_error(command + " failed");
    // Two bytes make one sample, and an odd byte at the end would be left out.
    std::vector<int16_t> samples(result.output.size() / 2);
    std::memcpy(samples.data(), result.output.data(), samples.size() * 2);
    return samples;
}

// --- Paths that cannot be written -----------------------------------------------------------

struct PathCase {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. The
    // path has to be built at run time, since the scratch folder depends on the process id.
    std::string (*make)(const std::string &dir);
    HRESULT expected;
};

const PathCase kUnwritablePaths[] = {
    {"missing folder", [](const std::string &dir) { return dir + "/no such folder/out.avi"; },
     platform::kHrFileNotFound},
    {"below a plain file",
     [](const std::string &dir) {
         // The parent exists but is a file, not a folder. The writer has to answer this with the
         // same result as a missing folder.
         const std::string file = dir + "/plain";
         media_test::runCommand("touch " + shellQuote(file));
         return file + "/out.avi";
     },
     platform::kHrFileNotFound},
    {"a folder itself", [](const std::string &dir) { return dir; }, platform::kHrAccessDenied},
    {"empty", [](const std::string &) { return std::string(); }, E_INVALIDARG},
};

TEST(AviWriterFailures, AnUnwritablePathFailsAtOpenWithItsReason)
{
    const std::string dir = scratchDir();
    for (const PathCase &c : kUnwritablePaths) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(dir);
        platform::AviWriter writer;
        // The exact reason must come from open itself and not from a later write.
        EXPECT_EQ(writer.open(path), c.expected);
        // Nothing after a failed open pretends to work.
        EXPECT_EQ(writer.writeHeader(), E_UNEXPECTED);
        // Finish may choose its own error here; the test asks only that it is not a success.
        EXPECT_TRUE(FAILED(writer.finish()));
        EncodeRecipe recipe;
        recipe.frames = 2;
        // The same path goes through the whole encoding session, whose first failing call must be
        // open, with the same result as the writer alone gave.
        const EncodeOutcome outcome = encodeFile(path, recipe);
        EXPECT_EQ(outcome.failedCall, "open");
        EXPECT_EQ(outcome.hr, c.expected);
    }
}

// --- A full disk ------------------------------------------------------------------------------

// Writes the recipe in a child process whose files may not grow past `limitBytes` (the kernel
// answers EFBIG, as for a full disk, once SIGXFSZ is ignored). The child reports the outcome
// through a pipe: failed call, its result, finish's result.
EncodeOutcome encodeWithSizeLimit(const std::string &path, const EncodeRecipe &recipe, rlim_t limitBytes)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    // The size limit applies to a whole process, and a lowered hard limit cannot be raised again
    // without privileges. Setting it in a child leaves the tests that follow in the parent
    // unaffected.
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        close(fds[0]);
        // The default action of SIGXFSZ would kill the child at the first write past the limit.
        // Ignored, it lets the write fail with an error that the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        const EncodeOutcome outcome = encodeFile(path, recipe);
        // One value per line, in the order the parent reads them. An empty call name still takes
        // up its line, so the two numbers stay in their places.
        const std::string report = outcome.failedCall + "\n" + std::to_string(outcome.hr) + "\n" +
                                   std::to_string(outcome.finishHr) + "\n";
        // The file size limit does not apply to a pipe, so the report gets through even after the
        // disk counted as full. A short write turns into exit code 3, which the parent reports as
        // a dead child.
        if (write(fds[1], report.data(), report.size()) != static_cast<ssize_t>(report.size()))
            _exit(3);
        // _exit skips the exit handlers and the flushing of output buffers copied from the parent,
        // which would otherwise print the parent's pending text twice.
        _exit(0);
    }
    // The parent has to close its own copy of the write end first. While that stays open, read
    // would never report the end of the pipe and the loop below would hang.
    close(fds[1]);
    std::string report;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe has been read to its end, so a child blocked on a full pipe
    // cannot leave both sides waiting for each other.
    waitpid(child, &status, 0);
    // Covers a child killed by a signal as well as one that exited with an error code; in both
    // cases the report cannot be relied on.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the writing child died (status " + std::to_string(status) + ")");
    EncodeOutcome outcome;
    std::istringstream lines(report);
    std::string hr;
    std::string finishHr;
    std::getline(lines, outcome.failedCall);
    std::getline(lines, hr);
    std::getline(lines, finishHr);
    // The results travel as decimal numbers. An empty line makes stol throw, so a cut-off report
    // fails the test and does not read as S_OK.
    outcome.hr = static_cast<HRESULT>(std::stol(hr));
    outcome.finishHr = static_cast<HRESULT>(std::stol(finishHr));
    return outcome;
}

TEST(AviWriterFailures, AFullDiskIsReportedNeverSuccess)
{
    const std::string dir = scratchDir();
    EncodeRecipe recipe;
    // Uncompressed picture and sound give a large file whose size repeats from run to run, so
    // limits derived from the complete file also fit the later ones.
    recipe.videoEncoder = "rawvideo";
    recipe.audioEncoder = "pcm_s16le";
    recipe.width = 64;
    recipe.height = 48;
    recipe.frames = 60;
    recipe.noise = true;
    const std::string complete = dir + "/complete.avi";
    const EncodeOutcome unlimited = encodeFile(complete, recipe);
    ASSERT_EQ(unlimited.hr, S_OK) << unlimited.failedCall;
    // The size of the complete file is the yardstick: the limits near the end are this size less
    // 1000 bytes and less a single byte.
    const auto fullSize = static_cast<rlim_t>(std::filesystem::file_size(complete));
    // Makes sure that the limit of 65,536 bytes falls among the packets and not behind the end of
    // the file.
    ASSERT_GT(fullSize, 300000u);

    // Out of room in the header, among the packets (ulimit -f 64), while the index is written,
    // and for the very last byte.
    for (const rlim_t limit : {rlim_t{4096}, rlim_t{64 * 1024}, fullSize - 1000, fullSize - 1}) {
        SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(fullSize));
        const std::string path = dir + "/limited-" + std::to_string(limit) + ".avi";
        const EncodeOutcome outcome = encodeWithSizeLimit(path, recipe, limit);
        EXPECT_EQ(outcome.hr, platform::kHrDiskFull) << "first failure in " << outcome.failedCall;
        // Finish has to repeat the full disk even when an earlier call has already failed with it.
        // A caller that looks at finish alone still learns that the file is incomplete.
        EXPECT_EQ(outcome.finishHr, platform::kHrDiskFull);
        EXPECT_LE(std::filesystem::file_size(path), limit);
    }
    // The same recipe with just enough room is a success: the limit, not the recipe, failed.
    const EncodeOutcome roomy = encodeWithSizeLimit(dir + "/roomy.avi", recipe, fullSize);
    // A limit equal to the file's size still allows its last byte, so this run differs by one byte
    // from the last failing one.
    EXPECT_EQ(roomy.hr, S_OK) << roomy.failedCall;
    EXPECT_EQ(media_test::ffprobeFrameCount(dir + "/roomy.avi"), 60);
}

// --- Call order and refused streams -----------------------------------------------------------

TEST(AviWriterFailures, CallsOutOfOrderAndStreamsAviCannotHoldAreRefused)
{
    const std::string path = scratchDir() + "/order.avi";
    platform::AviWriter writer;
    ASSERT_EQ(writer.open(path), S_OK);
    // The second open is refused without harm to the first: the same writer goes on to take a
    // stream and write its header.
    EXPECT_EQ(writer.open(path), E_UNEXPECTED);
    EXPECT_EQ(writer.writeHeader(), E_UNEXPECTED) << "no stream yet";

    const platform::CodecParametersPtr subtitles(avcodec_parameters_alloc());
    subtitles->codec_type = AVMEDIA_TYPE_SUBTITLE;
    subtitles->codec_id = AV_CODEC_ID_WEBVTT;
    // Any value other than -1 would do as a start; it shows that a refused stream overwrites the
    // index.
    int index = 7;
    EXPECT_EQ(writer.addStream(subtitles.get(), AVRational{1, 1000}, &index), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(index, -1);

    // This encoder is opened just for its codec parameters and time base. No frame is encoded, so
    // the sink has nothing to do.
    platform::VideoEncoder video;
    ASSERT_EQ(video.open("mpeg4", 32, 32, 1000000, 0, 0, [](const AVPacket &) { return S_OK; }), S_OK);
    ASSERT_EQ(writer.addStream(video.codecParameters(), video.timeBase(), &index), S_OK);
    EXPECT_EQ(index, 0);
    // The writer holds a single stream at this point, so index 1 is the first one out of range.
    EXPECT_EQ(writer.setMasterStream(1), E_INVALIDARG);
    // An empty packet is enough, since both calls that get it have to be refused: the first for
    // its timing, the second for its stream index.
    const platform::PacketPtr packet(av_packet_alloc());
    EXPECT_EQ(writer.writePacket(0, *packet), E_UNEXPECTED) << "before the header";
    ASSERT_EQ(writer.writeHeader(), S_OK);
    // Once the header is written the set of streams is fixed, even for parameters that were
    // accepted a moment ago.
    EXPECT_EQ(writer.addStream(video.codecParameters(), video.timeBase(), &index), E_UNEXPECTED);
    EXPECT_EQ(writer.writePacket(1, *packet), E_INVALIDARG);
    // A file with a header and no packets at all still finishes as a success.
    EXPECT_EQ(writer.finish(), S_OK);
    EXPECT_EQ(writer.writePacket(0, AVPacket{}), E_UNEXPECTED) << "after finish";
}

// A render cut off before its end: the writer goes away unfinished, the file written so far stays.
TEST(AviWriterFailures, AnUnfinishedWriterLeavesWhatItWrote)
{
    const std::string path = scratchDir() + "/unfinished.avi";
    {
        // The writer is declared before the encoder, so the encoder is destroyed first and its
        // sink cannot call into a writer that is gone. Both leave the scope without drain or
        // finish.
        platform::AviWriter writer;
        ASSERT_EQ(writer.open(path), S_OK);
        platform::VideoEncoder video;
        // The sink captures this by reference because the index is known only later: addStream
        // needs the parameters of an encoder that is already open. The index and the header must
        // be in place before the first encode.
        int stream = -1;
        ASSERT_EQ(video.open("rawvideo", 64, 48, 666666, 0, 0,
                             [&](const AVPacket &packet) { return writer.writePacket(stream, packet); }),
                  S_OK);
        ASSERT_EQ(writer.addStream(video.codecParameters(), video.timeBase(), &stream), S_OK);
        ASSERT_EQ(writer.writeHeader(), S_OK);
        for (int frame = 0; frame < 20; ++frame) {
            const std::vector<uint32_t> pixels = media_test::noiseFrame(64, 48, frame);
            ASSERT_EQ(video.encode(pixels.data(), frame), S_OK);
        }
    }
    // 20 frames of 64 x 48 at 4 bytes a pixel are 245,760 bytes. Asking for more than half,
    // 122,880, leaves room for data that was still buffered when the writer went away.
    EXPECT_GT(std::filesystem::file_size(path), 64u * 48u * 4u * 10u);
}

TEST(EncoderFailures, BadSettingsAndCallsOutOfOrderAreRefused)
{
    auto sink = [](const AVPacket &) { return S_OK; };
    platform::VideoEncoder video;
    const uint32_t pixels[16 * 16] = {};
    EXPECT_EQ(video.encode(pixels, 0), E_UNEXPECTED) << "not open";
    EXPECT_EQ(video.open("no such encoder", 16, 16, 666666, 0, 0, sink), VFW_E_NOT_FOUND);
    EXPECT_EQ(video.open("pcm_s16le", 16, 16, 666666, 0, 0, sink), VFW_E_NOT_FOUND) << "audio, not video";
    EXPECT_EQ(video.open("mpeg4", 0, 16, 666666, 0, 0, sink), E_INVALIDARG);
    EXPECT_EQ(video.open("mpeg4", 16, 16, 0, 0, 0, sink), E_INVALIDARG);
    EXPECT_EQ(video.open("mpeg4", 16, 16, 666666, 0, 0, nullptr), E_INVALIDARG);
    // None of the refused opens may leave the encoder half open; the same object must then open
    // normally.
    EXPECT_FALSE(video.isOpen());
    ASSERT_EQ(video.open("mpeg4", 16, 16, 666666, 0, 0, sink), S_OK);
    EXPECT_EQ(video.encode(nullptr, 0), E_POINTER);
    // Draining twice is allowed and succeeds both times, although a frame after the drain is
    // refused.
    EXPECT_EQ(video.drain(), S_OK);
    EXPECT_EQ(video.drain(), S_OK);
    EXPECT_EQ(video.encode(pixels, 1), E_UNEXPECTED) << "after drain";

    // A sink's failure stops the encoder and comes back from every later call.
    ASSERT_EQ(
        video.open("mpeg4", 16, 16, 666666, 0, 0, [](const AVPacket &) { return platform::kHrDiskFull; }),
        S_OK);
    // The sink fails on the first packet, and that result has to come out of the very encode call
    // that produced it. The second frame and the drain then return the stored failure.
    EXPECT_EQ(video.encode(pixels, 0), platform::kHrDiskFull);
    EXPECT_EQ(video.encode(pixels, 1), platform::kHrDiskFull);
    EXPECT_EQ(video.drain(), platform::kHrDiskFull);

    platform::AudioEncoder audio;
    // Two stereo sample frames, 8 bytes in all, are plenty for calls that must be refused.
    const int16_t pcm[4] = {};
    EXPECT_EQ(audio.feed(pcm, sizeof pcm), E_UNEXPECTED);
    // A video encoder's name counts as not found here, just as a sound encoder's name does for the
    // video side.
    EXPECT_EQ(audio.open("mpeg4", 44100, 2, 0, sink), VFW_E_NOT_FOUND);
    EXPECT_EQ(audio.open("mp2", 0, 2, 0, sink), E_INVALIDARG);
    EXPECT_EQ(audio.open("mp2", 44100, 0, 0, sink), E_INVALIDARG);
    ASSERT_EQ(audio.open("mp2", 44100, 2, 0, sink), S_OK);
    EXPECT_EQ(audio.frameSamples(), 1152);
    EXPECT_EQ(audio.drain(), S_OK);
    EXPECT_EQ(audio.feed(pcm, sizeof pcm), E_UNEXPECTED) << "after drain";
}

// --- The master stream ------------------------------------------------------------------------

TEST(AviWriterMasterStream, SoundPastTheMasterVideosEndIsLeftOut)
{
    const std::string dir = scratchDir();
    struct MasterCase {
        int masterStream;
        int64_t expectedSamples; // PCM in 1024-sample packets: whole packets that start in time
    };
    // 30 frames at 15 a second last 2 s, which is 88,200 sample frames at 44,100 Hz.
    const int64_t videoSamples = 30 * 44100 / 15; // 2 s
    // With the video as master, 88,200 is rounded up to whole packets: (88,200 + 1023) / 1024
    // gives 87 packets or 89,088 samples. The last of them starts at 88,064, still before the end
    // of the video. With no master all 176,400 samples stay.
    const MasterCase cases[] = {
        {0, (videoSamples + 1023) / 1024 * 1024},
        {-1, 2 * videoSamples},
    };
    for (const MasterCase &c : cases) {
        SCOPED_TRACE("master " + std::to_string(c.masterStream));
        EncodeRecipe recipe;
        recipe.audioEncoder = "pcm_s16le";
        recipe.width = 64;
        recipe.height = 48;
        recipe.frames = 30;
        recipe.soundSamples = 2 * videoSamples;
        recipe.masterStream = c.masterStream;
        const std::string path = dir + "/master" + std::to_string(c.masterStream) + ".avi";
        const EncodeOutcome outcome = encodeFile(path, recipe);
        ASSERT_EQ(outcome.hr, S_OK) << outcome.failedCall;
        EXPECT_EQ(media_test::ffprobeFrameCount(path), 30);
        // The decoded sound is interleaved stereo, so halving the number of values gives sample
        // frames.
        EXPECT_EQ(static_cast<int64_t>(decodedSound(path, 2).size() / 2), c.expectedSamples);
    }
}

// A frame the pump never delivered leaves an empty place: the later frames keep their times.
TEST(AviWriterTiming, MissingFrameNumbersLeaveGapsAndLaterFramesKeepTheirTimes)
{
    const std::string path = scratchDir() + "/gaps.avi";
    platform::AviWriter writer;
    platform::VideoEncoder video;
    // Filled in by addStream after the encoder is open; the sink reads it through the reference
    // when packets arrive.
    int stream = -1;
    ASSERT_EQ(writer.open(path), S_OK);
    ASSERT_EQ(video.open("mpeg4", 64, 48, 666666, 0, 0,
                         [&](const AVPacket &packet) { return writer.writePacket(stream, packet); }),
              S_OK);
    ASSERT_EQ(writer.addStream(video.codecParameters(), video.timeBase(), &stream), S_OK);
    ASSERT_EQ(writer.writeHeader(), S_OK);
    for (const int frame : {0, 1, 2, 5, 6}) {
        const std::vector<uint32_t> pixels = media_test::barFrame(64, 48, frame);
        ASSERT_EQ(video.encode(pixels.data(), frame), S_OK);
    }
    ASSERT_EQ(video.drain(), S_OK);
    ASSERT_EQ(writer.finish(), S_OK);

    // The time base counts frames, so the pts that ffprobe prints are the frame numbers given to
    // encode.
    const media_test::CommandResult packets =
        runCommand(shellQuote(TVR_FFPROBE) +
                   " -v error -select_streams v:0 -show_entries packet=pts "
                   "-of csv=p=0 " +
                   shellQuote(path));
    ASSERT_EQ(packets.status, 0);
    EXPECT_EQ(packets.output, "0\n1\n2\n5\n6\n");
    // Five packets were written, but frames 0 to 6 take up seven places.
    const media_test::CommandResult length =
        runCommand(shellQuote(TVR_FFPROBE) +
                   " -v error -select_streams v:0 -show_entries stream=nb_frames "
                   "-of csv=p=0 " +
                   shellQuote(path));
    EXPECT_EQ(length.output, "7\n") << "the header counts the empty places";
    // Reading the bars gives back the frame number drawn into the picture. This proves that the
    // content, and not just the time stamp, belongs to frame 5.
    EXPECT_EQ(media_test::readBars(media_test::ffmpegBgraFrame(path, 3, 64, 48), 64, 48), 5)
        << "the fourth picture is frame 5";
}

// --- Exact round trips ------------------------------------------------------------------------

TEST(EncoderRoundTrip, LosslessVideoEncodersGiveBackEveryPixel)
{
    const std::string dir = scratchDir();
    int tried = 0;
    for (const char *encoder : {"huffyuv", "ffvhuff", "ffv1", "utvideo", "zmbv", "rawvideo"}) {
        // FFmpeg builds differ in their encoders, so a missing one is skipped; the count at the
        // end keeps the test from passing with too few tried.
        if (platform::findEncoderByName(encoder) == nullptr)
            continue;
        SCOPED_TRACE(encoder);
        ++tried;
        EncodeRecipe recipe;
        recipe.videoEncoder = encoder;
        recipe.width = 48;
        recipe.height = 32;
        recipe.frames = 4;
        // Noise makes neighbouring pixels differ, so a flipped picture, swapped colours or a
        // rounded value cannot go unnoticed.
        recipe.noise = true;
        const std::string path = dir + "/lossless-" + encoder + ".avi";
        const EncodeOutcome outcome = encodeFile(path, recipe);
        ASSERT_EQ(outcome.hr, S_OK) << outcome.failedCall;
        // The first and the last of the four frames, so that both the start of the stream and a
        // later picture are checked.
        for (const int64_t frame : {0, 3}) {
            const std::string decoded = media_test::ffmpegBgraFrame(path, frame, 48, 32);
            const std::vector<uint32_t> expected = media_test::noiseFrame(48, 32, frame);
            // Counting the wrong pixels gives one message per frame; a check per pixel could print
            // 1,536 of them.
            size_t wrong = 0;
            for (size_t i = 0; i < expected.size(); ++i) {
                // The four bytes B, G, R, A read as one little-endian number give 0xAARRGGBB. The
                // mask removes the alpha byte, which the expected pixels leave at zero.
                uint32_t got = 0;
                std::memcpy(&got, decoded.data() + i * 4, 4);
                if ((got & 0x00FFFFFFu) != expected[i])
                    ++wrong;
            }
            EXPECT_EQ(wrong, 0u) << "frame " << frame << " (first row is the picture's top)";
        }
    }
    EXPECT_GE(tried, 3) << "the build machine's FFmpeg has huffyuv, ffv1 and rawvideo";
}

TEST(EncoderRoundTrip, PcmFedInAnyPiecesComesBackSampleForSample)
{
    const std::string dir = scratchDir();
    // A stereo sample frame has 4 bytes. 4096 holds whole frames, 4095 and 3 cut through them, 1
    // splits each sample, and 100,000 is more than the 94,080 bytes of the whole sound, so it goes
    // in at once.
    for (const size_t feedBytes : {size_t{4096}, size_t{4095}, size_t{3}, size_t{1}, size_t{100000}}) {
        SCOPED_TRACE("pieces of " + std::to_string(feedBytes));
        EncodeRecipe recipe;
        recipe.audioEncoder = "pcm_s16le";
        recipe.width = 32;
        recipe.height = 32;
        recipe.frames = 8;
        recipe.feedBytes = feedBytes;
        recipe.toneHz = 1234.5;
        const std::string path = dir + "/pcm-" + std::to_string(feedBytes) + ".avi";
        const EncodeOutcome outcome = encodeFile(path, recipe);
        ASSERT_EQ(outcome.hr, S_OK) << outcome.failedCall;
        // 8 frames at 15 a second make 23,520 sample frames. The tone has to use the recipe's
        // frequency and start at sample 0 to match value for value.
        const std::vector<int16_t> expected = media_test::tone(1234.5, 0, 8 * 44100 / 15);
        EXPECT_EQ(decodedSound(path, 2), expected);
    }
}

// --- The catalogue ----------------------------------------------------------------------------

struct CatalogueCase {
    platform::EncoderKind kind;
    const char *friendlyName;
    const char *encoderName;
    int frameSamples; // audio: what the encoder takes per frame at 44100 Hz stereo
};

// In the catalogue's order.
const CatalogueCase kCatalogue[] = {
    {platform::EncoderKind::Video, "MPEG-4 Part 2", "mpeg4", 0},
    {platform::EncoderKind::Video, "Motion JPEG", "mjpeg", 0},
    {platform::EncoderKind::Video, "H.264", "libx264", 0},
    {platform::EncoderKind::Video, "MS-MPEG4 v2", "msmpeg4v2", 0},
    {platform::EncoderKind::Video, "HuffYUV (lossless)", "huffyuv", 0},
    {platform::EncoderKind::Video, "FFV1 (lossless)", "ffv1", 0},
    {platform::EncoderKind::Video, "Ut Video (lossless)", "utvideo", 0},
    {platform::EncoderKind::Video, "Uncompressed RGB", "rawvideo", 0},
    {platform::EncoderKind::Audio, "PCM", "pcm_s16le", 0},
    {platform::EncoderKind::Audio, "MPEG Layer-3", "libmp3lame", 1152},
    {platform::EncoderKind::Audio, "MPEG Layer-2", "mp2", 1152},
    {platform::EncoderKind::Audio, "IMA ADPCM", "adpcm_ima_wav", 1017},
    {platform::EncoderKind::Audio, "Microsoft ADPCM", "adpcm_ms", 1012},
    {platform::EncoderKind::Audio, "A-law", "pcm_alaw", 0},
    {platform::EncoderKind::Audio, "mu-law", "pcm_mulaw", 0},
    {platform::EncoderKind::Audio, "AC-3", "ac3", 1536},
};

// Gives the place of the encoder within its own kind, or -1 when the catalogue does not list it.
int positionOf(platform::EncoderKind kind, const std::string &encoderName)
{
    const auto &entries = platform::availableEncoders(kind);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].encoderName == encoderName)
            return static_cast<int>(i);
    }
    return -1;
}

TEST(EncoderCatalogue, ListsWhatFfmpegHasInItsOrderWithItsNames)
{
    // Starting at -1 lets an encoder at position 0 pass the check for a greater position.
    int lastVideo = -1;
    int lastAudio = -1;
    for (const CatalogueCase &c : kCatalogue) {
        SCOPED_TRACE(c.encoderName);
        const platform::EncoderEntry *entry = platform::findEncoderByFriendlyName(c.kind, c.friendlyName);
        // The table is the full list; what this FFmpeg build lacks must be absent from the
        // catalogue too, not listed as an entry that cannot work.
        if (!media_test::ffmpegHasEncoder(c.encoderName)) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->encoderName, c.encoderName);
        EXPECT_EQ(entry->kind, c.kind);
        EXPECT_EQ(entry->frameSamples, c.frameSamples);
        // Compares pointers: both lookups must lead to the same entry and not to equal copies.
        EXPECT_EQ(platform::findEncoderByName(c.encoderName), entry);
        // Video and sound have separate lists, so each kind keeps its own last position; the
        // reference picks the one to compare and update.
        int &last = c.kind == platform::EncoderKind::Video ? lastVideo : lastAudio;
        const int position = positionOf(c.kind, c.encoderName);
        EXPECT_GT(position, last) << "out of the catalogue's order";
        last = position;
    }
    EXPECT_EQ(positionOf(platform::EncoderKind::Video, "mpeg4"), 0);
    EXPECT_EQ(positionOf(platform::EncoderKind::Audio, "pcm_s16le"), 0);
    // The case matters: only the exact name finds the MP3 encoder.
    EXPECT_EQ(platform::findEncoderByFriendlyName(platform::EncoderKind::Audio, "mpeg layer-3"), nullptr);
    // The kind is part of the lookup, so a correct name under the wrong kind finds nothing.
    EXPECT_EQ(platform::findEncoderByFriendlyName(platform::EncoderKind::Video, "MPEG Layer-3"), nullptr);
}

TEST(EncoderCatalogue, LeavesOutEncodersUnfitForTheEditor)
{
    for (const char *unfit : {"libgsm_ms", "cinepak", "pcm_f32le", "libvorbis", "libopus"})
        EXPECT_EQ(platform::findEncoderByName(unfit), nullptr) << unfit;
    // One set serves both kinds, so a friendly name may not appear in the video list and again in
    // the sound list.
    std::set<std::string> names;
    for (const platform::EncoderKind kind : {platform::EncoderKind::Video, platform::EncoderKind::Audio}) {
        for (const platform::EncoderEntry &entry : platform::availableEncoders(kind)) {
            // The second member of insert's result is false when the name was already in the set.
            EXPECT_TRUE(names.insert(entry.friendlyName).second) << "twice: " << entry.friendlyName;
            EXPECT_TRUE(media_test::ffmpegHasEncoder(entry.encoderName)) << entry.encoderName;
            EXPECT_FALSE(entry.inputFormat.empty()) << entry.encoderName;
        }
    }
}

} // namespace
