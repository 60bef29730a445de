// Tests of the compressor filters: a source and a sink of the layer's kit around each compressor,
// the packets checked by decoding them with libavcodec, the run's end by EndOfStream and by Stop,
// the bit-rate and key-frame settings, every catalogue entry, and binding through the monikers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/graph/compressor_factory.h"
#include "platform/graph/device_enumerator.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/memory_allocator.h"
#include "platform/graph/property_bag.h"
#include "platform/media/compressor_filter.h"
#include "test_kit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

namespace {

using platform::EncoderEntry;
using platform::EncoderKind;
using test_kit::PushSource;
using test_kit::RecordingSink;
using test_kit::TypeMatch;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
// 10,000,000 / 15 is 666,666.67; the fraction is cut off, so frame times built from this value
// fall slightly behind exact fifteenths of a second.
constexpr REFERENCE_TIME kFrameHns = 666666; // 15 frames a second

// Describes an uncompressed 32-bit picture. The format block comes from CoTaskMemAlloc because
// FreeMediaType releases it with the matching call; whoever receives the type has to free it.
AM_MEDIA_TYPE rgb32Type(int width, int height, bool bottomUp)
{
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB32;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = static_cast<ULONG>(width * height * 4);
    mt.formattype = FORMAT_VideoInfo;
    auto *vih = static_cast<VIDEOINFOHEADER *>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    // Zeroes the rectangles and the bit rate, which are not set below.
    std::memset(vih, 0, sizeof(*vih));
    vih->AvgTimePerFrame = kFrameHns;
    // In a bitmap header a positive height means that the bottom row comes first and a negative
    // one that the top row does. The image size is computed from the unsigned height in both
    // cases.
    vih->bmiHeader = {
        40, width, bottomUp ? height : -height, 1, 32, BI_RGB, static_cast<DWORD>(width * height * 4), 0, 0,
        0,  0};
    mt.cbFormat = sizeof(VIDEOINFOHEADER);
    mt.pbFormat = reinterpret_cast<BYTE *>(vih);
    return mt;
}

constexpr DWORD kI420 = 0x30323449; // 'I', '4', '2', '0'
constexpr DWORD kIyuv = 0x56555949; // 'I', 'Y', 'U', 'V'

// Planar 4:2:0 under `code`, top row first as the layout always is.
AM_MEDIA_TYPE i420Type(int width, int height, DWORD code = kI420)
{
    // Starts from the RGB type and replaces what differs, so the frame duration, the dimensions
    // and the ownership of the format block stay the same.
    AM_MEDIA_TYPE mt = rgb32Type(width, height, true);
    // A full luma plane and two chroma planes of a quarter each: for 160 x 120 that is 19,200 +
    // 4,800 + 4,800 = 28,800 bytes.
    const auto bytes = static_cast<DWORD>(width * height * 3 / 2);
    mt.subtype = fourccSubtype(code);
    mt.lSampleSize = bytes;
    BITMAPINFOHEADER &bmi = reinterpret_cast<VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader;
    bmi.biBitCount = 12;
    bmi.biCompression = code;
    bmi.biSizeImage = bytes;
    return mt;
}

// Describes interleaved 16-bit sound: a stereo sample frame has 4 bytes, which makes 176,400 bytes
// a second at 44,100 Hz. The caller owns the format block.
AM_MEDIA_TYPE pcmType(DWORD rate, WORD channels)
{
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = channels * 2u;
    mt.formattype = FORMAT_WaveFormatEx;
    auto *wfx = static_cast<WAVEFORMATEX *>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    *wfx = WAVEFORMATEX{
        WAVE_FORMAT_PCM, channels, rate, rate * channels * 2u, static_cast<WORD>(channels * 2), 16, 0};
    mt.cbFormat = sizeof(WAVEFORMATEX);
    mt.pbFormat = reinterpret_cast<BYTE *>(wfx);
    return mt;
}

struct Packet {
    REFERENCE_TIME start, stop;
    // The sink reports these as the media times of the sample: the start carries the pts and the
    // stop carries the dts.
    LONGLONG pts, dts;
    bool key;
    std::vector<uint8_t> bytes;
};

// Uses EXPECT because an ASSERT cannot return from a function that has a result; after a failure
// the caller holds whatever the factory left in the pointer.
ComPtr<IBaseFilter> makeCompressor(const EncoderEntry &entry)
{
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(platform::makeCompressorFilter(entry, IID_IBaseFilter, reinterpret_cast<void **>(filter.put())),
              S_OK);
    return filter;
}

ComPtr<IPin> pinOf(IBaseFilter *filter, const char16_t *name)
{
    ComPtr<IPin> pin = test_kit::pinNamed(filter, name);
    EXPECT_TRUE(pin) << "no pin of that name";
    return pin;
}

// A picture that changes from frame to frame, so the encoders have something to code; with
// `noise`, one no encoder can squeeze, so the bit rate alone decides the size.
std::vector<uint32_t> picture(int index, bool noise = false)
{
    std::vector<uint32_t> pixels(static_cast<std::size_t>(kWidth * kHeight));
    if (noise) {
        // A xorshift generator seeded with the frame's number: each frame differs from the next,
        // yet every run produces the same pictures. The state must not be 0, since xorshift would
        // then stay there.
        uint32_t state = 2463534242u + static_cast<uint32_t>(index) * 7919u;
        for (uint32_t &pixel : pixels) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Keeps the unused top byte at zero, as in the smooth pictures below.
            pixel = state & 0xFFFFFF;
        }
        return pixels;
    }
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Each channel has its own direction and its own step per frame, so no channel stands
            // still and none can be mistaken for another.
            const uint32_t r = static_cast<uint32_t>((x * 4 + index * 7) & 0xFF);
            const uint32_t g = static_cast<uint32_t>((y * 5 + index * 3) & 0xFF);
            const uint32_t b = static_cast<uint32_t>(((x ^ y) * 9 + index * 13) & 0xFF);
            pixels[static_cast<std::size_t>(y * kWidth + x)] = (r << 16) | (g << 8) | b;
        }
    return pixels;
}

