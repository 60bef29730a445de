// The conversion filters the graph manager inserts: IGraphBuilder::Connect between a source whose type
// the sink refuses and a sink taking only RGB32 or 16-bit PCM, and what arrives at the sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/layer_filter.h"
#include "platform/graph/layer_pin.h"
#include "platform/graph/media_type.h"
#include "platform/graph/memory_allocator.h"
#include "platform/graph/reference_clock.h"
#include "platform/graph/sample_interfaces.h"
#include "test_kit.h"

namespace {

using platform::LayerFilter;
using platform::OwnedMediaType;
using test_kit::PushSource;
using test_kit::RecordingSink;
using test_kit::SampleRecord;
using test_kit::TypeMatch;

// Connects a push source to a recording sink that refuses the source's type, lets the graph
// manager insert a conversion filter, and compares what arrives with values known beforehand.
// videoType and audioType build the source's type, picture builds a video frame, and
// isRgb32BottomUp and isPcm16 decide what the sink accepts. Each test loops over cases and
// rebuilds the fixture with TearDown and SetUp, so a case must drop its graph, and its connections
// if it made any, before it ends. Within a case, connect comes before stream, which runs the
// graph, sends the samples, ends the stream and stops.
constexpr DWORD fourcc(const char (&c)[5])
{
    // The first character lands in the lowest byte, so "YUY2" gives 0x32595559. Going through
    // unsigned char keeps a character above 0x7F from spreading its sign into the higher bytes.
    return static_cast<DWORD>(static_cast<unsigned char>(c[0])) |
           static_cast<DWORD>(static_cast<unsigned char>(c[1])) << 8 |
           static_cast<DWORD>(static_cast<unsigned char>(c[2])) << 16 |
           static_cast<DWORD>(static_cast<unsigned char>(c[3])) << 24;
}

// --- Types.

std::unique_ptr<OwnedMediaType> videoType(const GUID &subtype, WORD bits, DWORD compression, int width,
                                          int height, REFERENCE_TIME frameHns = 400000)
{
    VIDEOINFOHEADER vih{};
    // Times are in units of 100 ns: the default 400000 is 40 ms, or 25 frames a second.
    vih.AvgTimePerFrame = frameHns;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    // A negative height marks RGB rows stored top-down, a positive one bottom-up.
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = bits;
    vih.bmiHeader.biCompression = compression;
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.formattype = FORMAT_VideoInfo;
    mt.cbFormat = sizeof(vih);
    // Points at a local variable, so the returned type relies on assign taking its own copy of the
    // format block.
    mt.pbFormat = reinterpret_cast<BYTE *>(&vih);
    auto owned = std::make_unique<OwnedMediaType>();
    owned->assign(mt);
    return owned;
}

// The format tag of IEEE float samples.
constexpr WORD kFloatTag = 3;

// Fills one extensible structure for both forms. The plain form uses only its leading
// WAVEFORMATEX, and cbFormat is set to match.
std::unique_ptr<OwnedMediaType> audioType(WORD tag, WORD bits, WORD channels, DWORD rate,
                                          bool extensible = false)
{
    WAVEFORMATEXTENSIBLE ext{};
    WAVEFORMATEX &wfx = ext.Format;
    wfx.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : tag;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    // Bytes in one frame over all channels: 32-bit stereo gives 2 * 32 / 8 = 8.
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    if (extensible) {
        // The bytes that follow WAVEFORMATEX: 2 for the valid bits, 4 for the channel mask and 16
        // for the subformat GUID.
        wfx.cbSize = 22;
        ext.Samples.wValidBitsPerSample = bits;
        // Mask 3 is front left and front right, 4 is front centre.
        ext.dwChannelMask = channels == 2 ? 3 : 4;
        ext.SubFormat = fourccSubtype(tag);
    }
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Audio;
    // The subtype names the real sample format in both forms; only wFormatTag changes to
    // extensible.
    mt.subtype = fourccSubtype(tag);
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    mt.pbFormat = reinterpret_cast<BYTE *>(&ext);
    auto owned = std::make_unique<OwnedMediaType>();
    owned->assign(mt);
    return owned;
}

// Gives null unless the format block is a wave format and long enough to be read as one, so
// callers can test the pointer before using a field.
const WAVEFORMATEX *waveOf(const AM_MEDIA_TYPE &type)
{
    return type.formattype == FORMAT_WaveFormatEx && type.cbFormat >= sizeof(WAVEFORMATEX)
               ? reinterpret_cast<const WAVEFORMATEX *>(type.pbFormat)
               : nullptr;
}

// The sink's condition in the video test. The positive height matters: a top-down RGB32 source has
// the right subtype but still needs a conversion.
bool isRgb32BottomUp(const AM_MEDIA_TYPE &type)
{
    const VIDEOINFOHEADER *vih = platform::videoInfo(type);
    return type.subtype == MEDIASUBTYPE_RGB32 && vih && vih->bmiHeader.biBitCount == 32 &&
           vih->bmiHeader.biHeight > 0;
}

// A rate or channel count of 0 accepts any value. The tag must be plain PCM, so an extensible
// format does not pass even if its samples are 16-bit.
bool isPcm16(const AM_MEDIA_TYPE &type, DWORD rate = 0, WORD channels = 0)
{
    const WAVEFORMATEX *wfx = waveOf(type);
    return type.subtype == MEDIASUBTYPE_PCM && wfx && wfx->wFormatTag == WAVE_FORMAT_PCM &&
           wfx->wBitsPerSample == 16 && (rate == 0 || wfx->nSamplesPerSec == rate) &&
           (channels == 0 || wfx->nChannels == channels);
}

// --- The fixture: a graph manager with the layer's own filters, and leak checks.

class FormatConversionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        void *raw = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &raw),
                  S_OK);
        // Takes over the reference CoCreateInstance returned.
        graph.attach(static_cast<IGraphBuilder *>(raw));
        ASSERT_EQ(graph.queryInterface(IID_IMediaControl, control), S_OK);
    }
    // Also called by the tests at the start of each case, when control and graph may be null or
    // freshly made.
    void TearDown() override
    {
        if (control)
            control->Stop();
        // Both pointers refer to the same graph, so both must go before the counts are read, or
        // the graph itself would show up as a leak.
        control = nullptr;
        graph = nullptr;
        EXPECT_EQ(platform::liveFilterGraphs(), 0) << "graphs leaked";
        EXPECT_EQ(platform::liveLayerObjects(), 0) << "kit objects leaked";
        EXPECT_EQ(platform::liveMemoryAllocators(), 0) << "allocators leaked";
        EXPECT_EQ(platform::liveSystemClocks(), 0) << "clocks leaked";
    }

    // Adds both to the graph and connects them through IGraphBuilder::Connect.
    HRESULT connect(PushSource *source, RecordingSink *sink)
    {
        EXPECT_EQ(graph->AddFilter(source->asFilter(), u"source"), S_OK);
        EXPECT_EQ(graph->AddFilter(sink->asFilter(), u"sink"), S_OK);
        // The result is returned unchecked, since some cases expect a particular failure.
        return graph->Connect(source->pin, sink->pin);
    }

    // Counts what the graph holds: 2 for source and sink alone, 3 with a conversion filter between
    // them.
    int filterCount()
    {
        ComPtr<IEnumFilters> e;
        EXPECT_EQ(graph->EnumFilters(e.put()), S_OK);
        int n = 0;
        ComPtr<IBaseFilter> f;
        while (e->Next(1, f.put(), nullptr) == S_OK)
            ++n;
        return n;
    }

    // Runs the graph, sends `samples` (each with its times), ends the stream and stops.
    void stream(PushSource *source, const std::vector<std::vector<BYTE>> &samples, REFERENCE_TIME durationHns)
    {
        ASSERT_EQ(control->Run(), S_OK);
        // Sample k covers k to k + 1 durations, so with 400000 the second runs from 400000 to
        // 800000. A failed ASSERT leaves only this helper, and the calling test goes on.
        for (std::size_t k = 0; k < samples.size(); ++k)
            ASSERT_EQ(source->pin->send(samples[k], static_cast<REFERENCE_TIME>(k) * durationHns,
                                        static_cast<REFERENCE_TIME>(k + 1) * durationHns),
                      S_OK);
        // The end of the stream is sent before Stop so that a conversion filter can still deliver
        // what it holds back, as the resampler does.
        ASSERT_EQ(source->pin->deliverEndOfStream(), S_OK);
        ASSERT_EQ(control->Stop(), S_OK);
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
};

