// The output containers: their names and extension rule, the catalogue's lists per container
// and their defaults, global headers, and Opus at the editor's 44100 Hz.
#include "media_fixtures.h"
#include "platform/ffmpeg/audio_encoder.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/ffmpeg/output_container.h"
#include "platform/ffmpeg/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using platform::EncoderKind;
using platform::OutputContainer;

// Checks how names and containers lead to each other, which encoders a container accepts, and what
// two real encoders produce. The naming and catalogue tests are tables of inputs and expected
// answers, with namesOf and lists reducing catalogue entries to friendly names. The last two tests
// open libx264 and libopus, gather packets through the callback given to open, and drain the
// encoder before judging the result. The tests share no state, and the ffmpeg command serves only
// to confirm that the encoders exist on the machine.
TEST(OutputContainer, TheExtensionRuleAndTheNamesThatPickAContainer)
{
    struct NameCase {
        const char *given;
        OutputContainer container;
        const char *named;
    };
    // An extension counts as present only in lower case and only if it is the container's own, so
    // "film.AVI" gains a second one. The dot matters too: ".mkv" is left alone while "mkv" becomes
    // "mkv.mkv", and an empty name becomes the bare extension.
    const NameCase kNames[] = {
        {"film", OutputContainer::Avi, "film.avi"},
        {"film.avi", OutputContainer::Avi, "film.avi"},
        {"film.AVI", OutputContainer::Avi, "film.AVI.avi"},
        {"film", OutputContainer::Mp4, "film.mp4"},
        {"film.mp4", OutputContainer::Mp4, "film.mp4"},
        {"film.Mp4", OutputContainer::Mp4, "film.Mp4.mp4"},
        {"film.avi", OutputContainer::Mp4, "film.avi.mp4"},
        {".mkv", OutputContainer::Matroska, ".mkv"},
        {"mkv", OutputContainer::Matroska, "mkv.mkv"},
        {"", OutputContainer::Matroska, ".mkv"},
    };
    for (const NameCase &c : kNames)
        EXPECT_EQ(platform::withContainerExtension(c.given, c.container), c.named) << c.given;

    EXPECT_EQ(platform::containerFromPath("/a/film.mp4"), OutputContainer::Mp4);
    EXPECT_EQ(platform::containerFromPath("film.mkv"), OutputContainer::Matroska);
    EXPECT_EQ(platform::containerFromPath("film.avi"), OutputContainer::Avi);
    // Wrong case, a further suffix, a missing dot and an empty path all give no container rather
    // than a default one.
    for (const char *none : {"film", "film.MP4", "film.mp4.part", "mp4", ""})
        EXPECT_EQ(platform::containerFromPath(none), std::nullopt) << none;
    EXPECT_EQ(platform::containerFromFormatName("mkv"), OutputContainer::Matroska);
    // The format name must match exactly: the container's long name "matroska" is refused where
    // "mkv" is accepted.
    for (const char *none : {"matroska", "MP4", "mov", ""})
        EXPECT_EQ(platform::containerFromFormatName(none), std::nullopt) << none;
    // Round trip: the file type text made for a container has to lead back to that same container.
    for (const OutputContainer container : platform::kOutputContainers)
        EXPECT_EQ(platform::containerFromFileType(platform::containerFileType(container)), container);
    // A file type text with a stray semicolon after the pattern still has to be recognised.
    EXPECT_EQ(platform::containerFromFileType("Video (*.avi;)"), OutputContainer::Avi);
    EXPECT_FALSE(platform::containerWantsGlobalHeader(OutputContainer::Avi));
    EXPECT_TRUE(platform::containerWantsGlobalHeader(OutputContainer::Mp4));
    EXPECT_TRUE(platform::containerWantsGlobalHeader(OutputContainer::Matroska));
}

// Keeps the catalogue's order, so comparing two results also compares the order of the entries.
std::vector<std::string> namesOf(const std::vector<platform::EncoderEntry> &entries)
{
    std::vector<std::string> names;
    for (const platform::EncoderEntry &entry : entries)
        names.push_back(entry.friendlyName);
    return names;
}

