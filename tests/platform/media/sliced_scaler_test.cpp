// The sliced scaler against ffmpeg's own conversion of the same pictures: on several threads, one
// picture after another through the same scaler, bottom-up sources, JPEG formats at the range
// they are told; and the shapes of decoded frames.
#include "media_fixtures.h"
#include "platform/ffmpeg/ffmpeg_runtime.h"
#include "platform/ffmpeg/sliced_scaler.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Compares SlicedScaler byte for byte with ffmpeg's conversions, and checks which shapes it
// refuses and how a decoded frame's shape is derived. sourceFile has ffmpeg make raw pictures;
// sourcePictures loads them for the scaler while ffmpegConversion gives the same file to the
// command, so both sides start from equal bytes. converted cuts the bytes into pictures, lays
// planes over them with planesOf and can first store them bottom-up through turnedOver. The comma
// expression here calls quietFfmpegLog during static initialisation, before the tests run.
const bool kQuietLog = (platform::quietFfmpegLog(), true);

using media_test::runCommand;
using media_test::shellQuote;
using platform::PictureShape;
using platform::SlicedScaler;

// More than one, so that anything the scaler wrongly carries over from an earlier picture shows up
// as a difference.
constexpr int kPictures = 3; // through one scaler, one after another

std::string sizeOf(const PictureShape &shape)
{
    return std::to_string(shape.width) + "x" + std::to_string(shape.height);
}

// FFmpeg returns null for a format it does not know, which std::string cannot take, so the format
// must be a real one.
std::string nameOf(AVPixelFormat format) { return av_get_pix_fmt_name(format); }

// Alignment 1 means rows without padding, as ffmpeg writes rawvideo. A 64x48 YUV420P picture takes
// 3072 + 2 * 768 = 4608 bytes. The shape must be valid: an error comes back as a negative number,
// which the cast would turn into a huge size.
std::size_t pictureBytes(const PictureShape &shape)
{
    return static_cast<std::size_t>(av_image_get_buffer_size(shape.format, shape.width, shape.height, 1));
}

// A file of kPictures moving test pictures of the shape, packed, as ffmpeg makes them.
std::string sourceFile(const PictureShape &shape)
{
    // The range flag is not part of the recipe, so shapes that differ only in fullRange share one
    // file.
    return media_test::makeFixture("scaler_" + nameOf(shape.format) + "_" + sizeOf(shape),
                                   "-f lavfi -i testsrc2=size=" + sizeOf(shape) + ":rate=25 -frames:v " +
                                       std::to_string(kPictures) + " -pix_fmt " + nameOf(shape.format) +
                                       " -f rawvideo",
                                   "raw");
}