// An I420 picture (video range) of smooth moving gradients, the kind every encoder keeps well.
std::vector<uint8_t> yuvPicture(int index)
{
    // The planes follow each other in one buffer: for 160 x 120 luma starts at 0, U at 19,200 and
    // V at 24,000.
    const std::size_t luma = static_cast<std::size_t>(kWidth * kHeight);
    std::vector<uint8_t> planes(luma * 3 / 2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            planes[static_cast<std::size_t>(y * kWidth + x)] =
                static_cast<uint8_t>(16 + (x + y + index * 3) % 200);
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) {
            const std::size_t at = static_cast<std::size_t>(y * (kWidth / 2) + x);
            // U runs from 64 to 191 and V from 65 to 192, both inside the video range, as is luma
            // with its 16 to 215. A range conversion and back therefore has nothing to clip.
            planes[luma + at] = static_cast<uint8_t>(64 + (x * 2 + index) % 128);
            planes[luma + luma / 4 + at] = static_cast<uint8_t>(192 - (y * 2 + index) % 128);
        }
    return planes;
}

// Source -> compressor -> sink, run by hand: the test thread is the streaming thread.
struct Chain {
    ComPtr<PushSource> source;
    ComPtr<IBaseFilter> compressor;
    ComPtr<RecordingSink> sink;

    // Takes `input` over (its format block is freed here).
    Chain(const EncoderEntry &entry, AM_MEDIA_TYPE input)
    {
        // Copied by value into the sink's check, which lives on after the constructor and its
        // parameter are gone.
        const GUID major = input.majortype;
        source = PushSource::create(input, 1 << 20, TypeMatch::majorType);
        FreeMediaType(input);
        compressor = makeCompressor(entry);
        // The sink takes any type of the same major type, so the compressor alone decides on the
        // subtype and format of its output.
        sink = RecordingSink::create([major](const AM_MEDIA_TYPE &type) { return type.majortype == major; });
    }

    // The input goes first because the compressor has no output type to propose until it knows
    // what comes in. A refused input returns at once and leaves the output unconnected.
    HRESULT connect()
    {
        HRESULT hr = source->pin->Connect(pinOf(compressor.get(), u"In").get(), nullptr);
        if (FAILED(hr))
            return hr;
        return pinOf(compressor.get(), u"Out")->Connect(sink->pin, nullptr);
    }

    // Starts from the sink upwards, so each filter is running before the one in front of it can
    // send anything. A failed ASSERT leaves this method but not the test that called it.
    void run()
    {
        ASSERT_EQ(sink->Run(0), S_OK);
        ASSERT_EQ(compressor->Run(0), S_OK);
        ASSERT_EQ(source->Run(0), S_OK);
    }

    // Sends pictures `first` to `first + count - 1`; picture i covers the time from i to i + 1
    // frame durations, so the next one starts exactly where it stops.
    void pushFrames(int first, int count, bool noise = false)
    {
        for (int i = first; i < first + count; ++i) {
            const std::vector<uint32_t> pixels = picture(i, noise);
            ASSERT_EQ(
                source->pin->send(pixels.data(), kWidth * kHeight * 4, i * kFrameHns, (i + 1) * kFrameHns),
                S_OK)
                << i;
        }
    }

    // The order matters: with the source stopped nothing more comes in, and the sink stops last
    // because the compressor's Stop still delivers held packets and the end of the stream to it.
    void stopAll()
    {
        EXPECT_EQ(source->Stop(), S_OK);
        EXPECT_EQ(compressor->Stop(), S_OK);
        EXPECT_EQ(sink->Stop(), S_OK);
    }

    // Each pin gives up only its own side of a connection, so both ends are told. Connected pins
    // hold references to each other, and without this the object counts in TearDown would not
    // reach zero.
    void disconnect()
    {
        source->pin->Disconnect();
        pinOf(compressor.get(), u"In")->Disconnect();
        pinOf(compressor.get(), u"Out")->Disconnect();
        sink->pin->Disconnect();
    }

    // Every packet carries both its times and its media times (the encoder's time stamps).
    std::vector<Packet> packets()
    {
        // The sink goes on collecting over several runs, so after a second run this holds the
        // packets of both.
        std::vector<Packet> out;
        for (const test_kit::SampleRecord &r : sink->samples()) {
            EXPECT_EQ(r.timeResult, S_OK);
            EXPECT_EQ(r.mediaTimeResult, S_OK);
            out.push_back(Packet{r.start, r.stop, r.mediaStart, r.mediaStop, r.syncPoint,
                                 std::vector<uint8_t>(r.bytes.begin(), r.bytes.end())});
        }
        return out;
    }
    int endOfStream() { return sink->endOfStreamCount(); }
};

