// The encoders' refusals and exact round trips, and the catalogue against what ffmpeg offers:
// files written here go through the compressor filters and the AVI multiplexer and are read
// back with ffmpeg.
#include "encode_session.h"
#include "media_fixtures.h"

#include "platform/ffmpeg/audio_encoder.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/ffmpeg/ffmpeg_runtime.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/ffmpeg/video_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

// Tests the encoders at two levels. The refusal test calls VideoEncoder and AudioEncoder directly,
// while the round trips write whole files with encodeFile, decode them with ffmpeg and compare the
// result with pictures or samples generated afresh. The catalogue tests hold a table of expected
// entries against the lookups and against ffmpeg's own list, so an encoder ffmpeg lacks must be
// missing from the catalogue as well. The comma expression here runs quietFfmpegLog during static
// initialization; the variable's value is not used.
const bool kQuietLog = (platform::quietFfmpegLog(), true);

using media_test::encodeFile;
using media_test::EncodeOutcome;
using media_test::EncodeRecipe;

// The process id keeps test processes that run side by side out of each other's files. Creating a
// directory that already exists is no error, so each test can call this.
std::string scratchDir()
{
    const std::string dir = media_test::fixtureDir() + "/encoders-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    return dir;
}

// One encoder object passes through its states in turn: never opened, refused, open, drained and
// opened again. The order of the lines is therefore part of the test.
TEST(EncoderFailures, BadSettingsAndCallsOutOfOrderAreRefused)
{
    auto sink = [](const AVPacket &) { return S_OK; };
    platform::VideoEncoder video;
    const uint32_t pixels[16 * 16] = {};
    EXPECT_EQ(video.encode(pixels, 0), E_UNEXPECTED) << "not open";
    // Each refused call spoils one argument of an otherwise good one, so the result can be put
    // down to that argument.
    EXPECT_EQ(video.open("no such encoder", 16, 16, 666666, 0, 0, sink), VFW_E_NOT_FOUND);
    EXPECT_EQ(video.open("pcm_s16le", 16, 16, 666666, 0, 0, sink), VFW_E_NOT_FOUND) << "audio, not video";
    EXPECT_EQ(video.open("mpeg4", 0, 16, 666666, 0, 0, sink), E_INVALIDARG);
    EXPECT_EQ(video.open("mpeg4", 16, 16, 0, 0, 0, sink), E_INVALIDARG);
    EXPECT_EQ(video.open("mpeg4", 16, 16, 666666, 0, 0, nullptr), E_INVALIDARG);
    // A refused open must leave the encoder closed, not half set up.
    EXPECT_FALSE(video.isOpen());
    ASSERT_EQ(video.open("mpeg4", 16, 16, 666666, 0, 0, sink), S_OK);
    // A null picture is refused without ending the session: the drain after it still succeeds.
    EXPECT_EQ(video.encode(nullptr, 0), E_POINTER);
    EXPECT_EQ(video.drain(), S_OK);
    // Draining twice is allowed and gives the same answer, whereas encoding after a drain is not.
    EXPECT_EQ(video.drain(), S_OK);
    EXPECT_EQ(video.encode(pixels, 1), E_UNEXPECTED) << "after drain";

    // A sink's failure stops the encoder and comes back from every later call. A frame's packets
    // reach the sink during the next frame's encode (the encoding runs beside the caller), or
    // during the drain for the last one.
    ASSERT_EQ(
        video.open("mpeg4", 16, 16, 666666, 0, 0, [](const AVPacket &) { return platform::kHrDiskFull; }),
        S_OK);
    EXPECT_EQ(video.encode(pixels, 0), S_OK);
    EXPECT_EQ(video.encode(pixels, 1), platform::kHrDiskFull);
    EXPECT_EQ(video.encode(pixels, 2), platform::kHrDiskFull);
    EXPECT_EQ(video.drain(), platform::kHrDiskFull);
    // Opening again must forget the stored failure, which the S_OK from the next encode shows.
    // This time the drain follows a single frame, so it is the first call able to report the
    // sink's result.
    ASSERT_EQ(
        video.open("mpeg4", 16, 16, 666666, 0, 0, [](const AVPacket &) { return platform::kHrDiskFull; }),
        S_OK);
    EXPECT_EQ(video.encode(pixels, 0), S_OK);
    EXPECT_EQ(video.drain(), platform::kHrDiskFull) << "the last frame's failure is the drain's";

    platform::AudioEncoder audio;
    // Two stereo samples, far less than an encoder frame; here they only serve calls that must be
    // refused.
    const int16_t pcm[4] = {};
    EXPECT_EQ(audio.feed(pcm, sizeof pcm), E_UNEXPECTED);
    EXPECT_EQ(audio.open("mpeg4", 44100, 2, 0, sink), VFW_E_NOT_FOUND);
    EXPECT_EQ(audio.open("mp2", 0, 2, 0, sink), E_INVALIDARG);
    EXPECT_EQ(audio.open("mp2", 44100, 0, 0, sink), E_INVALIDARG);
    ASSERT_EQ(audio.open("mp2", 44100, 2, 0, sink), S_OK);
    EXPECT_EQ(audio.frameSamples(), 1152);
    // Nothing was fed, so this also shows that draining an empty encoder succeeds.
    EXPECT_EQ(audio.drain(), S_OK);
    EXPECT_EQ(audio.feed(pcm, sizeof pcm), E_UNEXPECTED) << "after drain";
}
// --- Exact round trips ------------------------------------------------------------------------

