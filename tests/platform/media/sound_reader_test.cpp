// SoundReader on sound files made by ffmpeg: blocks of exactly the size asked for whose bytes are
// ffmpeg's own conversion of the file to 16-bit stereo at 44100 Hz, a short last block and then
// nothing; clear failures for files without sound; damaged files that end early and cleanly.
#include "media_fixtures.h"

#include "platform/ffmpeg/media_result.h"
#include "platform/ffmpeg/sound_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using platform::SoundReader;

constexpr std::size_t kBlock = 4096;
constexpr int kRate = 44100;
constexpr int kChannels = 2;

// What a reader gave, block by block, until it said the stream had ended.
struct ReadBack {
    std::vector<std::size_t> blockBytes;
    std::vector<HRESULT> results;
    std::string bytes;
};

ReadBack readAll(SoundReader &reader, std::size_t block = kBlock)
{
    ReadBack back;
    std::vector<std::uint8_t> buffer(block);
    for (int guard = 0; guard < 100000; ++guard) {
        std::size_t got = ~std::size_t{0};
        const HRESULT hr = reader.read(buffer.data(), block, &got);
        back.results.push_back(hr);
        back.blockBytes.push_back(got);
        if (hr != S_OK || got > block)
            break;
        back.bytes.append(reinterpret_cast<const char *>(buffer.data()), got);
    }
    if (back.results.back() == platform::MS_S_ENDOFSTREAM)
        back.bytes.append(reinterpret_cast<const char *>(buffer.data()), back.blockBytes.back());
    return back;
}