// Goes by the friendly name, such as "H.264", not by FFmpeg's encoder name "libx264".
bool lists(OutputContainer container, EncoderKind kind, const char *name)
{
    const std::vector<std::string> names = namesOf(platform::availableEncoders(kind, container));
    return std::find(names.begin(), names.end(), name) != names.end();
}

// AVI's lists are what they always were; MP4 and Matroska list what their muxers take, AAC and
// Opus among them, and the categories list AVI's entries first, then the others'.
TEST(EncoderCatalogue, EachContainerListsWhatItsMuxerTakes)
{
    for (const EncoderKind kind : {EncoderKind::Video, EncoderKind::Audio}) {
        const std::vector<std::string> avi = namesOf(platform::availableEncoders(kind, OutputContainer::Avi));
        // Leaving out the container must mean AVI, with the same entries in the same order.
        EXPECT_EQ(avi, namesOf(platform::availableEncoders(kind)));
        const std::vector<std::string> all = namesOf(platform::allEncoders(kind));
        // Has to stop the test on failure: the std::equal below reads as many elements from all as
        // avi has, and would run past the end of a shorter list.
        ASSERT_GE(all.size(), avi.size());
        EXPECT_TRUE(std::equal(avi.begin(), avi.end(), all.begin())) << "AVI's entries come first";
    }
    EXPECT_FALSE(lists(OutputContainer::Avi, EncoderKind::Audio, "AAC"));
    EXPECT_FALSE(lists(OutputContainer::Avi, EncoderKind::Audio, "Opus"));

    // name is what the catalogue shows, encoder is what FFmpeg calls it, and listed is the
    // expected answer.
    struct ListCase {
        OutputContainer container;
        EncoderKind kind;
        const char *name;
        const char *encoder;
        bool listed;
    };
    const ListCase kCases[] = {
        {OutputContainer::Mp4, EncoderKind::Video, "H.264", "libx264", true},
        {OutputContainer::Mp4, EncoderKind::Video, "MPEG-4 Part 2", "mpeg4", true},
        {OutputContainer::Mp4, EncoderKind::Video, "Microsoft Video 1", "msvideo1", false},
        {OutputContainer::Mp4, EncoderKind::Video, "Uncompressed RGB", "rawvideo", false},
        {OutputContainer::Mp4, EncoderKind::Audio, "AAC", "aac", true},
        {OutputContainer::Mp4, EncoderKind::Audio, "MPEG Layer-3", "libmp3lame", true},
        {OutputContainer::Mp4, EncoderKind::Audio, "PCM", "pcm_s16le", false},
        {OutputContainer::Mp4, EncoderKind::Audio, "Microsoft ADPCM", "adpcm_ms", false},
        {OutputContainer::Matroska, EncoderKind::Video, "H.264", "libx264", true},
        {OutputContainer::Matroska, EncoderKind::Video, "FFV1 (lossless)", "ffv1", true},
        {OutputContainer::Matroska, EncoderKind::Video, "Microsoft Video 1", "msvideo1", false},
        {OutputContainer::Matroska, EncoderKind::Audio, "Opus", "libopus", true},
        {OutputContainer::Matroska, EncoderKind::Audio, "AAC", "aac", true},
        {OutputContainer::Matroska, EncoderKind::Audio, "PCM", "pcm_s16le", true},
        {OutputContainer::Matroska, EncoderKind::Audio, "IMA ADPCM", "adpcm_ima_wav", false},
    };
    for (const ListCase &c : kCases) {
        SCOPED_TRACE(std::string(platform::containerFormatName(c.container)) + " " + c.name);
        // Asked for the rows expecting false as well: otherwise an entry could be absent merely
        // because this FFmpeg lacks the encoder, and the row would prove nothing about the
        // container.
        EXPECT_TRUE(media_test::ffmpegHasEncoder(c.encoder)) << "this machine's FFmpeg lacks " << c.encoder;
        EXPECT_EQ(lists(c.container, c.kind, c.name), c.listed);
        // The list and the direct question are two ways to the same rule and must agree on each
        // row.
        EXPECT_EQ(platform::containerTakes(c.container, c.kind, c.name), c.listed);
    }
}