TEST(EncoderRoundTrip, LosslessVideoEncodersGiveBackEveryPixel)
{
    const std::string dir = scratchDir();
    // Encoders missing from the catalogue are skipped, so the count is needed to stop the test
    // from passing without having checked any.
    int tried = 0;
    for (const char *encoder : {"huffyuv", "ffvhuff", "ffv1", "utvideo", "zmbv", "rawvideo"}) {
        if (platform::findEncoderByName(encoder) == nullptr)
            continue;
        SCOPED_TRACE(encoder);
        ++tried;
        EncodeRecipe recipe;
        recipe.videoEncoder = encoder;
        recipe.width = 48;
        recipe.height = 32;
        recipe.frames = 4;
        // Noise shows up a flipped, shifted or recoloured picture, whereas the bars look the same
        // upside down.
        recipe.noise = true;
        const std::string path = dir + "/lossless-" + encoder + ".avi";
        const EncodeOutcome outcome = encodeFile(path, recipe);
        ASSERT_EQ(outcome.hr, S_OK) << outcome.failedCall;
        // The first and last of the four frames, so an encoder that predicts from earlier pictures
        // is checked beyond its opening one.
        for (const int64_t frame : {0, 3}) {
            const std::string decoded = media_test::ffmpegBgraFrame(path, frame, 48, 32);
            const std::vector<uint32_t> expected = media_test::noiseFrame(48, 32, frame);
            size_t wrong = 0;
            for (size_t i = 0; i < expected.size(); ++i) {
                uint32_t got = 0;
                std::memcpy(&got, decoded.data() + i * 4, 4);
                // The decoded fourth byte is masked off because the source leaves it zero and the
                // decoder may fill in an alpha value. On a little-endian machine the bytes B, G,
                // R, A load as 0xAARRGGBB, which matches the generator's layout.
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
    // A stereo sample is 4 bytes, so pieces of 4095, 3 and 1 split samples and the leftover bytes
    // must be carried into the next piece. The sound is 23520 * 4 = 94080 bytes, so 100000
    // delivers it in a single piece.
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
        // The recipe leaves the sound at the video's length: 8 frames of 666666 come to 23519.98
        // samples, rounded to 23520, the same as 8 * 44100 / 15.
        const std::vector<int16_t> expected = media_test::tone(1234.5, 0, 8 * 44100 / 15);
        EXPECT_EQ(media_test::ffmpegPcm(path, 2), expected);
    }
}

// --- The catalogue ----------------------------------------------------------------------------

struct CatalogueCase {
    // Selects the list that is searched and, in the order test, which running position the row is
    // measured against.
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

// Gives -1 for a missing encoder, which also fails the order check, since the last positions start
// at -1.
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
    int lastVideo = -1;
    int lastAudio = -1;
    for (const CatalogueCase &c : kCatalogue) {
        SCOPED_TRACE(c.encoderName);
        const platform::EncoderEntry *entry = platform::findEncoderByFriendlyName(c.kind, c.friendlyName);
        // An encoder this ffmpeg lacks must not be offered. Its row is then left out of the order
        // check.
        if (!media_test::ffmpegHasEncoder(c.encoderName)) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->encoderName, c.encoderName);
        EXPECT_EQ(entry->kind, c.kind);
        EXPECT_EQ(entry->frameSamples, c.frameSamples);
        // Compares addresses: both lookups must lead to the same entry, not to equal copies.
        EXPECT_EQ(platform::findEncoderByName(c.encoderName), entry);
        int &last = c.kind == platform::EncoderKind::Video ? lastVideo : lastAudio;
        const int position = positionOf(c.kind, c.encoderName);
        // Positions need only increase, separately for video and audio, so entries the table does
        // not list may stand between: 1 followed by 3 passes.
        EXPECT_GT(position, last) << "out of the catalogue's order";
        last = position;
    }
    // Increasing positions alone would allow another entry in front, so the first place of each
    // list is checked by itself.
    EXPECT_EQ(positionOf(platform::EncoderKind::Video, "mpeg4"), 0);
    EXPECT_EQ(positionOf(platform::EncoderKind::Audio, "pcm_s16le"), 0);
    // The case matters: only the exact name finds the MP3 encoder.
    EXPECT_EQ(platform::findEncoderByFriendlyName(platform::EncoderKind::Audio, "mpeg layer-3"), nullptr);
    // A correct name under the wrong kind finds nothing, so the lookup really uses the kind.
    EXPECT_EQ(platform::findEncoderByFriendlyName(platform::EncoderKind::Video, "MPEG Layer-3"), nullptr);
}

TEST(EncoderCatalogue, LeavesOutEncodersUnfitForTheEditor)
{
    for (const char *unfit : {"libgsm_ms", "cinepak", "pcm_f32le", "libvorbis"})
        EXPECT_EQ(platform::findEncoderByName(unfit), nullptr) << unfit;
    // One set serves both kinds, so a video and an audio encoder may not share a friendly name
    // either.
    std::set<std::string> names;
    for (const platform::EncoderKind kind : {platform::EncoderKind::Video, platform::EncoderKind::Audio}) {
        for (const platform::EncoderEntry &entry : platform::availableEncoders(kind)) {
            EXPECT_TRUE(names.insert(entry.friendlyName).second) << "twice: " << entry.friendlyName;
            // The reverse of the table's check: each entry offered, listed in the table or not,
            // must exist in ffmpeg.
            EXPECT_TRUE(media_test::ffmpegHasEncoder(entry.encoderName)) << entry.encoderName;
            EXPECT_FALSE(entry.inputFormat.empty()) << entry.encoderName;
        }
    }
}

} // namespace
