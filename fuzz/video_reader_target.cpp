// Fuzz target: VideoReader opening, decoding, seeking and closing whatever file the bytes make.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "platform/ffmpeg/video_reader.h"

#include <climits>

namespace fuzz {

namespace {

// Bounds on the work one input may cause, so that a legitimately long file does not time out.
constexpr size_t kMaxInputBytes = 1 << 20;
constexpr int kMaxFrames = 8;
constexpr int kMaxFrameSide = 16384;

bool isDocumentedOpenFailure(HRESULT hr)
{
    return hr == platform::VFW_E_UNKNOWN_FILE_TYPE || hr == platform::MS_E_NOSTREAM ||
           hr == platform::VFW_E_UNSUPPORTED_STREAM || hr == VFW_E_INVALID_FILE_FORMAT ||
           hr == platform::DDERR_TOOBIGSIZE || hr == E_OUTOFMEMORY;
}

// Reads every pixel of the buffer: the X byte of each one is 0xFF, and a buffer smaller than
// the facts say shows up as an out-of-bounds read under AddressSanitizer.
void checkBuffer(platform::VideoReader &reader)
{
    const platform::LockedFrame frame = reader.lockFrame();
    const uint8_t *bits = frame.bits();
    const int32_t pitch = frame.pitchBytes();
    FUZZ_CHECK(bits != nullptr, "an open reader has a buffer");
    FUZZ_CHECK(pitch >= reader.width() * 4, "pitch holds a row");
    bool opaque = true;
    for (int y = 0; y < reader.height(); ++y) {
        const uint8_t *row = bits + static_cast<ptrdiff_t>(y) * pitch;
        for (int x = 0; x < reader.width(); ++x)
            opaque &= row[x * 4 + 3] == 0xFF;
    }
    FUZZ_CHECK(opaque, "every pixel's X byte is 0xFF");
}

// The frame one seek goes to, picked by the input's last byte: the first, the middle, the last
// frame or the end.
int64_t seekTarget(const uint8_t *data, size_t size, int64_t frameCount)
{
    switch (data[size - 1] % 4) {
    case 0:
        return 0;
    case 1:
        return frameCount / 2;
    case 2:
        return frameCount - 1;
    default:
        return frameCount;
    }
}

} // namespace

FuzzRun runVideoReader(const uint8_t *data, size_t size)
{
    FuzzRun run;
    if (size == 0 || size > kMaxInputBytes)
        return run;
    const std::string path = writeInputFile("video", data, size);
    if (path.empty())
        return run;

    platform::VideoReader reader;
    run.opened = reader.open(path.c_str());
    if (FAILED(run.opened)) {
        FUZZ_CHECK(isDocumentedOpenFailure(run.opened), "open fails with a documented result");
        FUZZ_CHECK(!reader.isOpen(), "a failed open leaves the reader closed");
        return run;
    }
    FUZZ_CHECK(run.opened == S_OK, "open succeeds with S_OK");
    FUZZ_CHECK(reader.width() > 0 && reader.width() <= kMaxFrameSide, "width within limits");
    FUZZ_CHECK(reader.height() > 0 && reader.height() <= kMaxFrameSide, "height within limits");
    FUZZ_CHECK(reader.timePerFrameHns() > 0, "a frame lasts some time");
    FUZZ_CHECK(reader.frameCount() >= 1, "an open file has a frame");
    int64_t durationHns = 0;
    FUZZ_CHECK(!__builtin_mul_overflow(reader.frameCount(), reader.timePerFrameHns(), &durationHns),
               "the duration fits 64 bits");
    FUZZ_CHECK(reader.currentFrameIndex() == -1, "no frame before the first decode");
    checkBuffer(reader); // opaque black before the first decode

    HRESULT hr = S_OK;
    for (int i = 0; i < kMaxFrames; ++i) {
        hr = reader.decodeNextFrame();
        if (hr != S_OK)
            break;
        FUZZ_CHECK(reader.currentFrameIndex() == i, "frames are numbered in decoding order");
        checkBuffer(reader);
        ++run.units;
    }
    if (hr == platform::MS_S_ENDOFSTREAM) {
        const int64_t last = reader.currentFrameIndex();
        FUZZ_CHECK(reader.decodeNextFrame() == platform::MS_S_ENDOFSTREAM, "the end stays the end");
        FUZZ_CHECK(reader.currentFrameIndex() == last, "the end leaves the last frame in place");
    }

    const int64_t target = seekTarget(data, size, reader.frameCount());
    hr = reader.seek(target * reader.timePerFrameHns());
    FUZZ_CHECK(hr == S_OK || FAILED(hr), "a seek succeeds with S_OK or fails");
    if (hr == S_OK) {
        hr = reader.decodeNextFrame();
        if (target == reader.frameCount())
            FUZZ_CHECK(hr == platform::MS_S_ENDOFSTREAM, "a seek to the end ends the stream");
        if (hr == S_OK) {
            FUZZ_CHECK(reader.currentFrameIndex() == target, "a seek delivers the frame asked for");
            checkBuffer(reader);
            ++run.units;
        }
    }

    reader.close();
    FUZZ_CHECK(!reader.isOpen(), "close closes");
    FUZZ_CHECK(reader.lockFrame().bits() == nullptr, "a closed reader has no buffer");
    return run;
}

int fuzzOneVideoReader(const uint8_t *data, size_t size)
{
    runVideoReader(data, size);
    return 0;
}

} // namespace fuzz

#ifdef TVR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz::fuzzOneVideoReader(data, size);
}
#endif