// Asks the output pin for the description of the encoded stream. The interface is released on
// return, so the pointer is good only as long as the compressor keeps the parameters; the time
// base stays untouched when the result is null.
const AVCodecParameters *streamParameters(IBaseFilter *compressor, AVRational *timeBase)
{
    ComPtr<IEncodedStreamInfo> info;
    EXPECT_EQ(pinOf(compressor, u"Out")
                  ->QueryInterface(IID_IEncodedStreamInfo, reinterpret_cast<void **>(info.put())),
              S_OK);
    if (!info)
        return nullptr;
    *timeBase = info->timeBase();
    return info->codecParameters();
}

// Decodes the packets with libavcodec from the stream's own parameters; the frames (video) or
// sample frames per channel (audio) that come out, each also handed to `onFrame` when given.
int64_t decodedAmount(const AVCodecParameters *par, const std::vector<Packet> &packets,
                      const std::function<void(const AVFrame &)> &onFrame = {})
{
    // Failures come back as negative amounts, which no expected count equals: -1 when no decoder
    // is found or it does not open, -2 when it refuses a packet.
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return -1;
    platform::CodecContextPtr context(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(context.get(), par);
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return -1;
    platform::PacketPtr packet(av_packet_alloc());
    platform::FramePtr frame(av_frame_alloc());
    int64_t amount = 0;
    // Fetches frames until the decoder has none ready. Running it after each packet keeps the
    // decoder's output from filling up, which would make it turn away the next packet.
    auto receiveAll = [&] {
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            amount += par->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : frame->nb_samples;
            if (onFrame)
                onFrame(*frame);
            av_frame_unref(frame.get());
        }
    };
    for (const Packet &p : packets) {
        // av_new_packet allocates the padding behind the data that libavcodec's decoders need; the
        // recorded bytes have none, so they are copied.
        av_new_packet(packet.get(), static_cast<int>(p.bytes.size()));
        std::memcpy(packet->data, p.bytes.data(), p.bytes.size());
        packet->pts = p.pts;
        packet->dts = p.dts;
        if (avcodec_send_packet(context.get(), packet.get()) < 0)
            return -2;
        av_packet_unref(packet.get());
        receiveAll();
    }
    // A null packet tells the decoder that the stream is over, and it then gives out the frames it
    // held back for reordering.
    avcodec_send_packet(context.get(), nullptr);
    receiveAll();
    return amount;
}

// Returns the catalogue's own entry, or null when this FFmpeg build lacks the encoder; the callers
// check for that before using it.
const EncoderEntry *entryNamed(const char *encoderName) { return platform::findEncoderByName(encoderName); }

class CompressorFilterTest : public ::testing::Test {
protected:
    // Runs after the locals of the test body are destroyed, so by now each filter, pin and
    // allocator must be gone. A test that forgets a Release or a Disconnect fails here.
    void TearDown() override
    {
        EXPECT_EQ(platform::liveLayerObjects(), 0) << "filters or pins leaked";
        EXPECT_EQ(platform::liveMemoryAllocators(), 0) << "allocators leaked";
    }
};