// --- Video: an 8 x 8 picture of four 4 x 4 blocks, given in YUV (BT.601, limited range) and
// the RGB it stands for, so that both a wrong colour matrix and a wrong row order show.

struct Colour {
    int y, u, v;
    int r, g, b;
};
// In limited range white has luma 235 and black 16, and a chroma of 128 means no colour.
constexpr Colour kWhite{235, 128, 128, 255, 255, 255};
constexpr Colour kBlack{16, 128, 128, 0, 0, 0};
// Red and blue differ strongly in both chroma values, so swapped U and V planes or swapped R and B
// bytes change the result clearly.
constexpr Colour kRed{81, 90, 240, 255, 0, 0};
constexpr Colour kBlue{41, 240, 110, 0, 0, 255};
// Gives blocks of 4 x 4. Their edges fall on even positions, so the pixels sharing one chroma
// value lie in the same block.
constexpr int kSide = 8;

// Top left, top right, bottom left, bottom right.
const Colour &colourAt(int x, int y)
{
    static const Colour *blocks[4] = {&kWhite, &kRed, &kBlue, &kBlack};
    // The lower half adds 2 and the right half adds 1: (5, 2) gives 1, red, and (2, 5) gives 2,
    // blue.
    return *blocks[(y >= kSide / 2 ? 2 : 0) + (x >= kSide / 2 ? 1 : 0)];
}