// ffmpeg's own reading of the file as 16-bit stereo PCM at 44100 Hz.
std::string ffmpegPcm(const std::string &path)
{
    const media_test::CommandResult result = media_test::runCommand(
        media_test::shellQuote(TVR_FFMPEG) + " -hide_banner -nostdin -loglevel error -i " +
        media_test::shellQuote(path) + " -map 0:a:0 -f s16le -acodec pcm_s16le -ac 2 -ar 44100 -");
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

std::vector<std::int16_t> samplesOf(const std::string &bytes)
{
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Rising zero crossings of one channel per second, over the middle of the sound (an encoder's
// priming silence at the start is no tone).
double pitchOf(const std::vector<std::int16_t> &samples, int channel)
{
    const std::size_t frames = samples.size() / kChannels;
    const std::size_t from = frames / 5 + 1, to = frames - frames / 5;
    long rising = 0;
    for (std::size_t i = from; i < to; ++i)
        if (samples[(i - 1) * kChannels + channel] < 0 && samples[i * kChannels + channel] >= 0)
            ++rising;
    return to <= from ? 0.0 : static_cast<double>(rising) * kRate / static_cast<double>(to - from);
}

struct SoundCase {
    const char *name;
    const char *ffmpegArgs;
    const char *extension;
    double seconds;
};

void PrintTo(const SoundCase &c, std::ostream *out) { *out << c.name; }

const SoundCase kSounds[] = {
    // The sound-track format itself: nothing to convert.
    {"wav_stereo_44100", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.5 -ac 2 -c:a pcm_s16le",
     "wav", 1.5},
    // What the capture graph writes: 16-bit PCM in AVI.
    {"avi_stereo_44100", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:a pcm_s16le",
     "avi", 2.0},
    // Mono at another rate: mixed up to stereo and resampled.
    {"avi_mono_22050", "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 -c:a pcm_s16le", "avi",
     1.0},
    // Another sample format and rate, with a video stream beside it.
    {"avi_video_and_float_48000",
     "-f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
     "-t 1 -c:v mpeg4 -c:a pcm_f32le",
     "avi", 1.0},
    // The ends of the rates in use: telephone sound, and studio sound in eight channels.
    {"wav_mono_8000", "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:a pcm_s16le", "wav",
     1.0},
    {"wav_8ch_192000", "-f lavfi -i sine=frequency=440:sample_rate=192000:duration=1 -ac 8 -c:a pcm_s24le",
     "wav", 1.0},
    // A compressed sound track, which starts with the encoder's priming silence.
    {"mp3_in_avi", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:a libmp3lame", "avi",
     1.05},
};

class SoundReaderBlocks : public testing::TestWithParam<SoundCase> {};

TEST_P(SoundReaderBlocks, ReadsFullBlocksOfTheFilesSoundThenAShortOneThenNothing)
{
    const SoundCase &c = GetParam();
    const std::string path = media_test::makeFixture(c.name, c.ffmpegArgs, c.extension);
    SoundReader reader;
    ASSERT_EQ(reader.open(path, kRate, kChannels), S_OK);
    const ReadBack back = readAll(reader);

    ASSERT_GE(back.results.size(), 2u);
    for (std::size_t i = 0; i + 1 < back.results.size(); ++i) {
        EXPECT_EQ(back.results[i], S_OK) << "block " << i;
        EXPECT_EQ(back.blockBytes[i], kBlock) << "block " << i;
    }
    EXPECT_EQ(back.results.back(), platform::MS_S_ENDOFSTREAM);
    EXPECT_LT(back.blockBytes.back(), kBlock);
    EXPECT_EQ(back.blockBytes.back() % (kChannels * 2), 0u) << "a block ends inside a sample frame";

    const std::string expected = ffmpegPcm(path);
    // The same decoders and the resampler's defaults: ffmpeg's bytes exactly.
    ASSERT_EQ(back.bytes.size(), expected.size());
    EXPECT_TRUE(back.bytes == expected) << "the samples differ from ffmpeg's";
    EXPECT_NEAR(static_cast<double>(back.bytes.size()) / (kRate * kChannels * 2), c.seconds, 0.03);
    const std::vector<std::int16_t> samples = samplesOf(back.bytes);
    EXPECT_NEAR(pitchOf(samples, 0), 440.0, 3.0);
    EXPECT_NEAR(pitchOf(samples, 1), 440.0, 3.0);

    // Past the end every read delivers nothing.
    std::vector<std::uint8_t> buffer(kBlock, 0xAB);
    std::size_t got = 99;
    EXPECT_EQ(reader.read(buffer.data(), kBlock, &got), platform::MS_S_ENDOFSTREAM);
    EXPECT_EQ(got, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, SoundReaderBlocks, testing::ValuesIn(kSounds),
                         [](const testing::TestParamInfo<SoundCase> &info) {
                             return std::string(info.param.name);
                         });

// Blocks of any size join into the same stream: odd sizes cut across the decoder's frames and
// the resampler's output without losing or repeating a byte.
TEST(SoundReader, BlockSizeDoesNotChangeTheStream)
{
    const std::string path =
        media_test::makeFixture(kSounds[2].name, kSounds[2].ffmpegArgs, kSounds[2].extension);
    SoundReader whole;
    ASSERT_EQ(whole.open(path, kRate, kChannels), S_OK);
    const std::string reference = readAll(whole).bytes;
    for (std::size_t block : {std::size_t{4}, std::size_t{1000}, std::size_t{65536}}) {
        SoundReader reader;
        ASSERT_EQ(reader.open(path, kRate, kChannels), S_OK);
        EXPECT_TRUE(readAll(reader, block).bytes == reference) << "block of " << block;
    }
}

struct RefusedCase {
    const char *name;
    std::string (*make)();
    int rate;
    int channels;
    HRESULT expected;
};

void PrintTo(const RefusedCase &c, std::ostream *out) { *out << c.name; }

std::string goodWav()
{
    return media_test::makeFixture(kSounds[0].name, kSounds[0].ffmpegArgs, kSounds[0].extension);
}

const RefusedCase kRefused[] = {
    {"missing_file", [] { return media_test::fixtureDir() + "/no-such-sound.avi"; }, kRate, kChannels,
     platform::kHrFileNotFound},
    {"empty_file", [] { return media_test::writeFile("empty-sound.avi", ""); }, kRate, kChannels,
     platform::VFW_E_UNKNOWN_FILE_TYPE},
    {"text_file", [] { return media_test::writeFile("text-sound.avi", "Not a sound track at all.\n"); },
     kRate, kChannels, platform::VFW_E_UNKNOWN_FILE_TYPE},
    {"video_without_sound",
     [] {
         return media_test::makeFixture("silent_film",
                                        "-f lavfi -i testsrc2=size=64x48:rate=10 -t 1 -c:v mpeg4", "avi");
     },
     kRate, kChannels, platform::MS_E_NOSTREAM},
    {"a_fifo_named_avi", [] { return media_test::makeFifo("sound-pipe.avi"); }, kRate, kChannels,
     platform::VFW_E_UNKNOWN_FILE_TYPE},
    {"hls_playlist_named_avi",
     [] {
         return media_test::writeFile("sound-playlist.avi",
                                      media_test::hlsPlaylistOf(media_test::listedFilm()));
     },
     kRate, kChannels, platform::VFW_E_UNKNOWN_FILE_TYPE},
    {"rate_zero", goodWav, 0, kChannels, E_INVALIDARG},
    {"no_channels", goodWav, kRate, 0, E_INVALIDARG},
};

class SoundReaderRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(SoundReaderRefused, OpenFailsWithItsCodeAndLeavesTheReaderClosed)
{
    const RefusedCase &c = GetParam();
    SoundReader reader;
    // A failed open also closes what was open before.
    ASSERT_EQ(reader.open(goodWav(), kRate, kChannels), S_OK);
    EXPECT_EQ(reader.open(c.make(), c.rate, c.channels), c.expected);
    EXPECT_FALSE(reader.isOpen());
    std::uint8_t buffer[kBlock];
    std::size_t got = 99;
    EXPECT_EQ(reader.read(buffer, kBlock, &got), E_UNEXPECTED);
    EXPECT_EQ(got, 0u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SoundReaderRefused, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase> &info) {
                             return std::string(info.param.name);
                         });

std::string bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A sound track cut off in the middle (a recording whose file was never completed) or with
// garbage in its second half: the reader ends cleanly, and what it delivered is the start of
// the intact file's sound.
TEST(SoundReader, DamagedFilesEndEarlyWithTheIntactStart)
{
    const std::string intactPath =
        media_test::makeFixture(kSounds[1].name, kSounds[1].ffmpegArgs, kSounds[1].extension);
    const std::string intact = bytesOf(intactPath);
    SoundReader full;
    ASSERT_EQ(full.open(intactPath, kRate, kChannels), S_OK);
    const std::string reference = readAll(full).bytes;

    std::string garbled = intact;
    for (std::size_t i = garbled.size() / 2; i < garbled.size(); ++i)
        garbled[i] = static_cast<char>((i * 2654435761u) >> 13);
    const struct {
        const char *name;
        std::string bytes;
    } damaged[] = {{"cut", intact.substr(0, intact.size() / 2)}, {"garbled", garbled}};
    for (const auto &d : damaged) {
        SCOPED_TRACE(d.name);
        const std::string path =
            media_test::writeFile(std::string("damaged-sound-") + d.name + ".avi", d.bytes);
        SoundReader reader;
        ASSERT_EQ(reader.open(path, kRate, kChannels), S_OK);
        const ReadBack back = readAll(reader);
        EXPECT_EQ(back.results.back(), platform::MS_S_ENDOFSTREAM);
        // The first half of the file holds a little less than half of its sound.
        EXPECT_GT(back.bytes.size(), reference.size() / 3);
        EXPECT_LE(back.bytes.size(), reference.size());
        const std::size_t intactPart = std::min(back.bytes.size(), reference.size() * 2 / 5);
        EXPECT_TRUE(back.bytes.compare(0, intactPart, reference, 0, intactPart) == 0)
            << "the sound before the damage differs";
    }
}

// RIFF chunks for the files below: a 32-bit little-endian size after the four-letter id.
std::string le32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string chunk(const std::string &id, const std::string &body)
{
    return id + le32(static_cast<std::uint32_t>(body.size())) + body + (body.size() % 2 ? "\0" : "");
}

// The body of the chunk `id` in a RIFF file's top level (from offset 12).
std::string chunkBody(const std::string &file, const std::string &id)
{
    for (std::size_t at = 12; at + 8 <= file.size();) {
        std::uint32_t size = 0;
        for (int i = 3; i >= 0; --i)
            size = size << 8 | static_cast<unsigned char>(file[at + 4 + i]);
        if (file.compare(at, 4, id) == 0)
            return file.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no " << id << " chunk";
    return {};
}

std::string riff(const std::string &form, const std::string &chunks)
{
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + form + chunks;
}

// An INFO list whose one tag declares `tagBytes` and the list `listBytes`, with `present` bytes
// of the tag's text really there.
std::string infoList(std::uint32_t listBytes, std::uint32_t tagBytes, std::size_t present)
{
    return "LIST" + le32(listBytes) + "INFO" + "ICMT" + le32(tagBytes) + std::string(present, 'c');
}

long peakResidentKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The tone's own fmt and data chunks, to build files around.
struct ToneChunks {
    std::string fmt, data;
};

// The short tone, or one of eight seconds whose sound runs past the first MiB of its file.
ToneChunks toneChunks(bool longTone)
{
    const std::string tone = bytesOf(
        longTone
            ? media_test::makeFixture("wav_stereo_44100_long",
                                      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=8 -ac 2 "
                                      "-c:a pcm_s16le",
                                      "wav")
            : goodWav());
    return {chunkBody(tone, "fmt "), chunkBody(tone, "data")};
}

struct InfoCase {
    const char *name;
    const char *extension;
    bool longTone;
    std::string (*make)(const ToneChunks &tone);
    HRESULT expected;
};

void PrintTo(const InfoCase &c, std::ostream *out) { *out << c.name; }

constexpr std::uint32_t kHugeBytes = 0x7FF00000; // just under the largest block FFmpeg allocates

const InfoCase kInfoCases[] = {
    // The shape a fuzzer found: the list before the sound declares 2 GB, and so does its tag.
    {"huge_tag_before_the_sound", "wav", false,
     [](const ToneChunks &tone) {
         return riff("WAVE", chunk("fmt ", tone.fmt) + infoList(kHugeBytes + 16, kHugeBytes, 64) +
                                 chunk("data", tone.data));
     },
     platform::VFW_E_UNKNOWN_FILE_TYPE},
    // After the sound, where a reader that has found the sound would otherwise play the file.
    {"huge_tag_after_the_sound", "wav", false,
     [](const ToneChunks &tone) {
         return riff("WAVE", chunk("fmt ", tone.fmt) + chunk("data", tone.data) +
                                 infoList(kHugeBytes + 16, kHugeBytes, 64));
     },
     platform::VFW_E_UNKNOWN_FILE_TYPE},
    // The same past the first MiB, found by walking the chunks.
    {"huge_tag_after_a_long_sound", "wav", true,
     [](const ToneChunks &tone) {
         return riff("WAVE", chunk("fmt ", tone.fmt) + chunk("data", tone.data) +
                                 infoList(kHugeBytes + 16, kHugeBytes, 64));
     },
     platform::VFW_E_UNKNOWN_FILE_TYPE},
    // The INFO list ffmpeg writes into an AVI's header, its sizes made huge.
    {"huge_tag_in_an_avi_header", "avi", false,
     [](const ToneChunks &) {
         std::string film =
             bytesOf(media_test::makeFixture(kSounds[1].name, kSounds[1].ffmpegArgs, kSounds[1].extension));
         const std::size_t info = film.find("INFO");
         EXPECT_NE(info, std::string::npos) << "ffmpeg wrote no INFO list";
         if (info != std::string::npos && info >= 8 && info + 12 <= film.size()) {
             film.replace(info - 4, 4, le32(kHugeBytes + 16));
             film.replace(info + 8, 4, le32(kHugeBytes));
         }
         return film;
     },
     platform::VFW_E_UNKNOWN_FILE_TYPE},
    // A recording cut off inside its closing tag: declared sizes beyond the end, but not beyond the
    // file's size. Its sound is whole and plays.
    {"tag_cut_off_at_the_end", "wav", true,
     [](const ToneChunks &tone) {
         return riff("WAVE", chunk("fmt ", tone.fmt) + chunk("data", tone.data) + infoList(1000, 988, 100));
     },
     S_OK},
};

class SoundReaderInfoTags : public testing::TestWithParam<InfoCase> {};

// FFmpeg sizes the text of an INFO tag by what the list declares, not by what the file holds; a
// damaged size must not cost gigabytes of memory, and an honest file must still play.
TEST_P(SoundReaderInfoTags, TagSizesBeyondTheFileCostNoMemory)
{
    const InfoCase &c = GetParam();
    const ToneChunks tone = toneChunks(c.longTone);
    const std::string path =
        media_test::writeFile(std::string("info-") + c.name + "." + c.extension, c.make(tone));
    const long before = peakResidentKib();
    SoundReader reader;
    EXPECT_EQ(reader.open(path, kRate, kChannels), c.expected);
    if (c.expected == S_OK) {
        const ReadBack back = readAll(reader);
        EXPECT_EQ(back.results.back(), platform::MS_S_ENDOFSTREAM);
        EXPECT_TRUE(back.bytes == tone.data) << "the sound differs from the file's";
    }
    reader.close();
    // The file is at most 1.4 MB; 64 MiB leaves room for the decoder and the resampler.
    EXPECT_LT(peakResidentKib() - before, 64 * 1024) << "peak resident memory grew by that many KiB";
}

INSTANTIATE_TEST_SUITE_P(Files, SoundReaderInfoTags, testing::ValuesIn(kInfoCases),
                         [](const testing::TestParamInfo<InfoCase> &info) {
                             return std::string(info.param.name);
                         });

// A sound at a very low rate: each of its packets becomes minutes of sound at the rate asked for.
// Its sound is still ffmpeg's own conversion, and reading a little of it costs little memory
// however much the packet holds.
TEST(SoundReader, LowRatesConvertInPiecesWithTheSameSound)
{
    // At 100 Hz a packet is minutes of sound, at 1 Hz the resampler's delay alone is too.
    const struct {
        const char *name, *ffmpegArgs;
    } lowRates[] = {
        {"wav_mono_100", "-f lavfi -i sine=frequency=10:sample_rate=100:duration=20 -c:a pcm_s16le"},
        {"wav_mono_1_short", "-f lavfi -i sine=frequency=0.1:sample_rate=1:duration=40 -c:a pcm_s16le"},
    };
    SoundReader reader;
    for (const auto &low : lowRates) {
        SCOPED_TRACE(low.name);
        const std::string path = media_test::makeFixture(low.name, low.ffmpegArgs, "wav");
        ASSERT_EQ(reader.open(path, kRate, kChannels), S_OK);
        const ReadBack back = readAll(reader);
        EXPECT_EQ(back.results.back(), platform::MS_S_ENDOFSTREAM);
        const std::string expected = ffmpegPcm(path);
        ASSERT_EQ(back.bytes.size(), expected.size());
        EXPECT_TRUE(back.bytes == expected) << "the samples differ from ffmpeg's";
    }

    // 8192 samples at 1 Hz in one 16 KB file: 2 hours and 16 minutes of sound.
    const std::string one = media_test::makeFixture(
        "wav_mono_1", "-f lavfi -i sine=frequency=0.1:sample_rate=1:duration=8192 -c:a pcm_s16le", "wav");
    const long before = peakResidentKib();
    ASSERT_EQ(reader.open(one, 48000, 6), S_OK);
    std::vector<std::uint8_t> block(kBlock);
    for (int i = 0; i < 256; ++i) {
        std::size_t got = 0;
        ASSERT_EQ(reader.read(block.data(), block.size(), &got), S_OK) << "block " << i;
    }
    reader.close();
    EXPECT_LT(peakResidentKib() - before, 64 * 1024) << "peak resident memory grew by that many KiB";
}

TEST(SoundReader, ReadRefusesNullArgumentsAndAClosedReader)
{
    SoundReader reader;
    std::uint8_t buffer[16];
    std::size_t got = 0;
    EXPECT_EQ(reader.read(nullptr, sizeof buffer, &got), E_POINTER);
    EXPECT_EQ(reader.read(buffer, sizeof buffer, nullptr), E_POINTER);
    EXPECT_EQ(reader.read(buffer, sizeof buffer, &got), E_UNEXPECTED);
    ASSERT_EQ(reader.open(goodWav(), kRate, kChannels), S_OK);
    reader.close();
    EXPECT_EQ(reader.read(buffer, sizeof buffer, &got), E_UNEXPECTED);
}

} // namespace