TEST_F(CompressorFilterTest, Mpeg4TurnsThirtyFramesIntoThirtyPacketsWithKeyFramesAtTheAskedRate)
{
    const EncoderEntry *entry = entryNamed("mpeg4");
    ASSERT_NE(entry, nullptr);
    // Both row orders are tried; whichever comes in, the proposed output type must have a positive
    // height.
    for (const bool bottomUp : {true, false}) {
        SCOPED_TRACE(bottomUp ? "bottom-up input" : "top-down input");
        Chain chain(*entry, rgb32Type(kWidth, kHeight, bottomUp));
        ComPtr<IAMVideoCompression> compression;
        ASSERT_EQ(chain.compressor->QueryInterface(IID_IAMVideoCompression,
                                                   reinterpret_cast<void **>(compression.put())),
                  S_OK);
        ASSERT_EQ(chain.connect(), S_OK);
        // Set after connecting, as the converter does.
        ASSERT_EQ(compression->put_KeyFrameRate(4), S_OK);
        long rate = 0;
        EXPECT_EQ(compression->get_KeyFrameRate(&rate), S_OK);
        EXPECT_EQ(rate, 4);

        // ConnectionMediaType fills in a copy with its own format block, so the test has to free
        // it.
        AM_MEDIA_TYPE out{};
        ASSERT_EQ(chain.sink->pin->ConnectionMediaType(&out), S_OK);
        EXPECT_EQ(out.majortype, MEDIATYPE_Video);
        EXPECT_EQ(out.formattype, FORMAT_VideoInfo);
        const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(out.pbFormat);
        EXPECT_EQ(vih->bmiHeader.biWidth, kWidth);
        EXPECT_EQ(vih->bmiHeader.biHeight, kHeight);
        EXPECT_EQ(vih->AvgTimePerFrame, kFrameHns);
        // The subtype and the header's compression code name the same format and must not
        // disagree.
        EXPECT_EQ(out.subtype, fourccSubtype(vih->bmiHeader.biCompression));
        EXPECT_NE(vih->bmiHeader.biCompression, BI_RGB);
        FreeMediaType(out);

        chain.run();
        chain.pushFrames(0, 30);
        // Ends the run by the source's signal; the packets and the end must have reached the sink
        // by the time the call returns, as everything runs on the test thread.
        ASSERT_EQ(chain.source->pin->deliverEndOfStream(), S_OK);
        const std::vector<Packet> packets = chain.packets();
        EXPECT_EQ(chain.endOfStream(), 1);
        ASSERT_EQ(packets.size(), 30u);

        AVRational tb{};
        const AVCodecParameters *par = streamParameters(chain.compressor.get(), &tb);
        ASSERT_NE(par, nullptr);
        EXPECT_EQ(par->codec_id, AV_CODEC_ID_MPEG4);
        EXPECT_EQ(decodedAmount(par, packets), 30);
        for (std::size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE(i);
            // A key-frame rate of 4 makes packets 0, 4, 8 and so on up to 28 key frames, with
            // three dependent packets in between.
            EXPECT_EQ(packets[i].key, i % 4 == 0);
            EXPECT_EQ(packets[i].pts, static_cast<LONGLONG>(i)); // in the 1/15 time base
            EXPECT_EQ(packets[i].dts, static_cast<LONGLONG>(i));
            // The sample times are the pts in 100-ns units: 1/15 s is a little more than 666666.
            EXPECT_EQ(packets[i].start, av_rescale(static_cast<int64_t>(i), 10'000'000, 15));
            EXPECT_EQ(packets[i].stop, av_rescale(static_cast<int64_t>(i + 1), 10'000'000, 15));
            // The two clocks drift apart slowly: frame 29 lies at 19,333,333 by exact fifteenths
            // and at 19,333,314 by the cut-off duration, a difference of 19 units.
            EXPECT_LT(std::abs(packets[i].start - static_cast<REFERENCE_TIME>(i) * kFrameHns), 100);
            if (i > 0) {
                EXPECT_GT(packets[i].start, packets[i - 1].start);
            }
        }
        // The duration of 666,666 units must be recognised as exactly 15 frames a second and not
        // kept as an odd fraction.
        EXPECT_EQ(tb.num, 1);
        EXPECT_EQ(tb.den, 15);
        chain.stopAll();
        EXPECT_EQ(chain.endOfStream(), 1) << "Stop after the end sends no second end of stream";
        chain.disconnect();
    }
}

TEST_F(CompressorFilterTest, StopDeliversTheHeldPacketsAndTheEndBeforeReturning)
{
    // Encoders that hold data back: the H.264 encoder's look-ahead and MPEG Layer-3's frames.
    struct Case {
        const char *encoderName;
        bool video;
    };
    for (const Case c : {Case{"libx264", true}, Case{"libmp3lame", false}}) {
        SCOPED_TRACE(c.encoderName);
        const EncoderEntry *entry = entryNamed(c.encoderName);
        if (!entry) {
            ADD_FAILURE() << "not in the catalogue";
            continue;
        }
        Chain chain(*entry, c.video ? rgb32Type(kWidth, kHeight, true) : pcmType(44100, 2));
        ASSERT_EQ(chain.connect(), S_OK);
        chain.run();
        if (c.video) {
            chain.pushFrames(0, 30);
        } else {
            // 8,820 values are 4,410 sample frames, fewer than four MP3 frames of 1,152, so some
            // of the sound has to wait inside the encoder.
            std::vector<int16_t> silence(44100 * 2 / 10); // a tenth of a second
            ASSERT_EQ(
                chain.source->pin->send(silence.data(), static_cast<LONG>(silence.size() * 2), 0, 1'000'000),
                S_OK);
        }
        // Counted before the stop, so the comparison below proves that Stop itself delivered
        // further packets.
        const std::size_t before = chain.packets().size();
        // The editor stops the compressor alone, while the rest of the graph runs on.
        ASSERT_EQ(chain.compressor->Stop(), S_OK);
        // Read directly after Stop returns, with nothing to wait for: the held packets must
        // already be in the sink.
        const std::vector<Packet> packets = chain.packets();
        EXPECT_GT(packets.size(), before) << "nothing was held back, so the test shows nothing";
        EXPECT_EQ(chain.endOfStream(), 1);
        AVRational tb{};
        const AVCodecParameters *par = streamParameters(chain.compressor.get(), &tb);
        ASSERT_NE(par, nullptr);
        if (c.video) {
            EXPECT_EQ(decodedAmount(par, packets), 30);
        } else {
            // 4,410 samples went in, and what comes out is whole frames with the encoder's lead-in
            // and padding. The check accepts 4,363 to 6,667.
            EXPECT_NEAR(static_cast<double>(decodedAmount(par, packets)), 4410.0 + 1105.0, 1152.0);
        }
        // A later sample is refused: the run has ended.
        const std::vector<uint32_t> pixels = picture(0);
        // The source still runs and would deliver, so the refusal has to come from the stopped
        // compressor. In the sound case the first 400 bytes of the picture serve as samples.
        EXPECT_NE(chain.source->pin->send(pixels.data(), c.video ? kWidth * kHeight * 4 : 400, 0, 1), S_OK);
        // Stops the compressor a second time, which must succeed as well.
        chain.stopAll();
        chain.disconnect();
    }
}