// I420 and Yv12 differ only in which chroma plane comes first; Nv12 interleaves the two.
enum class Layout { Rgb24, Rgb32, Rgb565, Rgb555, Yuy2, Uyvy, I420, Yv12, Nv12 };

// The picture in `layout`; RGB rows bottom-up unless `topDown`.
std::vector<BYTE> picture(Layout layout, bool topDown)
{
    std::vector<BYTE> out;
    auto rgbRows = [&](int bytesPerPixel, const std::function<void(BYTE *, const Colour &)> &put) {
        // RGB rows are padded to a multiple of 4 bytes. At 8 pixels the widths are already
        // multiples, 24 bytes for Rgb24 and 16 for the 16-bit layouts.
        const int stride = (kSide * bytesPerPixel + 3) / 4 * 4;
        out.assign(static_cast<std::size_t>(stride * kSide), 0);
        for (int y = 0; y < kSide; ++y) {
            // Bottom-up storage puts picture row 0 in the last stored row, here 7.
            const int row = topDown ? y : kSide - 1 - y;
            for (int x = 0; x < kSide; ++x)
                put(&out[static_cast<std::size_t>(row * stride + x * bytesPerPixel)], colourAt(x, y));
        }
    };
    // Writes a 16-bit pixel with its low byte first.
    auto put16 = [](BYTE *p, unsigned v) {
        p[0] = static_cast<BYTE>(v & 0xFF);
        p[1] = static_cast<BYTE>(v >> 8);
    };
    switch (layout) {
    case Layout::Rgb24:
        rgbRows(3, [](BYTE *p, const Colour &c) {
            // RGB pixels are stored in the byte order blue, green, red.
            p[0] = static_cast<BYTE>(c.b), p[1] = static_cast<BYTE>(c.g), p[2] = static_cast<BYTE>(c.r);
        });
        break;
    case Layout::Rgb32:
        rgbRows(4, [](BYTE *p, const Colour &c) {
            p[0] = static_cast<BYTE>(c.b), p[1] = static_cast<BYTE>(c.g), p[2] = static_cast<BYTE>(c.r),
            p[3] = 0;
        });
        break;
    case Layout::Rgb565:
        // Green keeps six bits, red and blue five. Red 255 becomes 31 << 11, which is 0xF800.
        rgbRows(2,
                [&](BYTE *p, const Colour &c) { put16(p, (c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3)); });
        break;
    case Layout::Rgb555:
        // Five bits for each colour, with the top bit unused: red becomes 31 << 10, which is
        // 0x7C00.
        rgbRows(2,
                [&](BYTE *p, const Colour &c) { put16(p, (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3)); });
        break;
    case Layout::Yuy2:
    case Layout::Uyvy:
        // Two neighbouring pixels share one U and V, so four bytes hold two pixels. Both take
        // their luma from the left one, which is correct because a pair lies inside one block.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; x += 2) {
                const Colour &c = colourAt(x, y);
                const BYTE yuyv[4] = {static_cast<BYTE>(c.y), static_cast<BYTE>(c.u), static_cast<BYTE>(c.y),
                                      static_cast<BYTE>(c.v)};
                const BYTE uyvy[4] = {static_cast<BYTE>(c.u), static_cast<BYTE>(c.y), static_cast<BYTE>(c.v),
                                      static_cast<BYTE>(c.y)};
                const BYTE *q = layout == Layout::Yuy2 ? yuyv : uyvy;
                out.insert(out.end(), q, q + 4);
            }
        break;
    case Layout::I420:
    case Layout::Yv12:
    case Layout::Nv12: {
        // The full luma plane of 64 bytes comes first, followed by 32 bytes of chroma, 96 in all.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                out.push_back(static_cast<BYTE>(colourAt(x, y).y));
        std::vector<BYTE> u, v;
        // One chroma pair stands for 2 x 2 pixels and is read from the top left of them, without
        // averaging, as all four have the same colour.
        for (int y = 0; y < kSide; y += 2)
            for (int x = 0; x < kSide; x += 2) {
                u.push_back(static_cast<BYTE>(colourAt(x, y).u));
                v.push_back(static_cast<BYTE>(colourAt(x, y).v));
            }
        if (layout == Layout::Nv12) {
            for (std::size_t i = 0; i < u.size(); ++i)
                out.insert(out.end(), {u[i], v[i]});
        } else {
            // U comes first for I420, V first for Yv12.
            const auto &first = layout == Layout::I420 ? u : v;
            const auto &second = layout == Layout::I420 ? v : u;
            out.insert(out.end(), first.begin(), first.end());
            out.insert(out.end(), second.begin(), second.end());
        }
        break;
    }
    }
    return out;
}