TEST(EncoderCatalogue, ACompressorTheContainerCannotTakeGivesWayToItsDefault)
{
    struct DefaultCase {
        OutputContainer container;
        EncoderKind kind;
        const char *chosen;
        const char *used;
    };
    // Three outcomes are covered: a compressor the container takes is kept (Motion JPEG in MP4),
    // one it cannot take becomes the default (PCM in MP4 becomes AAC), and an unknown name comes
    // back unchanged.
    const DefaultCase kCases[] = {
        {OutputContainer::Avi, EncoderKind::Video, "Microsoft Video 1", "Microsoft Video 1"},
        {OutputContainer::Avi, EncoderKind::Audio, "AAC", "MPEG Layer-3"},
        {OutputContainer::Avi, EncoderKind::Audio, "Opus", "MPEG Layer-3"},
        // Unknown to the catalogue: the caller's own rules decide, as they always did.
        {OutputContainer::Avi, EncoderKind::Video, "No Such Codec", "No Such Codec"},
        {OutputContainer::Mp4, EncoderKind::Video, "Microsoft Video 1", "H.264"},
        {OutputContainer::Mp4, EncoderKind::Video, "Motion JPEG", "Motion JPEG"},
        {OutputContainer::Mp4, EncoderKind::Audio, "PCM", "AAC"},
        {OutputContainer::Mp4, EncoderKind::Audio, "Opus", "Opus"},
        {OutputContainer::Matroska, EncoderKind::Video, "Zip Motion Blocks Video", "H.264"},
        {OutputContainer::Matroska, EncoderKind::Audio, "Microsoft ADPCM", "Opus"},
        {OutputContainer::Matroska, EncoderKind::Audio, "MPEG Layer-3", "MPEG Layer-3"},
    };
    for (const DefaultCase &c : kCases) {
        SCOPED_TRACE(std::string(platform::containerFormatName(c.container)) + " " + c.chosen);
        EXPECT_EQ(platform::fitEncoderToContainer(c.container, c.kind, c.chosen), c.used);
    }
    // AVI's video default is reached by no row above, since neither AVI video row falls back; the
    // two audio defaults match the rows that do.
    EXPECT_EQ(platform::defaultEncoderFor(OutputContainer::Avi, EncoderKind::Video), "MPEG-4 Part 2");
    EXPECT_EQ(platform::defaultEncoderFor(OutputContainer::Mp4, EncoderKind::Audio), "AAC");
    EXPECT_EQ(platform::defaultEncoderFor(OutputContainer::Matroska, EncoderKind::Audio), "Opus");
}

