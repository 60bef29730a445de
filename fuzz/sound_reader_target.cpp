// Fuzz target: SoundReader opening whatever file the bytes make and reading its sound to the end
// or a cap.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "platform/ffmpeg/media_result.h"
#include "platform/ffmpeg/sound_reader.h"

#include <vector>

namespace fuzz {

namespace {

constexpr size_t kMaxInputBytes = 1 << 20;
constexpr size_t kBlockBytes = 4096;
// 1 MiB of converted sound: enough to cross many packets and a resampler's delay, little enough
// that a file declaring hours of sound does not time out.
constexpr int kMaxBlocks = 256;

struct OutputFormat {
    int sampleRate;
    int channels;
};
// The conversions asked for, picked by the input's size so that a replay is deterministic:
// the editor's own, a downmix with a rate change, an upmix to six channels.
constexpr OutputFormat kOutputs[] = {{44100, 2}, {8000, 1}, {48000, 6}};

bool isDocumentedOpenFailure(HRESULT hr)
{
    return hr == platform::VFW_E_UNKNOWN_FILE_TYPE || hr == VFW_E_INVALID_FILE_FORMAT ||
           hr == platform::MS_E_NOSTREAM || hr == platform::VFW_E_UNSUPPORTED_STREAM || hr == E_OUTOFMEMORY;
}

} // namespace

FuzzRun runSoundReader(const uint8_t *data, size_t size)
{
    FuzzRun run;
    if (size == 0 || size > kMaxInputBytes)
        return run;
    const std::string path = writeInputFile("sound", data, size);
    if (path.empty())
        return run;

    const OutputFormat &output = kOutputs[size % std::size(kOutputs)];
    platform::SoundReader reader;
    run.opened = reader.open(path, output.sampleRate, output.channels);
    if (FAILED(run.opened)) {
        FUZZ_CHECK(isDocumentedOpenFailure(run.opened), "open fails with a documented result");
        FUZZ_CHECK(!reader.isOpen(), "a failed open leaves the reader closed");
        return run;
    }
    FUZZ_CHECK(run.opened == S_OK && reader.isOpen(), "open succeeds with S_OK");

    std::vector<uint8_t> block(kBlockBytes);
    size_t total = 0;
    for (int i = 0; i < kMaxBlocks; ++i) {
        size_t delivered = kBlockBytes + 1;
        const HRESULT hr = reader.read(block.data(), block.size(), &delivered);
        if (FAILED(hr))
            return run;
        FUZZ_CHECK(delivered <= kBlockBytes, "no more bytes than asked for");
        total += delivered;
        if (hr == S_OK) {
            FUZZ_CHECK(delivered == kBlockBytes, "S_OK delivers the whole block");
            ++run.units;
            continue;
        }
        FUZZ_CHECK(hr == platform::MS_S_ENDOFSTREAM, "a short block is the end of the stream");
        FUZZ_CHECK(delivered < kBlockBytes, "the end delivers a short block");
        FUZZ_CHECK(total % (static_cast<size_t>(output.channels) * 2) == 0,
                   "the stream ends on a whole sample frame");
        FUZZ_CHECK(reader.read(block.data(), block.size(), &delivered) == platform::MS_S_ENDOFSTREAM &&
                       delivered == 0,
                   "after the end nothing more comes");
        break;
    }
    reader.close();
    FUZZ_CHECK(!reader.isOpen(), "close closes");
    return run;
}

int fuzzOneSoundReader(const uint8_t *data, size_t size)
{
    runSoundReader(data, size);
    return 0;
}

} // namespace fuzz

#ifdef TVR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz::fuzzOneSoundReader(data, size);
}
#endif