TEST_F(FormatConversionTest, ConnectInsertsAVideoConversionAndTheSinkGetsRgb32BottomUp)
{
    struct Case {
        const char *what;
        Layout layout;
        GUID subtype;
        WORD bits;
        DWORD compression;
        bool topDown;
        int tolerance; // the source format's own precision, or the YUV matrix's rounding
    };
    // Five-bit channels lose up to 7: 255 is cut to 31, and shifting that back gives 248, hence
    // the tolerance of 8. The 24 and 32-bit cases only reorder bytes and rows and must match
    // exactly.
    const Case cases[] = {
        {"RGB24 bottom-up", Layout::Rgb24, MEDIASUBTYPE_RGB24, 24, BI_RGB, false, 0},
        {"RGB24 top-down", Layout::Rgb24, MEDIASUBTYPE_RGB24, 24, BI_RGB, true, 0},
        {"RGB32 top-down", Layout::Rgb32, MEDIASUBTYPE_RGB32, 32, BI_RGB, true, 0},
        {"RGB565", Layout::Rgb565, MEDIASUBTYPE_RGB565, 16, BI_BITFIELDS, false, 8},
        {"RGB555", Layout::Rgb555, MEDIASUBTYPE_RGB555, 16, BI_RGB, false, 8},
        {"YUY2", Layout::Yuy2, fourccSubtype(fourcc("YUY2")), 16, fourcc("YUY2"), false, 4},
        {"UYVY", Layout::Uyvy, fourccSubtype(fourcc("UYVY")), 16, fourcc("UYVY"), false, 4},
        {"I420", Layout::I420, fourccSubtype(fourcc("I420")), 12, fourcc("I420"), false, 4},
        {"IYUV", Layout::I420, fourccSubtype(fourcc("IYUV")), 12, fourcc("IYUV"), false, 4},
        {"YV12", Layout::Yv12, fourccSubtype(fourcc("YV12")), 12, fourcc("YV12"), false, 4},
        {"NV12", Layout::Nv12, fourccSubtype(fourcc("NV12")), 12, fourcc("NV12"), false, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new graph for each case. The leak checks run here for the case before, so a leak is
        // reported under the label of the case that follows it.
        TearDown();
        SetUp();
        const auto type = videoType(c.subtype, c.bits, c.compression, kSide, c.topDown ? -kSide : kSide);
        const std::vector<BYTE> frame = picture(c.layout, c.topDown);
        // The source's buffers are made exactly as large as one frame.
        ComPtr<PushSource> source =
            PushSource::create(type->get(), static_cast<LONG>(frame.size()), TypeMatch::majorAndSubtype);
        ComPtr<RecordingSink> sink = RecordingSink::create(isRgb32BottomUp);
        ASSERT_EQ(connect(source.get(), sink.get()), S_OK);
        EXPECT_EQ(filterCount(), 3) << "one conversion between the two";
        // The type on the sink's pin is what the conversion settled on; its height must be
        // positive for top-down sources too.
        const VIDEOINFOHEADER *out = platform::videoInfo(sink->pin->connectionType());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->bmiHeader.biWidth, kSide);
        EXPECT_EQ(out->bmiHeader.biHeight, kSide);
        // The frame time has to survive the conversion.
        EXPECT_EQ(out->AvgTimePerFrame, 400000);

        stream(source.get(), {frame, frame}, 400000);
        const std::vector<SampleRecord> got = sink->samples();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].start, 400000);
        EXPECT_EQ(got[1].stop, 800000);
        EXPECT_EQ(sink->endOfStreamCount(), 1);
        ASSERT_EQ(got[0].bytes.size(), static_cast<std::size_t>(kSide * kSide * 4));
        // The centre of each block: clear of any chroma shared with a neighbouring block.
        for (int y : {1, 2, 5, 6})
            for (int x : {1, 2, 5, 6}) {
                const Colour &want = colourAt(x, y);
                // The output is bottom-up: picture pixel (1, 1) lies in stored row 6, at byte (6 *
                // 8 + 1) * 4 = 196.
                const BYTE *p = &got[0].bytes[static_cast<std::size_t>(((kSide - 1 - y) * kSide + x) * 4)];
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                EXPECT_NEAR(p[2], want.r, c.tolerance);
                EXPECT_NEAR(p[1], want.g, c.tolerance);
                EXPECT_NEAR(p[0], want.b, c.tolerance);
            }
        // A Disconnect opens one side only, so the source's and the sink's pins are both undone
        // here. The conversion filter's own pins are left to the graph's release.
        graph->Disconnect(source->pin);
        graph->Disconnect(sink->pin);
        control = nullptr;
        graph = nullptr; // breaks the conversion filter's connections too
    }
}