std::string sourcePictures(const PictureShape &shape)
{
    // A file that cannot be opened reads as an empty string, which the size check in the
    // conversion test catches.
    std::ifstream in(sourceFile(shape), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ffmpeg's conversion of the pictures into the target shape.
std::string ffmpegConversion(const PictureShape &from, const PictureShape &to)
{
    const std::string source = sourceFile(from);
    // A raw file has no header, so its format and size are given before -i. Error text is not
    // redirected into the output, because the output is the pictures.
    const media_test::CommandResult result = runCommand(
        shellQuote(TVR_FFMPEG) + " -v error -nostdin -f rawvideo -pix_fmt " + nameOf(from.format) + " -s " +
        sizeOf(from) + " -i " + shellQuote(source) + " -vf scale=" + std::to_string(to.width) + ":" +
        std::to_string(to.height) + " -pix_fmt " + nameOf(to.format) + " -f rawvideo -");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// The planes of a packed picture of the shape at `bytes`, and their strides; with `bottomUp`
// each plane's rows run upwards in memory, the plane pointing at its top row.
struct Planes {
    // Four is the number of planes FFmpeg's image functions fill; those a format does not use stay
    // null.
    std::array<uint8_t *, 4> data{};
    std::array<int, 4> strides{};
};

// Nothing is copied: the planes point into bytes, which must outlive them.
Planes planesOf(const PictureShape &shape, uint8_t *bytes, bool bottomUp = false)
{
    Planes planes;
    av_image_fill_arrays(planes.data.data(), planes.strides.data(), bytes, shape.format, shape.width,
                         shape.height, 1);
    if (bottomUp) {
        const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(shape.format);
        for (int p = 0; p < av_pix_fmt_count_planes(shape.format); ++p) {
            // Planes 1 and 2 hold chroma and may have fewer rows, rounded up: 46 rows halve to 23,
            // 47 would give 24. For GBRP the shift is 0, so its planes keep the full height.
            const int rows =
                p == 1 || p == 2 ? AV_CEIL_RSHIFT(shape.height, descriptor->log2_chroma_h) : shape.height;
            // Moves to the last row in memory, and has to come before the stride is negated. With
            // 48 rows of 64 bytes the start moves by 47 * 64 = 3008, and the stride of -64 then
            // leads back to offset 0 at row 47.
            planes.data[p] += static_cast<std::ptrdiff_t>(rows - 1) * planes.strides[p];
            planes.strides[p] = -planes.strides[p];
        }
    }
    return planes;
}

// The same pictures stored bottom-up: each plane's rows in reverse order.
std::string turnedOver(const PictureShape &shape, const std::string &picture)
{
    std::string turned(picture.size(), '\0');
    // A copy, since planesOf wants writable memory and picture is const.
    std::string source = picture;
    const Planes from = planesOf(shape, reinterpret_cast<uint8_t *>(source.data()));
    // The bottom-up view does the turning: row 0 of the source is written to the last row in
    // memory, and so on upwards.
    const Planes to = planesOf(shape, reinterpret_cast<uint8_t *>(turned.data()), true);
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(shape.format);
    for (int p = 0; p < av_pix_fmt_count_planes(shape.format); ++p) {
        const int rows =
            p == 1 || p == 2 ? AV_CEIL_RSHIFT(shape.height, descriptor->log2_chroma_h) : shape.height;
        for (int y = 0; y < rows; ++y) {
            // The source is packed and runs downwards, so its stride is positive and equals the
            // bytes in a row.
            std::copy_n(from.data[p] + static_cast<std::ptrdiff_t>(y) * from.strides[p], from.strides[p],
                        to.data[p] + static_cast<std::ptrdiff_t>(y) * to.strides[p]);
        }
    }
    return turned;
}

// Every picture of `pictures` (packed, of `from`'s shape) through one scaler, each from and into
// memory of its own.
std::string converted(SlicedScaler &scaler, const std::string &pictures, bool bottomUp = false)
{
    // The sizes come from the scaler's own shapes, so it must be open already.
    const std::size_t inBytes = pictureBytes(scaler.from());
    const std::size_t outBytes = pictureBytes(scaler.to());
    std::string out;
    // Bytes at the end that do not make a whole picture are ignored, so callers wanting a given
    // number of pictures check the size themselves.
    for (std::size_t at = 0; at + inBytes <= pictures.size(); at += inBytes) {
        std::string source = pictures.substr(at, inBytes);
        if (bottomUp)
            source = turnedOver(scaler.from(), source);
        // Filled with 0xAA so that bytes the scaler fails to write stand out instead of passing
        // for black or zero.
        std::vector<uint8_t> target(outBytes, 0xAA);
        const Planes in = planesOf(scaler.from(), reinterpret_cast<uint8_t *>(source.data()), bottomUp);
        // The target runs downwards even when the source does not, so both source layouts must
        // give identical output.
        const Planes outPlanes = planesOf(scaler.to(), target.data());
        const uint8_t *const *inData = in.data.data();
        EXPECT_EQ(scaler.scale(inData, in.strides.data(), outPlanes.data.data(), outPlanes.strides.data()),
                  S_OK);
        out.append(target.begin(), target.end());
    }
    return out;
}

struct ConversionCase {
    const char *name;
    PictureShape from, to;
};

// Sizes and range flags vary along with the formats. The 80x46 source has 23 chroma rows, an odd
// number, and is enlarged as well as converted.
const ConversionCase kConversions[] = {
    // the encoders' own: the editor's 32-bit pictures into MPEG-4's and Motion JPEG's formats
    {"bgr0_to_yuv420p", {64, 48, AV_PIX_FMT_BGR0, false}, {64, 48, AV_PIX_FMT_YUV420P, false}},
    {"bgr0_to_yuvj420p", {64, 48, AV_PIX_FMT_BGR0, true}, {64, 48, AV_PIX_FMT_YUVJ420P, true}},
    {"yuv420p_to_yuvj420p", {320, 240, AV_PIX_FMT_YUV420P, false}, {320, 240, AV_PIX_FMT_YUVJ420P, true}},
    // the file source's: Motion JPEG, 4:4:4 and RGB files into I420, and a picture of another size
    {"yuvj422p_to_yuv420p", {96, 64, AV_PIX_FMT_YUVJ422P, true}, {96, 64, AV_PIX_FMT_YUV420P, false}},
    {"yuv444p_to_yuv420p", {96, 64, AV_PIX_FMT_YUV444P, false}, {96, 64, AV_PIX_FMT_YUV420P, false}},
    {"gbrp_to_yuv420p", {96, 64, AV_PIX_FMT_GBRP, false}, {96, 64, AV_PIX_FMT_YUV420P, false}},
    {"yuvj420p_scaled_to_yuv420p", {80, 46, AV_PIX_FMT_YUVJ420P, true}, {96, 64, AV_PIX_FMT_YUV420P, false}},
};

TEST(SlicedScaler, ConvertsPictureAfterPictureAsFfmpegDoesOnOneThreadOrMany)
{
    for (const ConversionCase &c : kConversions) {
        SCOPED_TRACE(c.name);
        const std::string pictures = sourcePictures(c.from);
        // converted would quietly skip a partial picture, so the input must be exactly three: 3 *
        // 12288 = 36864 bytes in the first case.
        ASSERT_EQ(pictures.size(), kPictures * pictureBytes(c.from));
        const std::string expected = ffmpegConversion(c.from, c.to);
        ASSERT_EQ(expected.size(), kPictures * pictureBytes(c.to));
        for (int threads : {1, 4, 8}) {
            SCOPED_TRACE(threads);
            // A new scaler for each thread count, but the same one for both runs below, so it
            // handles six pictures in a row and changes source direction halfway.
            SlicedScaler scaler;
            ASSERT_EQ(scaler.open(c.from, c.to, threads), S_OK);
            // A plain comparison inside EXPECT_TRUE, so that a failure does not print whole
            // pictures as text.
            EXPECT_TRUE(converted(scaler, pictures) == expected) << "the pictures are ffmpeg's";
            EXPECT_TRUE(converted(scaler, pictures, true) == expected) << "and so from bottom-up memory";
        }
    }
}

// A JPEG format is its plain twin at whichever range the shape says, not always full range.
TEST(SlicedScaler, JpegFormatsTakeTheRangeTheyAreTold)
{
    const PictureShape jpegAtVideoRange{96, 64, AV_PIX_FMT_YUVJ422P, false};
    const PictureShape plain{96, 64, AV_PIX_FMT_YUV422P, false};
    const PictureShape jpegAtFullRange{96, 64, AV_PIX_FMT_YUVJ422P, true};
    const PictureShape out{96, 64, AV_PIX_FMT_YUV420P, false};
    const std::string pictures = sourcePictures(jpegAtFullRange); // the same bytes read three ways
    SlicedScaler scaler;
    ASSERT_EQ(scaler.open(jpegAtVideoRange, out, 2), S_OK);
    const std::string asVideoRange = converted(scaler, pictures);
    // Opening again replaces the earlier conversion, which lets one scaler serve all three
    // readings.
    ASSERT_EQ(scaler.open(plain, out, 2), S_OK);
    EXPECT_TRUE(converted(scaler, pictures) == asVideoRange);
    ASSERT_EQ(scaler.open(jpegAtFullRange, out, 2), S_OK);
    // Without this a scaler that ignored the range flag would pass the check above.
    EXPECT_FALSE(converted(scaler, pictures) == asVideoRange);
    EXPECT_TRUE(converted(scaler, pictures) == ffmpegConversion(jpegAtFullRange, out));
}

TEST(SlicedScaler, RefusesWhatSwscaleRefusesAndScalesNothingUnopened)
{
    SlicedScaler scaler;
    // One byte is enough for the buffers, because these calls must be turned down before any pixel
    // is read or written.
    uint8_t byte = 0;
    uint8_t *target[4] = {&byte, &byte, &byte, &byte};
    const uint8_t *source[4] = {&byte, &byte, &byte, &byte};
    const int strides[4] = {1, 1, 1, 1};
    EXPECT_EQ(scaler.scale(source, strides, target, strides), E_UNEXPECTED);

    const PictureShape good{64, 48, AV_PIX_FMT_BGR0, false};
    // Each entry spoils one thing in an otherwise usable pair: the format, the kind of format, the
    // source's width or the target's height.
    const struct {
        const char *name;
        PictureShape from, to;
    } refused[] = {
        {"no format", {64, 48, AV_PIX_FMT_NONE, false}, {64, 48, AV_PIX_FMT_YUV420P, false}},
        {"a hardware format", {64, 48, AV_PIX_FMT_VAAPI, false}, {64, 48, AV_PIX_FMT_YUV420P, false}},
        {"no width", {0, 48, AV_PIX_FMT_BGR0, false}, {64, 48, AV_PIX_FMT_YUV420P, false}},
        {"no height", good, {64, 0, AV_PIX_FMT_YUV420P, false}},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        // A working conversion is opened first each time, so that a refusal that left the old one
        // in place would be noticed by the checks below.
        ASSERT_EQ(scaler.open(good, {64, 48, AV_PIX_FMT_YUV420P, false}, 2), S_OK);
        EXPECT_EQ(scaler.open(c.from, c.to, 2), E_FAIL);
        EXPECT_FALSE(scaler.isOpen()) << "a refused pair leaves no earlier conversion behind";
        EXPECT_EQ(scaler.scale(source, strides, target, strides), E_UNEXPECTED);
    }
}

TEST(SlicedScaler, ADecodedFramesRangeTagDecidesElseItsFormat)
{
    // A range tag that is set wins over the format: YUVJ422P tagged MPEG is not full range, and
    // YUV420P tagged JPEG is. Without a tag the YUVJ format counts as full range, plain YUV and
    // GBRP do not.
    const struct {
        AVPixelFormat format;
        AVColorRange tag;
        bool fullRange;
    } cases[] = {
        {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, true},
        {AV_PIX_FMT_YUVJ422P, AVCOL_RANGE_MPEG, false},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, false},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, true},
        {AV_PIX_FMT_YUVJ444P, AVCOL_RANGE_JPEG, true},
        {AV_PIX_FMT_GBRP, AVCOL_RANGE_UNSPECIFIED, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(nameOf(c.format) + " tagged " + std::to_string(c.tag));
        // A zeroed frame without buffers will do, as the shape is expected to follow from the four
        // fields set here.
        AVFrame frame{};
        frame.width = 80;
        frame.height = 46;
        frame.format = c.format;
        frame.color_range = c.tag;
        const PictureShape expected{80, 46, c.format, c.fullRange};
        EXPECT_EQ(platform::pictureShapeOf(frame), expected);
    }
}

} // namespace