TEST_F(CompressorFilterTest, SetFormatBitRateDecidesTheSizeAndReadsBackInGetFormat)
{
    const EncoderEntry *entry = entryNamed("mpeg4");
    ASSERT_NE(entry, nullptr);
    // Encoded bytes per bit rate, filled by one chain each so that no setting carries over from
    // the first run.
    std::size_t totals[2] = {0, 0};
    const DWORD rates[2] = {100000, 2000000};
    for (int k = 0; k < 2; ++k) {
        Chain chain(*entry, rgb32Type(kWidth, kHeight, true));
        ComPtr<IAMStreamConfig> config;
        // Looked for on the output pin, where callers usually find it.
        ASSERT_EQ(pinOf(chain.compressor.get(), u"Out")
                      ->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(config.put())),
                  S_OK);
        AM_MEDIA_TYPE *format = nullptr;
        // Without an input there is nothing to derive a format from, so the call must fail with
        // this result.
        EXPECT_EQ(config->GetFormat(&format), VFW_E_NOT_CONNECTED);
        ASSERT_EQ(chain.connect(), S_OK);
        ASSERT_EQ(config->GetFormat(&format), S_OK);
        ASSERT_EQ(format->formattype, FORMAT_VideoInfo);
        // Changes the bit rate in the proposed format and hands the same format back; everything
        // else stays as the filter proposed it.
        reinterpret_cast<VIDEOINFOHEADER *>(format->pbFormat)->dwBitRate = rates[k];
        ASSERT_EQ(config->SetFormat(format), S_OK);
        // GetFormat allocates both the structure and its format block, and DeleteMediaType frees
        // the two together.
        DeleteMediaType(format);
        ASSERT_EQ(config->GetFormat(&format), S_OK);
        EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER *>(format->pbFormat)->dwBitRate, rates[k]);
        DeleteMediaType(format);

        chain.run();
        AM_MEDIA_TYPE audio = pcmType(44100, 2);
        // A sound type would not suit a video compressor anyway. Getting the answer about the
        // running state shows that the state is checked before the type.
        EXPECT_EQ(config->SetFormat(&audio), VFW_E_NOT_STOPPED);
        FreeMediaType(audio);
        // Noise cannot be compressed well, so the encoder has to use up the rate it was given and
        // the sizes show the setting.
        chain.pushFrames(0, 30, true);
        // No end of stream was sent; stopping the compressor drains it, so the totals cover all 30
        // frames.
        chain.stopAll();
        for (const Packet &p : chain.packets()) {
            totals[k] += p.bytes.size();
        }
        chain.disconnect();
    }
    // The rates differ by a factor of 20, but the test asks only for more than double, since an
    // encoder can miss a low rate with such pictures.
    EXPECT_LT(totals[0] * 2, totals[1]) << "100 kbit/s against 2 Mbit/s";
}

TEST_F(CompressorFilterTest, ToneOfOneSecondComesOutAsOneSecondOfPackets)
{
    for (const char *name : {"libmp3lame", "mp2", "pcm_s16le", "adpcm_ima_wav"}) {
        SCOPED_TRACE(name);
        const EncoderEntry *entry = entryNamed(name);
        if (!entry) {
            ADD_FAILURE() << "not in the catalogue";
            continue;
        }
        Chain chain(*entry, pcmType(44100, 2));
        ASSERT_EQ(chain.connect(), S_OK);
        AM_MEDIA_TYPE out{};
        ASSERT_EQ(chain.sink->pin->ConnectionMediaType(&out), S_OK);
        ASSERT_EQ(out.formattype, FORMAT_WaveFormatEx);
        const auto *wfx = reinterpret_cast<const WAVEFORMATEX *>(out.pbFormat);
        // The subtype of a sound format is formed from its format tag, so the two must match.
        EXPECT_EQ(out.subtype, fourccSubtype(wfx->wFormatTag));
        EXPECT_EQ(wfx->nSamplesPerSec, 44100u);
        EXPECT_EQ(wfx->nChannels, 2);
        FreeMediaType(out);

        chain.run();
        // 440 Hz in blocks of 4096 bytes, the audio source's size.
        std::vector<int16_t> tone(44100 * 2);
        // Both channels carry the same sine at an amplitude of 8,000, well inside the 16-bit
        // range.
        for (std::size_t i = 0; i < tone.size() / 2; ++i)
            tone[2 * i] = tone[2 * i + 1] =
                static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 44100));
        const auto *bytes = reinterpret_cast<const uint8_t *>(tone.data());
        const std::size_t total = tone.size() * 2;
        // 176,400 bytes go out as 43 full blocks and a last one of 272 bytes, so the final piece
        // fills neither a block nor an encoder frame.
        for (std::size_t at = 0; at < total; at += 4096) {
            const LONG n = static_cast<LONG>(std::min<std::size_t>(4096, total - at));
            // Each block is stamped 0 to 0. The packet times checked below can therefore not come
            // from the source; they have to be counted from the samples.
            ASSERT_EQ(chain.source->pin->send(bytes + at, n, 0, 0), S_OK);
        }
        ASSERT_EQ(chain.source->pin->deliverEndOfStream(), S_OK);
        const std::vector<Packet> packets = chain.packets();
        ASSERT_FALSE(packets.empty());
        AVRational tb{};
        ASSERT_NE(streamParameters(chain.compressor.get(), &tb), nullptr);
        // Asks for a time base of one sample, whether or not the fraction is written in lowest
        // terms.
        EXPECT_EQ(tb.den, 44100 * tb.num);
        const int frame = 1152; // the longest frame of these encoders
        EXPECT_EQ(packets.front().start, 0);
        const REFERENCE_TIME end = packets.back().stop;
        // One frame of 1,152 samples lasts about 261,224 units or 26 ms; the last packet may end
        // that much before or after the full second.
        EXPECT_NEAR(static_cast<double>(end), 10'000'000.0, 10'000'000.0 * frame / 44100)
            << "packets end at " << end;
        // Packets may leave a gap between them but may not overlap or run backwards.
        for (std::size_t i = 1; i < packets.size(); ++i) {
            EXPECT_GE(packets[i].start, packets[i - 1].stop) << i;
        }
        chain.stopAll();
        chain.disconnect();
    }
}