// --- Audio.

std::vector<BYTE> bytesOf(const void *data, std::size_t n)
{
    const auto *p = static_cast<const BYTE *>(data);
    return std::vector<BYTE>(p, p + n);
}

// Joins the bytes of all samples into one run of 16-bit values, so a test need not care how the
// stream was split.
std::vector<int16_t> samplesOf(const std::vector<SampleRecord> &got)
{
    std::vector<int16_t> out;
    for (const SampleRecord &r : got)
        for (std::size_t i = 0; i + 1 < r.bytes.size(); i += 2) {
            // The bytes are copied because a byte buffer may not be read through an int16_t
            // pointer.
            int16_t v = 0;
            std::memcpy(&v, &r.bytes[i], 2);
            out.push_back(v);
        }
    return out;
}

TEST_F(FormatConversionTest, ConnectInsertsAnAudioConversionAndTheSinkGets16BitSamples)
{
    // Each case: the input bytes of four frames and the 16-bit values they must become.
    struct Case {
        const char *what;
        std::unique_ptr<OwnedMediaType> type;
        std::vector<BYTE> input;
        std::vector<int16_t> expected;
    };
    // 8-bit PCM is unsigned with silence at 128. The expected value is (v - 128) * 256, so 0 gives
    // -32768 and 255 gives 32512.
    const uint8_t u8[] = {0, 64, 128, 255, 129, 127, 200, 10};
    // Full scale is 32768: 0.5 gives 16384 and 0.999 gives about 32735.
    const float mono[] = {0.5f, -0.25f, -1.0f, 0.999f};
    // Three bytes a value, lowest first. 56 34 12 is 0x123456, whose upper 16 bits are 0x1234, and
    // 00 00 80 is the most negative value.
    const BYTE s24[] = {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    // Only the upper 16 bits remain, so -0x40000000 becomes -16384.
    const int32_t s32[] = {0x12345678, -0x40000000, 0x7FFFFFFF, 0};
    const float stereo[] = {0.125f, -0.125f, 0.75f, -0.75f};
    // Filled with push_back because a Case owns its type through a unique_ptr and can only be
    // moved, while an initializer list would copy.
    std::vector<Case> cases;
    cases.push_back({"8-bit stereo",
                     audioType(WAVE_FORMAT_PCM, 8, 2, 44100),
                     bytesOf(u8, sizeof u8),
                     {-32768, -16384, 0, 32512, 256, -256, 18432, -30208}});
    cases.push_back({"float mono",
                     audioType(kFloatTag, 32, 1, 44100),
                     bytesOf(mono, sizeof mono),
                     {16384, -8192, -32768, 32735}});
    cases.push_back({"24-bit mono",
                     audioType(WAVE_FORMAT_PCM, 24, 1, 44100),
                     bytesOf(s24, sizeof s24),
                     {0x1234, -1, -32768, 32767}});
    cases.push_back({"32-bit mono",
                     audioType(WAVE_FORMAT_PCM, 32, 1, 44100),
                     bytesOf(s32, sizeof s32),
                     {0x1234, -16384, 32767, 0}});
    cases.push_back({"extensible float stereo",
                     audioType(kFloatTag, 32, 2, 44100, true),
                     bytesOf(stereo, sizeof stereo),
                     {4096, -4096, 24576, -24576}});
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ComPtr<PushSource> source = PushSource::create(c.type->get(), 4096, TypeMatch::majorAndSubtype);
        // The sink takes any rate and channel count, so keeping the source's ones is the
        // conversion's own choice, which is checked after the connection.
        ComPtr<RecordingSink> sink = RecordingSink::create([](const AM_MEDIA_TYPE &t) { return isPcm16(t); });
        ASSERT_EQ(connect(source.get(), sink.get()), S_OK);
        const WAVEFORMATEX *in = waveOf(c.type->get());
        EXPECT_TRUE(isPcm16(sink->pin->connectionType(), in->nSamplesPerSec, in->nChannels))
            << "rate and channels kept";
        stream(source.get(), {c.input, c.input}, 1000);
        const std::vector<SampleRecord> got = sink->samples();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].start, 1000) << "times pass through";
        EXPECT_EQ(got[1].stop, 2000);
        // The same input is sent twice, so the expected values repeat as well.
        std::vector<int16_t> twice = c.expected;
        twice.insert(twice.end(), c.expected.begin(), c.expected.end());
        const std::vector<int16_t> values = samplesOf(got);
        ASSERT_EQ(values.size(), twice.size());
        // A difference of 1 leaves room for either rounding or truncation.
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], twice[i], 1) << "value " << i;
        graph->Disconnect(source->pin);
        graph->Disconnect(sink->pin);
        control = nullptr;
        graph = nullptr;
    }
}

