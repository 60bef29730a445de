// Composition of the decoded frame into the output frame: orientation and signature strip.
#include "engine/frame_composition.h"

#include "engine/editor_engine.h"
#include "engine/signature_strip.h"
#include "platform/ffmpeg/video_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

namespace {

class Pictures {
public:
    Pictures(const SourceFrame &source, const OutputFrame &output) : source_(source), output_(output) {}

    const std::uint32_t *sourceRow(std::int32_t row) const
    {
        // The reader's rows start on 64-byte boundaries, so a row is a run of aligned words.
        return reinterpret_cast<const std::uint32_t *>(source_.bits +
                                                       static_cast<std::ptrdiff_t>(row) * source_.pitchBytes);
    }
    // Memory row m of the output is picture row height - 1 - m.
    std::uint32_t *outputRow(std::int32_t memoryRow) const
    {
        return output_.bits + static_cast<std::ptrdiff_t>(memoryRow) * output_.width;
    }
    std::size_t rowBytes() const { return static_cast<std::size_t>(output_.width) * sizeof(std::uint32_t); }

private:
    SourceFrame source_;
    OutputFrame output_;
};

} // namespace

bool composeOrientedFrame(const SourceFrame &source, std::int32_t orientation, bool signature,
                          const std::uint32_t *signatureBits, const OutputFrame &output)
{
    if (source.bits == nullptr || output.bits == nullptr || output.width <= 0 || output.height <= 0)
        return false;
    if (source.pitchBytes / 4 < source.width)
        return false;
    if (!(outputFrameSize(orientation, signature, source.width, source.height) ==
          FrameSize{output.width, output.height}))
        return false;

    const Pictures p(source, output);
    const std::int32_t W = output.width;
    const std::int32_t H = output.height;
    const std::int32_t s = signature ? kSignatureRows : 0;
    // Picture row y (from the top) lives in memory row H - 1 - y; the picture rows are the
    // memory rows s to H - 1, so memory row m shows picture row H - 1 - m and, in the modes
    // that read the source upside down, source row (or column) m - s.
    const std::int32_t firstRow = std::min(s, H);

    switch (orientation) {
    case OR_IDENTITY: // S(y, x)
        for (std::int32_t m = firstRow; m < H; ++m)
            std::memcpy(p.outputRow(m), p.sourceRow(H - 1 - m), p.rowBytes());
        break;
    case OR_MIRROR: // S(y, W - 1 - x)
        for (std::int32_t m = firstRow; m < H; ++m)
            std::reverse_copy(p.sourceRow(H - 1 - m), p.sourceRow(H - 1 - m) + W, p.outputRow(m));
        break;
    case OR_FLIP: // S(H - 1 - s - y, x)
        for (std::int32_t m = firstRow; m < H; ++m)
            std::memcpy(p.outputRow(m), p.sourceRow(m - s), p.rowBytes());
        break;
    case OR_ROT180: // S(H - 1 - s - y, W - 1 - x)
        for (std::int32_t m = firstRow; m < H; ++m)
            std::reverse_copy(p.sourceRow(m - s), p.sourceRow(m - s) + W, p.outputRow(m));
        break;
    case OR_ROT90CCW: // S(x, H - 1 - s - y): output row m holds source column m - s, top down
        for (std::int32_t m = firstRow; m < H; ++m) {
            std::uint32_t *out = p.outputRow(m);
            for (std::int32_t x = 0; x < W; ++x)
                out[x] = p.sourceRow(x)[m - s];
        }
        break;
    case OR_TRANSPOSE: // S(x, y)
        for (std::int32_t m = firstRow; m < H; ++m) {
            std::uint32_t *out = p.outputRow(m);
            for (std::int32_t x = 0; x < W; ++x)
                out[x] = p.sourceRow(x)[H - 1 - m];
        }
        break;
    case OR_ROT90CW: // S(W - 1 - x, y)
        for (std::int32_t m = firstRow; m < H; ++m) {
            std::uint32_t *out = p.outputRow(m);
            for (std::int32_t x = 0; x < W; ++x)
                out[x] = p.sourceRow(W - 1 - x)[H - 1 - m];
        }
        break;
    case OR_ANTITRANSPOSE: // S(W - 1 - x, H - 1 - s - y)
        for (std::int32_t m = firstRow; m < H; ++m) {
            std::uint32_t *out = p.outputRow(m);
            for (std::int32_t x = 0; x < W; ++x)
                out[x] = p.sourceRow(W - 1 - x)[m - s];
        }
        break;
    default:
        break;
    }

    if (signature && signatureBits != nullptr)
        std::memcpy(output.bits, signatureBits, static_cast<std::size_t>(firstRow) * p.rowBytes());
    return true;
}

bool allocateFrame(PixelBuffer &buffer, std::int32_t width, std::int32_t height)
{
    constexpr std::int64_t kMaxPixels = std::numeric_limits<std::int32_t>::max() / 4;
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > kMaxPixels) {
        PixelBuffer().swap(buffer);
        return false;
    }
    try {
        buffer.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    } catch (const std::bad_alloc &) {
        PixelBuffer().swap(buffer);
        return false;
    }
    return true;
}

void EditorEngine::composeFrame()
{
    if (videoReader == nullptr || frameBits == nullptr)
        return;
    const platform::LockedFrame frame = videoReader->lockFrame();
    surfacePitch = frame.pitchBytes();
    composeOrientedFrame(SourceFrame{frame.bits(), frame.pitchBytes(), videoWidth, videoHeight}, orientation,
                         signatureOn, signatureBits, OutputFrame{frameBits, frameWidth, frameHeight});
}

void EditorEngine::buildSignatureStrip()
{
    signatureBits = nullptr;
    if (!allocateFrame(signatureBitmap, frameWidth, kSignatureRows))
        return;
    signatureBits = signatureBitmap.data();
    drawSignatureStrip(signatureBits, frameWidth, signatureText);
}