TEST_F(CompressorFilterTest, EveryCatalogueEncoderConnectsAndEncodes)
{
    for (const EncoderKind kind : {EncoderKind::Video, EncoderKind::Audio}) {
        for (const EncoderEntry &entry : platform::availableEncoders(kind)) {
            SCOPED_TRACE(entry.friendlyName);
            const bool video = kind == EncoderKind::Video;
            Chain chain(entry, video ? rgb32Type(kWidth, kHeight, true) : pcmType(44100, 2));
            // The filter has joined no graph, so the info holds no graph reference that would have
            // to be released.
            FILTER_INFO info{};
            ASSERT_EQ(chain.compressor->QueryFilterInfo(&info), S_OK);
            ASSERT_EQ(chain.connect(), S_OK);
            chain.run();
            if (video) {
                chain.pushFrames(0, 5);
            } else {
                // 17,640 values are a fifth of a second in stereo, or 8,820 samples per channel,
                // the least that must come back below.
                std::vector<int16_t> noise(44100 * 2 / 5);
                // Gives a rough waveform from -10,000 to 9,999. The subtraction is done in an
                // unsigned type and may wrap around; the cast to 16 bits brings back the negative
                // value.
                for (std::size_t i = 0; i < noise.size(); ++i)
                    noise[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
                ASSERT_EQ(chain.source->pin->send(noise.data(), static_cast<LONG>(noise.size() * 2), 0, 0),
                          S_OK);
            }
            // The run ends without an end of stream from the source, so for each encoder Stop has
            // to drain the rest and send the end itself.
            chain.stopAll();
            const std::vector<Packet> packets = chain.packets();
            EXPECT_EQ(chain.endOfStream(), 1);
            AVRational tb{};
            const AVCodecParameters *par = streamParameters(chain.compressor.get(), &tb);
            ASSERT_NE(par, nullptr);
            const int64_t decoded = decodedAmount(par, packets);
            if (video) {
                EXPECT_EQ(decoded, 5);
            } else {
                // A lower bound, because encoders with fixed frames fill up the last one and may
                // add a lead-in; none may lose sound.
                EXPECT_GE(decoded, 44100 / 5);
            }
            chain.disconnect();
        }
    }
}

// A source that dates its frames but leaves the type's frame duration at 0 gets a stream at the
// rate of its first frame, in this run and in the next.
TEST_F(CompressorFilterTest, ATypeWithoutFrameDurationTakesItFromTheFirstFrame)
{
    const EncoderEntry *entry = entryNamed("mpeg4");
    ASSERT_NE(entry, nullptr);
    AM_MEDIA_TYPE noDuration = rgb32Type(kWidth, kHeight, true);
    // The format block is still this test's own here, so it can be changed before the chain takes
    // the type over.
    reinterpret_cast<VIDEOINFOHEADER *>(noDuration.pbFormat)->AvgTimePerFrame = 0;
    Chain chain(*entry, noDuration);
    ASSERT_EQ(chain.connect(), S_OK);
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(chain.compressor->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(config.put())),
              S_OK);
    // Reads the frame duration out of the currently proposed format; -1 stands for no format, so
    // it cannot be confused with the 0 of an unknown duration.
    auto proposedDuration = [&] {
        AM_MEDIA_TYPE *format = nullptr;
        EXPECT_EQ(config->GetFormat(&format), S_OK);
        const REFERENCE_TIME duration =
            format ? reinterpret_cast<const VIDEOINFOHEADER *>(format->pbFormat)->AvgTimePerFrame : -1;
        DeleteMediaType(format);
        return duration;
    };
    EXPECT_EQ(proposedDuration(), 0) << "not known before a frame came";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        chain.run();
        chain.pushFrames(0, 10);
        ASSERT_EQ(chain.source->pin->deliverEndOfStream(), S_OK);
        chain.stopAll();
        const std::vector<Packet> packets = chain.packets();
        // The sink keeps the packets of the first run, so 10 are expected after the first and 20
        // after the second.
        ASSERT_EQ(packets.size(), 10u * static_cast<std::size_t>(run + 1));
        AVRational tb{};
        const AVCodecParameters *par = streamParameters(chain.compressor.get(), &tb);
        ASSERT_NE(par, nullptr);
        EXPECT_EQ(tb.num, 1);
        EXPECT_EQ(tb.den, 15);
        // Looks at the packets of the current run alone; their time stamps must start at 0 again
        // in the second one.
        for (std::size_t i = 0; i < 10; ++i)
            EXPECT_EQ(packets[10 * static_cast<std::size_t>(run) + i].pts, static_cast<LONGLONG>(i)) << i;
        // The first frame lasts from 0 to 666,666, and that span is what the format shows from
        // then on, even after the chain has stopped.
        EXPECT_EQ(proposedDuration(), kFrameHns);
    }
    config.reset();
    chain.disconnect();
}