// A sink that needs another rate: its own proposal wins over the fallback, and without one the
// conversion filter falls back to 44100 Hz stereo. The times follow the output's sample count.
TEST_F(FormatConversionTest, AnAudioSinkNeedingAnotherRateIsReachedByResampling)
{
    struct Case {
        const char *what;
        DWORD sinkRate;
        WORD sinkChannels;
        bool sinkProposes;
    };
    const Case cases[] = {
        {"44100 stereo only, proposing nothing", 44100, 2, false},
        {"22050 mono, proposed by the sink", 22050, 1, true},
    };
    constexpr DWORD kInRate = 48000;
    constexpr int kFrames = 4800; // 100 ms a sample
    constexpr int kSamples = 5;
    // A constant level keeps its value through resampling and through mixing two equal channels
    // down to one, so the result can be checked without knowing the filter's delay.
    std::vector<float> dc(static_cast<std::size_t>(kFrames) * 2, 0.25f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const auto type = audioType(kFloatTag, 32, 2, kInRate);
        // One frame is two 4-byte floats, hence 8 bytes.
        ComPtr<PushSource> source = PushSource::create(type->get(), kFrames * 8, TypeMatch::majorAndSubtype);
        ComPtr<RecordingSink> sink = RecordingSink::create(
            [&](const AM_MEDIA_TYPE &t) { return isPcm16(t, c.sinkRate, c.sinkChannels); });
        // The proposal has to be in place before connect, because it is used while the types are
        // being agreed.
        if (c.sinkProposes) {
            auto wanted = audioType(WAVE_FORMAT_PCM, 16, c.sinkChannels, c.sinkRate);
            sink->proposals.push_back(std::move(wanted));
        }
        ASSERT_EQ(connect(source.get(), sink.get()), S_OK);
        ASSERT_TRUE(isPcm16(sink->pin->connectionType(), c.sinkRate, c.sinkChannels));

        // 4800 frames at 48000 Hz last 100 ms, which is 1,000,000 units of 100 ns.
        stream(source.get(), std::vector<std::vector<BYTE>>(kSamples, bytesOf(dc.data(), dc.size() * 4)),
               1'000'000);
        const std::vector<SampleRecord> got = sink->samples();
        ASSERT_FALSE(got.empty());
        long long frames = 0;
        for (const SampleRecord &r : got) {
            // Two bytes for each channel's value give the frames in this sample.
            const long long n = static_cast<long long>(r.bytes.size()) / (2 * c.sinkChannels);
            // Times are worked out from the frames delivered so far and not added up sample by
            // sample, so rounding does not build up. After 4410 frames at 44100 Hz the start is
            // 1,000,000.
            EXPECT_EQ(r.start, frames * 10'000'000 / c.sinkRate) << "after " << frames << " frames";
            EXPECT_EQ(r.stop, (frames + n) * 10'000'000 / c.sinkRate);
            frames += n;
        }
        // 24000 input frames become 22050 at 44100 Hz and 11025 at 22050 Hz.
        const long long expected = static_cast<long long>(kSamples) * kFrames * c.sinkRate / kInRate;
        EXPECT_NEAR(frames, expected, 64) << "the resampler's tail is drained at the end";
        const std::vector<int16_t> values = samplesOf(got);
        // 0.25 of full scale is 8192. The middle value is used because a resampler's filter can
        // distort the level near the start and the end.
        EXPECT_NEAR(values[values.size() / 2], 8192, 8);
        graph->Disconnect(source->pin);
        graph->Disconnect(sink->pin);
        control = nullptr;
        graph = nullptr;
    }
}

