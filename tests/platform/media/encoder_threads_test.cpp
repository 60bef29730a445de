// The video encoders on several threads write the stream they write on one: the same frames, of
// the same types, with the same key frames, and (for the lossless ones) the same pictures.
#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/ffmpeg/ffmpeg_runtime.h"
#include "platform/ffmpeg/video_encoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const bool kQuietLog = (platform::quietFfmpegLog(), true);

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 48;
constexpr int kSceneCut = 29; // a new picture: encoders that look for cuts may start a key frame

// A moving diagonal gradient with a block that crosses it, and a different scene from kSceneCut.
std::vector<uint32_t> pictureAt(int index)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    const bool second = index >= kSceneCut;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t r = second ? (x * 3 + index * 5) & 0xFF : (x + y + index * 4) & 0xFF;
            const uint32_t g = second ? (y * 7) & 0xFF : (2 * y - index * 3) & 0xFF;
            const uint32_t b = second ? ((x ^ y) + index) & 0xFF : (x * 2) & 0xFF;
            const bool block = x >= index * 5 % kWidth && x < index * 5 % kWidth + 40 && y >= 90 && y < 150;
            pixels[static_cast<size_t>(y) * kWidth + x] = block ? 0x00F0F0F0u : (r << 16 | g << 8 | b);
        }
    }
    return pixels;
}

struct DecodedStream {
    int packets = 0;
    std::string keyFlags;     // 'K' or '.' a packet, in decode order
    std::string pictureTypes; // av_get_picture_type_char a decoded frame
    std::vector<std::string> pictureDigests;
};

std::string digestOf(const AVFrame &frame)
{
    uint8_t digest[16] = {};
    AVMD5 *md5 = av_md5_alloc();
    av_md5_init(md5);
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(frame.format));
    for (int p = 0; p < planes; ++p) {
        const int rows = p == 0 || planes == 1 ? frame.height : AV_CEIL_RSHIFT(frame.height, 1);
        const int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(frame.format), frame.width, p);
        for (int y = 0; y < rows; ++y)
            av_md5_update(md5, frame.data[p] + static_cast<ptrdiff_t>(y) * frame.linesize[p], bytes);
    }
    av_md5_final(md5, digest);
    av_free(md5);
    std::string text;
    for (uint8_t byte : digest)
        text += "0123456789abcdef"[byte >> 4], text += "0123456789abcdef"[byte & 15];
    return text;
}

using platform::CodecContextPtr;
using platform::FramePtr;

// Encodes the pictures with `threads` encoder threads (at `bitRate`, 0 for the encoder's own
// quality) and decodes what came out.
DecodedStream encodeAndDecode(const std::string &encoderName, int threads, int64_t bitRate = 0)
{
    std::vector<platform::PacketPtr> packets;
    platform::VideoEncoder encoder;
    encoder.setThreadCount(threads);
    const HRESULT opened =
        encoder.open(encoderName, kWidth, kHeight, 400000, bitRate, 12, [&](const AVPacket &packet) {
            packets.emplace_back(av_packet_clone(&packet));
            return packets.back() ? S_OK : E_OUTOFMEMORY;
        });
    EXPECT_EQ(opened, S_OK) << encoderName << " with " << threads << " threads";
    if (FAILED(opened))
        return {};
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(encoder.encode(pictureAt(i).data(), i), S_OK) << encoderName << " frame " << i;
    EXPECT_EQ(encoder.drain(), S_OK) << encoderName;

    DecodedStream stream;
    const AVCodecParameters *parameters = encoder.codecParameters();
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (codec == nullptr || !decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        ADD_FAILURE() << "no decoder for " << encoderName;
        return stream;
    }
    FramePtr frame(av_frame_alloc());
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            stream.pictureTypes += av_get_picture_type_char(frame->pict_type);
            stream.pictureDigests.push_back(digestOf(*frame));
            av_frame_unref(frame.get());
        }
    };
    for (const platform::PacketPtr &packet : packets) {
        ++stream.packets;
        stream.keyFlags += (packet->flags & AV_PKT_FLAG_KEY) != 0 ? 'K' : '.';
        EXPECT_GE(avcodec_send_packet(decoder.get(), packet.get()), 0)
            << encoderName << " packet " << stream.packets;
        receive();
    }
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    return stream;
}

TEST(EncoderThreads, EveryVideoEncoderWritesTheSameFramesOnManyThreadsAsOnOne)
{
    const std::vector<std::string> lossless{"huffyuv", "ffvhuff", "ffv1", "utvideo", "zmbv", "rawvideo"};
    for (const platform::EncoderEntry &entry : platform::availableEncoders(platform::EncoderKind::Video)) {
        SCOPED_TRACE(entry.encoderName);
        const DecodedStream one = encodeAndDecode(entry.encoderName, 1);
        const DecodedStream many = encodeAndDecode(entry.encoderName, 6);
        EXPECT_EQ(one.packets, kFrames);
        EXPECT_EQ(many.packets, one.packets);
        EXPECT_EQ(many.keyFlags, one.keyFlags);
        EXPECT_EQ(many.pictureTypes, one.pictureTypes);
        ASSERT_EQ(many.pictureDigests.size(), static_cast<size_t>(kFrames));
        if (std::find(lossless.begin(), lossless.end(), entry.encoderName) != lossless.end()) {
            EXPECT_EQ(many.pictureDigests, one.pictureDigests)
                << "a lossless encoder gives back the same pictures";
        }
    }
}

// A bit rate is shared out by one rate control: encoders whose frame threads would each keep a
// rate control of their own (Motion JPEG's) run on slices, so a film comes out the same from run
// to run, as on one thread.
TEST(EncoderThreads, AtABitRateEveryVideoEncoderWritesTheSamePicturesEveryRun)
{
    for (const platform::EncoderEntry &entry : platform::availableEncoders(platform::EncoderKind::Video)) {
        SCOPED_TRACE(entry.encoderName);
        const DecodedStream first = encodeAndDecode(entry.encoderName, 6, 300'000);
        ASSERT_EQ(first.pictureDigests.size(), static_cast<size_t>(kFrames));
        for (int run = 2; run <= 3; ++run) {
            const DecodedStream again = encodeAndDecode(entry.encoderName, 6, 300'000);
            EXPECT_EQ(again.keyFlags, first.keyFlags) << "run " << run;
            EXPECT_EQ(again.pictureDigests, first.pictureDigests) << "run " << run;
        }
    }
}

} // namespace