TEST_F(CompressorFilterTest, InputTypesTheEncoderCannotTakeAreRefused)
{
    struct Case {
        const char *what;
        const char *encoderName;
        AM_MEDIA_TYPE type;
    };
    // Only the bit count is changed, so the header contradicts the RGB32 subtype; the filter has
    // to read the header and not rely on the subtype.
    AM_MEDIA_TYPE rgb24 = rgb32Type(kWidth, kHeight, true);
    reinterpret_cast<VIDEOINFOHEADER *>(rgb24.pbFormat)->bmiHeader.biBitCount = 24;
    AM_MEDIA_TYPE negativeDuration = rgb32Type(kWidth, kHeight, true);
    reinterpret_cast<VIDEOINFOHEADER *>(negativeDuration.pbFormat)->AvgTimePerFrame = -1;
    // A width of 159 cannot be halved for the chroma planes.
    AM_MEDIA_TYPE oddYuv = i420Type(kWidth - 1, kHeight);
    AM_MEDIA_TYPE yuvBitCount = i420Type(kWidth, kHeight);
    reinterpret_cast<VIDEOINFOHEADER *>(yuvBitCount.pbFormat)->bmiHeader.biBitCount = 16;
    AM_MEDIA_TYPE yuvNegativeDuration = i420Type(kWidth, kHeight);
    reinterpret_cast<VIDEOINFOHEADER *>(yuvNegativeDuration.pbFormat)->AvgTimePerFrame = -1;
    AM_MEDIA_TYPE yv12 = i420Type(kWidth, kHeight, 0x32315659); // 'Y', 'V', '1', '2': V before U
    // The rows copy the types but share their format blocks, so each block is freed once, through
    // the row.
    Case cases[] = {
        {"24-bit pictures", "mpeg4", rgb24},
        {"a negative frame duration", "mpeg4", negativeDuration},
        {"I420 of an odd width", "mpeg4", oddYuv},
        {"I420 that says 16 bits a pixel", "mpeg4", yuvBitCount},
        {"I420 with a negative frame duration", "mpeg4", yuvNegativeDuration},
        {"YV12", "mpeg4", yv12},
        {"sound into a video compressor", "mpeg4", pcmType(44100, 2)},
        {"AC-3 at a rate it does not know", "ac3", pcmType(22050, 2)},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        const EncoderEntry *entry = entryNamed(c.encoderName);
        ASSERT_NE(entry, nullptr);
        ComPtr<IBaseFilter> compressor = makeCompressor(*entry);
        ComPtr<PushSource> source = PushSource::create(c.type, 1 << 20, TypeMatch::majorType);
        FreeMediaType(c.type);
        // Which error comes back is left open, as it differs by reason; what counts is that no
        // connection is made.
        EXPECT_NE(source->pin->Connect(pinOf(compressor.get(), u"In").get(), nullptr), S_OK);
        EXPECT_FALSE(source->pin->isConnected());
        // No proposal, no stream description, while the input is unconnected.
        ComPtr<IEncodedStreamInfo> info;
        EXPECT_EQ(pinOf(compressor.get(), u"Out")
                      ->QueryInterface(IID_IEncodedStreamInfo, reinterpret_cast<void **>(info.put())),
                  E_NOINTERFACE);
    }
}