// The graph may try its conversions, but when none fits it must return the direct error and keep
// only the caller's two filters.
TEST_F(FormatConversionTest, ATypeNoConversionTakesStillFailsWithTheDirectError)
{
    std::vector<std::unique_ptr<OwnedMediaType>> types;
    types.push_back(videoType(fourccSubtype(fourcc("MJPG")), 24, fourcc("MJPG"), kSide, kSide));
    // YUY2 stores pixels in pairs, so a width of 7 does not fill whole pairs.
    types.push_back(videoType(fourccSubtype(fourcc("YUY2")), 16, fourcc("YUY2"), 7, kSide)); // odd width
    types.push_back(audioType(WAVE_FORMAT_ADPCM, 4, 2, 44100));
    for (const auto &type : types) {
        TearDown();
        SetUp();
        ComPtr<PushSource> source = PushSource::create(type->get(), 4096, TypeMatch::majorAndSubtype);
        // The sink takes both target formats, so one sink serves the video and the audio types,
        // and each is refused for its own format alone.
        ComPtr<RecordingSink> sink =
            RecordingSink::create([](const AM_MEDIA_TYPE &t) { return isRgb32BottomUp(t) || isPcm16(t); });
        // Tried first, outside the graph, to learn the error that connect must then return.
        const HRESULT direct = source->pin->Connect(sink->pin, nullptr);
        ASSERT_TRUE(FAILED(direct));
        EXPECT_EQ(connect(source.get(), sink.get()), direct);
        EXPECT_EQ(filterCount(), 2) << "a conversion that does not fit leaves the graph again";
        // No connection was made in this case, so there are no pins to disconnect before the graph
        // is released.
        control = nullptr;
        graph = nullptr;
    }
}

} // namespace