// H.264's parameter sets go into the extradata only when asked: the MP4 and Matroska headers
// need them there, an AVI stream carries them in its key frames.
TEST(VideoEncoder, GlobalHeaderPutsTheParameterSetsIntoTheExtradata)
{
    for (const bool global : {false, true}) {
        SCOPED_TRACE(global ? "global header" : "in the stream");
        platform::VideoEncoder encoder;
        // FFmpeg reads its global header flag when a codec is opened, so the choice is made before
        // open.
        encoder.setGlobalHeader(global);
        std::vector<std::vector<uint8_t>> packets;
        ASSERT_EQ(encoder.open("libx264", 64, 48, 400000, 0, 0,
                               [&](const AVPacket &p) {
                                   // Copies the bytes, so the checks after drain do not depend on
                                   // the packet outliving the callback.
                                   packets.emplace_back(p.data, p.data + p.size);
                                   return S_OK;
                               }),
                  S_OK);
        const AVCodecParameters *parameters = encoder.codecParameters();
        ASSERT_NE(parameters, nullptr);
        // Extradata must be present in the global round and empty in the other.
        EXPECT_EQ(parameters->extradata_size > 0, global);
        // One plain grey picture is enough, since the parameter sets come with the first key
        // frame.
        std::vector<uint32_t> picture(64 * 48, 0x00808080u);
        ASSERT_EQ(encoder.encode(picture.data(), 0), S_OK);
        // x264 may hold pictures back to look ahead, so with a single picture the packet may
        // appear only on draining.
        ASSERT_EQ(encoder.drain(), S_OK);
        ASSERT_FALSE(packets.empty());
        // An Annex B sequence parameter set (NAL type 7) in the first packet.
        const std::vector<uint8_t> &first = packets.front();
        bool inBand = false;
        // Adding 3 to i, rather than subtracting it from the unsigned size, keeps a packet shorter
        // than 4 bytes from wrapping round; the loop is then skipped.
        for (std::size_t i = 0; i + 3 < first.size(); ++i) {
            // The NAL type is the low five bits of the byte after the start code: 0x67 & 0x1F is
            // 7. A four-byte start code is found too, one byte further on.
            if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && (first[i + 3] & 0x1F) == 7)
                inBand = true;
        }
        // The sets must be in exactly one of the two places, so this is the reverse of the
        // extradata check.
        EXPECT_EQ(inBand, !global);
    }
}

// Opus takes no 44100 Hz: its encoder resamples to 48000 Hz, and a second of sound stays a
// second long.
TEST(AudioEncoder, OpusResamplesTheEditorsSoundTo48000Hz)
{
    platform::AudioEncoder encoder;
    encoder.setGlobalHeader(true);
    int64_t lastEnd = 0;
    int packets = 0;
    ASSERT_EQ(encoder.open("libopus", 44100, 2, 0,
                           [&](const AVPacket &p) {
                               // Keeps the latest end seen, in units of the encoder's time base.
                               lastEnd = std::max(lastEnd, p.pts + p.duration);
                               ++packets;
                               return S_OK;
                           }),
              S_OK);
    // With this time base lastEnd counts samples at 48000 Hz, which the bounds at the end rely on.
    EXPECT_EQ(encoder.timeBase().den, 48000);
    EXPECT_GT(encoder.codecParameters()->extradata_size, 0) << "OpusHead";
    // 44100 moments of two channels, 88200 values in all.
    std::vector<int16_t> second(44100 * 2);
    // The integer division i / 2 gives both channels of one moment the same value: i = 0 and i = 1
    // are both moment 0. The amplitude of 8000 fits well within 16 bits.
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] =
            static_cast<int16_t>(8000 * std::sin(static_cast<double>(i / 2) * 2 * M_PI * 440 / 44100));
    // In uneven pieces, one of them splitting a sample.
    const auto *bytes = reinterpret_cast<const uint8_t *>(second.data());
    const std::size_t total = second.size() * sizeof(int16_t);
    // A stereo moment takes 4 bytes, so 10001 bytes are 2500 moments and one odd byte. The encoder
    // has to keep that byte and join it to the start of the next piece.
    ASSERT_EQ(encoder.feed(bytes, 10001), S_OK);
    ASSERT_EQ(encoder.feed(bytes + 10001, total - 10001), S_OK);
    // The last, partly filled frame comes out only here, so the totals are checked afterwards.
    ASSERT_EQ(encoder.drain(), S_OK);
    // Frames of 960 samples would make 50 packets a second; the bound leaves some room below that.
    EXPECT_GT(packets, 40);
    // One second at 48000 Hz, give or take the last frame's padding (960 samples).
    EXPECT_GE(lastEnd, 48000);
    // initial_padding is the encoder's lead-in, which may lengthen the stream beyond the sound fed
    // to it.
    EXPECT_LE(lastEnd, 48000 + 960 + encoder.codecParameters()->initial_padding);
}

} // namespace