// I420 in: the encoders that take yuv420p get the planes as they are, the others (full-range
// JPEG, RGB) a conversion; every frame comes out, and decoded it is the picture that went in.
TEST_F(CompressorFilterTest, I420FramesComeOutAsTheirOwnPictures)
{
    struct Case {
        const char *encoderName;
        DWORD code;
    };
    const Case cases[] = {
        {"mpeg4", kI420}, {"mpeg4", kIyuv}, {"mjpeg", kI420}, {"huffyuv", kI420}, {"libx264", kI420}};
    // Also the number of packets and of decoded pictures expected below.
    constexpr int kFrames = 30;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoderName);
        SCOPED_TRACE(c.code == kI420 ? "I420" : "IYUV");
        const EncoderEntry *entry = entryNamed(c.encoderName);
        if (!entry) {
            ADD_FAILURE() << "not in the catalogue";
            continue;
        }
        Chain chain(*entry, i420Type(kWidth, kHeight, c.code));
        ASSERT_EQ(chain.connect(), S_OK);
        chain.run();
        for (int i = 0; i < kFrames; ++i) {
            const std::vector<uint8_t> planes = yuvPicture(i);
            ASSERT_EQ(chain.source->pin->send(planes.data(), static_cast<LONG>(planes.size()), i * kFrameHns,
                                              (i + 1) * kFrameHns),
                      S_OK)
                << i;
        }
        ASSERT_EQ(chain.source->pin->deliverEndOfStream(), S_OK);
        const std::vector<Packet> packets = chain.packets();
        EXPECT_EQ(packets.size(), static_cast<std::size_t>(kFrames));
        AVRational tb{};
        const AVCodecParameters *par = streamParameters(chain.compressor.get(), &tb);
        ASSERT_NE(par, nullptr);

        // Each decoded picture back in I420 at the video range, against the one sent.
        std::vector<double> psnr;
        const int decoded = static_cast<int>(decodedAmount(par, packets, [&](const AVFrame &frame) {
            const int index = static_cast<int>(psnr.size());
            std::vector<uint8_t> back(static_cast<std::size_t>(kWidth * kHeight * 3 / 2));
            // Points into one buffer laid out like the sent picture: U starts at 19,200 and V at
            // 24,000, so the two can be compared byte by byte.
            uint8_t *const planes[3] = {back.data(), back.data() + kWidth * kHeight,
                                        back.data() + kWidth * kHeight * 5 / 4};
            const int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
            // Encoders differ in pixel format, RGB and full-range JPEG among them. The scaler
            // converts each frame back to the format that was sent, at the same size.
            const platform::SwsContextPtr scaler(
                sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), kWidth,
                               kHeight, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
            ASSERT_NE(scaler, nullptr);
            sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
            const std::vector<uint8_t> sent = yuvPicture(index);
            double squares = 0;
            for (std::size_t i = 0; i < sent.size(); ++i)
                squares += (sent[i] - back[i]) * (sent[i] - back[i]);
            // The error is averaged over all three planes together, so wrong colours lower the
            // result as well as wrong brightness.
            const double mse = squares / static_cast<double>(sent.size());
            // Identical pictures have no error and would divide by zero, so they are given a fixed
            // high value.
            psnr.push_back(mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
        }));
        EXPECT_EQ(decoded, kFrames);
        // 30 dB corresponds to a mean square error of about 65, or roughly 8 levels per value.
        // Ordinary coding loss stays below that, while swapped planes or a wrong range would not.
        for (std::size_t i = 0; i < psnr.size(); ++i)
            EXPECT_GT(psnr[i], 30.0) << "frame " << i;
        chain.stopAll();
        chain.disconnect();
    }
}

TEST_F(CompressorFilterTest, SecondRunAfterADrainStartsAFreshStream)
{
    const EncoderEntry *entry = entryNamed("mpeg4");
    ASSERT_NE(entry, nullptr);
    Chain chain(*entry, rgb32Type(kWidth, kHeight, true));
    ASSERT_EQ(chain.connect(), S_OK);
    // Both runs use the same connected filters and send the same pictures, and each ends by Stop
    // alone.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        chain.run();
        chain.pushFrames(0, 6);
        chain.stopAll();
    }
    const std::vector<Packet> packets = chain.packets();
    // Six packets from each run; number 6 is therefore the first of the second run.
    ASSERT_EQ(packets.size(), 12u);
    // A fresh stream has to begin with a key frame at time stamp 0, since it cannot refer to
    // pictures from before the drain.
    EXPECT_TRUE(packets[6].key);
    EXPECT_EQ(packets[6].pts, 0);
    // One end of stream for each run, sent by the compressor's Stop.
    EXPECT_EQ(chain.endOfStream(), 2);
    chain.disconnect();
}

TEST_F(CompressorFilterTest, CompressorMonikersBindToTheseFilters)
{
    ComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               reinterpret_cast<void **>(devices.put())),
              S_OK);
    // Ties a device category to the kind of encoder it must list and the class its filters must
    // report.
    struct Case {
        CLSID category;
        EncoderKind kind;
        CLSID filterClass;
    };
    for (const Case c :
         {Case{CLSID_VideoCompressorCategory, EncoderKind::Video, platform::CLSID_LayerVideoCompressor},
          Case{CLSID_AudioCompressorCategory, EncoderKind::Audio, platform::CLSID_LayerAudioCompressor}}) {
        ComPtr<IEnumMoniker> monikers;
        ASSERT_EQ(devices->CreateClassEnumerator(c.category, monikers.put(), 0), S_OK);
        // The enumerator and this list are walked side by side, so the monikers have to come in
        // the catalogue's order.
        const std::vector<EncoderEntry> &entries = platform::availableEncoders(c.kind);
        for (const EncoderEntry &entry : entries) {
            SCOPED_TRACE(entry.friendlyName);
            ComPtr<IMoniker> moniker;
            ASSERT_EQ(monikers->Next(1, moniker.put(), nullptr), S_OK);
            ComPtr<IBaseFilter> filter;
            ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                            reinterpret_cast<void **>(filter.put())),
                      S_OK);
            CLSID clsid{};
            EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
            EXPECT_EQ(clsid, c.filterClass);
            ComPtr<IAMStreamConfig> config;
            EXPECT_EQ(filter->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(config.put())),
                      S_OK);
            // Key-frame settings make sense for pictures alone, so a sound compressor must deny
            // having this interface.
            ComPtr<IAMVideoCompression> compression;
            EXPECT_EQ(
                filter->QueryInterface(IID_IAMVideoCompression, reinterpret_cast<void **>(compression.put())),
                c.kind == EncoderKind::Video ? S_OK : E_NOINTERFACE);
            // The filter knows the encoder it was made for.
            auto *compressor = dynamic_cast<platform::CompressorFilter *>(filter.get());
            // A binding that returned some other implementation of the filter interface would give
            // null here, and the test stops before using it.
            ASSERT_NE(compressor, nullptr);
            EXPECT_EQ(compressor->encoder().encoderName, entry.encoderName);
        }
    }
    platform::setCompressorFilterFactory(nullptr);
}

} // namespace
