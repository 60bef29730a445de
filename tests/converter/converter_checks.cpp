// Fixtures and ffprobe checks of the converter tests.
#include "converter_checks.h"

#include <filesystem>
#include <sstream>

#include "media_fixtures.h"

namespace converter_test {

using media_test::makeFixture;
using media_test::runCommand;
using media_test::shellQuote;

namespace {

// The trailing space lets the pieces be joined into one argument string. The picture comes first,
// so it is input 0 and the tone input 1.
constexpr char kPicture[] = "-f lavfi -i testsrc=size=320x240:rate=25 ";
constexpr char kTone[] = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";

std::string trimmed(std::string text)
{
    // ffprobe ends its value with a newline, which would make exact comparisons such as with
    // "mpeg4" fail.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

std::vector<SourceCase> sourceCases()
{
    // Both generators run without end. Standing after the two inputs, -t limits the output, so
    // picture and sound stop together.
    const std::string both = std::string(kPicture) + kTone + "-t 2 ";
    return {
        {"H.264 MP4 with AAC",
         makeFixture("conv-h264", both + "-c:v libx264 -pix_fmt yuv420p -c:a aac", "mp4")},
        {"MPEG-1 with MP2", makeFixture("conv-mpeg1", both + "-c:v mpeg1video -c:a mp2", "mpg")},
        {"Motion JPEG AVI with PCM",
         makeFixture("conv-mjpeg", both + "-c:v mjpeg -pix_fmt yuvj420p -c:a pcm_s16le", "avi")},
        {"WMV with WMA", makeFixture("conv-wmv", both + "-c:v wmv2 -c:a wmav2", "wmv")},
    };
}

std::string longSource()
{
    return makeFixture("conv-long",
                       std::string("-f lavfi -i testsrc=size=640x480:rate=25 ") + kTone +
                           "-t 60 -c:v mjpeg -q:v 8 -c:a pcm_s16le",
                       "avi");
}

std::string oddSizeSource()
{
    // 322 and 242 are even, which 4:2:0 pictures need, but each leaves 2 when divided by 4.
    return makeFixture("conv-odd", "-f lavfi -i testsrc=size=322x242:rate=25 -t 1 -c:v mjpeg", "avi");
}

std::string soundOnlySource()
{
    return makeFixture("conv-sound", std::string(kTone) + "-t 1 -c:a mp2", "mpg");
}

std::string notMediaSource() { return media_test::writeFile("conv-not-media.avi", "This is no film.\n"); }

std::string variableRateSource(const std::string &name, const std::string &videoCodecArgs)
{
    const std::string size = std::to_string(kNumberedWidth) + "x" + std::to_string(kNumberedHeight);
    const std::string stripe = std::to_string(kNumberedWidth / 8);
    // Pixel column X lies in stripe X / 20, which shows that bit of the frame number N: frame 5
    // (binary 101) has stripes 0 and 2 white. The 180 frames end at number 179, which fits in
    // eight bits. Constant chroma of 128 keeps the picture grey.
    const std::string picture = "nullsrc=size=" + size + ":rate=" + std::to_string(kNumberedBaseRate) +
                                ",geq=lum='255*mod(floor(N/pow(2,floor(X/" + stripe + "))),2)':cb=128:cr=128";
    // The ranges do not overlap, so the sum is 1 for a kept frame and 0 for a dropped one: 0 to
    // 59, then 60, 63 up to 132, then 138, 142 up to 162, then 165 to 179.
    const std::string kept =
        "select='lt(n,60)+between(n,60,134)*not(mod(n,3))+between(n,135,164)*not(mod(n-2,4))+gte(n,165)'";
    // With vfr the gaps left by select stay gaps; a constant rate would fill them with repeated
    // frames.
    return makeFixture(name,
                       "-f lavfi -i " + shellQuote(picture) + " " + kTone + "-t 6 -vf " + shellQuote(kept) +
                           " -fps_mode vfr " + videoCodecArgs + " -c:a aac",
                       "mp4");
}

std::vector<int> drawnFrameNumbers(const std::string &path)
{
    // Passthrough gives each decoded frame once, so a position in the result is the frame's
    // position in the file. Grey output has one byte per pixel.
    const media_test::CommandResult decoded =
        runCommand(shellQuote(TVR_FFMPEG) + " -v error -i " + shellQuote(path) +
                   " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt gray - 2>/dev/null");
    const std::size_t frameBytes = static_cast<std::size_t>(kNumberedWidth) * kNumberedHeight;
    std::vector<int> numbers;
    if (decoded.status != 0)
        return numbers;
    const std::size_t middleRow = static_cast<std::size_t>(kNumberedHeight / 2) * kNumberedWidth;
    const int stripe = kNumberedWidth / 8;
    // A last piece shorter than a frame is ignored.
    for (std::size_t at = 0; at + frameBytes <= decoded.output.size(); at += frameBytes) {
        int number = 0;
        for (int bit = 0; bit < 8; ++bit) {
            // Samples the middle of the stripe, away from edges blurred by coding: bit 3 is read
            // at column 70. Without the unsigned cast, white could read as a negative number where
            // char is signed.
            const auto level =
                static_cast<unsigned char>(decoded.output[at + middleRow + bit * stripe + stripe / 2]);
            if (level > 128)
                number |= 1 << bit;
        }
        numbers.push_back(number);
    }
    return numbers;
}

std::string outputPath(const std::string &name)
{
    // Both names go, since the converter adds ".avi" to a name without it and an earlier run's
    // file could pass for the new one.
    const std::string path = media_test::fixtureDir() + "/out-" + name;
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".avi");
    return path;
}

std::string probeStream(const std::string &path, const std::string &stream, const std::string &entry)
{
    return trimmed(runCommand(shellQuote(TVR_FFPROBE) + " -v error -select_streams " + stream +
                              " -show_entries stream=" + entry + " -of default=nokey=1:noprint_wrappers=1 " +
                              shellQuote(path) + " 2>/dev/null")
                       .output);
}

long long decodedFrames(const std::string &path)
{
    // Counting decodes the stream, so the result does not rest on a frame count stored in the
    // header.
    const std::string count =
        trimmed(runCommand(shellQuote(TVR_FFPROBE) +
                           " -v error -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames -of default=nokey=1:noprint_wrappers=1 " +
                           shellQuote(path) + " 2>/dev/null")
                    .output);
    return count.empty() || count == "N/A" ? -1 : std::stoll(count);
}

std::vector<bool> keyFrameFlags(const std::string &path)
{
    std::istringstream lines(
        runCommand(shellQuote(TVR_FFPROBE) +
                   " -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                   shellQuote(path) + " 2>/dev/null")
            .output);
    // One line comes per packet, and a K among its flags marks a key frame.
    std::vector<bool> flags;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            flags.push_back(line.find('K') != std::string::npos);
    return flags;
}

std::string checkConverted(const std::string &source, const std::string &output)
{
    // Problems are gathered rather than returned at the first, so one failed test shows them all.
    std::ostringstream problems;
    if (probeStream(output, "v:0", "codec_name") != "mpeg4")
        problems << "video is '" << probeStream(output, "v:0", "codec_name") << "', not mpeg4; ";
    const long long expected = decodedFrames(source);
    const long long got = decodedFrames(output);
    // Two unreadable files would both count -1 and seem equal, hence the check that the source has
    // frames.
    if (got != expected || expected <= 0)
        problems << got << " frames for the source's " << expected << "; ";
    const std::vector<bool> keys = keyFrameFlags(output);
    // Packets 0, 4, 8 and so on must be key frames, and no others.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] != (i % 4 == 0))
            problems << "packet " << i << (keys[i] ? " is" : " is not") << " a key frame; ";
    for (const char *entry : {"codec_name", "sample_rate", "channels"}) {
        const std::string want = probeStream(source, "a:0", entry);
        const std::string have = probeStream(output, "a:0", entry);
        // An empty value from the source is a problem too, or two files without sound would match.
        if (want.empty() || have != want)
            problems << "sound " << entry << " '" << have << "' for the source's '" << want << "'; ";
    }
    // Stream indexes start at 0, so "1" is the second stream.
    if (probeStream(output, "a:0", "index") != "1")
        problems << "the sound is not the second stream; ";
    return problems.str();
}

} // namespace converter_test
