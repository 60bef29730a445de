// Fuzz target: the persisted-integer reader over an in-memory stream, then the audio source
// filter's Load, both fed the bytes as they come.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "filters/stream_persist_base.h"
#include "platform/graph/memory_stream.h"
#include "sequences/audio_source_filter.h"

#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace fuzz {

namespace {

// Runs the same bytes through two separate checks. First readInteger is called until it fails,
// each success being compared with a second, independent parser and then written and read back.
// Then the bytes go to a new audio source filter's Load, and if that succeeds, its settings must
// survive a save and a load into another filter. Stream positions taken around each read show
// exactly which bytes it consumed. Inputs above 64 KiB are skipped, which bounds the work for one
// run.
constexpr size_t kMaxInputBytes = 1 << 16;

uint64_t streamPosition(IStream *stream)
{
    // A move of zero from the current position changes nothing and reports where the stream
    // stands.
    LARGE_INTEGER none{};
    ULARGE_INTEGER at{};
    FUZZ_CHECK(stream->Seek(none, STREAM_SEEK_CUR, &at) == S_OK, "a memory stream tells its position");
    return at.QuadPart;
}

// What the text between two positions says, read the slow way: '-'?, digits, one terminator.
// False when it is not such a text or its number is outside 32 bits.
bool parseConsumed(const uint8_t *bytes, size_t count, int &value)
{
    if (count < 2 || count % 2 != 0)
        return false;
    std::vector<char16_t> text(count / 2);
    // Copied rather than cast, since the input bytes need not be aligned for char16_t.
    std::memcpy(text.data(), bytes, count);
    const char16_t end = text.back();
    if (end != u' ' && end != u'\t' && end != u'\r' && end != u'\n' && end != 0)
        return false;
    size_t i = 0;
    const bool negative = text[0] == u'-';
    if (negative)
        ++i;
    long double number = 0; // no overflow however long the digits run
    // Stops before the last character, the terminator checked above. For "-12 " (8 bytes, 4
    // characters) i runs over 1 and 2, giving 12 and then -12. With no digits at all the number is
    // 0, which is also what readInteger gives for a lone terminator or a minus sign and a
    // terminator.
    for (; i + 1 < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        number = number * 10 + (text[i] - u'0');
    }
    if (negative)
        number = -number;
    if (number < INT_MIN || number > INT_MAX)
        return false;
    value = static_cast<int>(number);
    return true;
}

// Reads integers until the first failure; every success must match the slow reading of the
// characters it consumed and survive a write and a read back.
int readAllIntegers(const uint8_t *data, size_t size)
{
    std::vector<std::byte> bytes(size);
    if (size > 0)
        std::memcpy(bytes.data(), data, size);
    ComPtr<IStream> stream = platform::createMemoryStream(bytes);
    FUZZ_CHECK(static_cast<bool>(stream), "a memory stream is made");
    int count = 0;
    // Ends for every input: a success consumes at least one two-byte character, and running out of
    // bytes is a failure.
    for (;;) {
        const uint64_t before = streamPosition(stream.get());
        // A marker to show that a failed read did not write to value. An input that spells this
        // very number does no harm, as the marker is compared only after a failure.
        constexpr int kUntouched = 0x5A5A5A5A;
        int value = kUntouched;
        const HRESULT hr = filters::StreamPersistBase::readInteger(stream.get(), value);
        const uint64_t after = streamPosition(stream.get());
        FUZZ_CHECK(after <= size, "no read past the end");
        if (hr != S_OK) {
            FUZZ_CHECK(hr == VFW_E_INVALID_FILE_FORMAT, "a bad integer is VFW_E_INVALID_FILE_FORMAT");
            FUZZ_CHECK(value == kUntouched, "a failed read leaves the value alone");
            return count;
        }
        int expected = 0;
        FUZZ_CHECK(parseConsumed(data + before, after - before, expected),
                   "what was consumed is a sign, digits and a terminator");
        FUZZ_CHECK(value == expected, "the value is the number consumed");

        // The values are compared, not the bytes: "7 " in the input is written back as
        // "00000000007 ".
        ComPtr<IStream> copy = platform::createMemoryStream();
        FUZZ_CHECK(filters::StreamPersistBase::writeInteger(copy.get(), value) == S_OK, "write succeeds");
        FUZZ_CHECK(platform::memoryStreamBytes(copy.get()).size() == 24, "an integer is 24 bytes");
        LARGE_INTEGER start{};
        // The write left the position at byte 24; without the rewind the read would meet the end
        // of the stream and fail.
        copy->Seek(start, STREAM_SEEK_SET, nullptr);
        int back = 0;
        FUZZ_CHECK(filters::StreamPersistBase::readInteger(copy.get(), back) == S_OK && back == value,
                   "a written integer reads back");
        ++count;
    }
}

std::array<int32_t, 9> settingsOf(AudioSourceFilter &filter)
{
    // Zeroed first, so a slot that a getter leaves unset still compares predictably. GetSweepRange
    // fills two slots, which makes nine values from eight calls.
    std::array<int32_t, 9> v{};
    filter.GetFrequency(&v[0]);
    filter.GetWaveform(&v[1]);
    filter.GetChannels(&v[2]);
    filter.GetBitsPerSample(&v[3]);
    filter.GetSamplesPerSecond(&v[4]);
    filter.GetAmplitude(&v[5]);
    filter.GetSweepRange(&v[6], &v[7]);
    filter.GetOutputFormat(&v[8]);
    return v;
}

ComPtr<IPersistStream> persistenceOf(const ComPtr<AudioSourceFilter> &filter)
{
    ComPtr<IPersistStream> persist;
    FUZZ_CHECK(ComPtr<IBaseFilter>(filter->asFilter()).queryInterface(IID_IPersistStream, persist) == S_OK,
               "the audio source persists");
    return persist;
}

ComPtr<AudioSourceFilter> newAudioSource()
{
    // Starts as a failure, so a constructor that never reports its result is caught by the check
    // below.
    HRESULT hr = E_FAIL;
    ComPtr<AudioSourceFilter> filter(new (std::nothrow) AudioSourceFilter(&hr));
    FUZZ_CHECK(filter && hr == S_OK, "an audio source is made");
    return filter;
}

// A Load that succeeds gives settings that a Save and a Load into a fresh filter reproduce.
bool loadAudioSource(const uint8_t *data, size_t size)
{
    std::vector<std::byte> bytes(size);
    if (size > 0)
        std::memcpy(bytes.data(), data, size);
    ComPtr<AudioSourceFilter> filter = newAudioSource();
    ComPtr<IPersistStream> persist = persistenceOf(filter);
    ComPtr<IStream> input = platform::createMemoryStream(bytes);
    const HRESULT hr = persist->Load(input.get());
    FUZZ_CHECK(hr == S_OK || FAILED(hr), "Load succeeds with S_OK or fails");
    if (hr != S_OK)
        return false;

    // The filter's own save is the reference, not the input, which may spell its numbers
    // differently or carry extra bytes after them.
    ComPtr<IStream> saved = platform::createMemoryStream();
    FUZZ_CHECK(persist->Save(saved.get(), TRUE) == S_OK, "a loaded filter saves");
    const std::vector<std::byte> savedBytes = platform::memoryStreamBytes(saved.get());
    // Holds because writeInteger gives every number the same 24 bytes. A setting added to the
    // filter's saved data changes this count and belongs in settingsOf too.
    FUZZ_CHECK(savedBytes.size() == 10 * 24, "a save is the version and nine values");
    ComPtr<AudioSourceFilter> copy = newAudioSource();
    ComPtr<IStream> again = platform::createMemoryStream(savedBytes);
    FUZZ_CHECK(persistenceOf(copy)->Load(again.get()) == S_OK, "a saved filter loads");
    FUZZ_CHECK(settingsOf(*copy) == settingsOf(*filter), "settings survive a save and a load");
    return true;
}

} // namespace

FuzzRun runPersistStream(const uint8_t *data, size_t size)
{
    FuzzRun run;
    if (size > kMaxInputBytes)
        return run;
    run.units = readAllIntegers(data, size);
    // Means that the bytes were tried, even when no integer was read; units and loaded tell how
    // far they got.
    run.opened = S_OK;
    run.loaded = loadAudioSource(data, size);
    return run;
}

int fuzzOnePersistStream(const uint8_t *data, size_t size)
{
    runPersistStream(data, size);
    return 0;
}

} // namespace fuzz

#ifdef TVR_LIBFUZZER
// Built only with TVR_LIBFUZZER: the other targets define the same C symbol, so they could not be
// linked into one program otherwise.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz::fuzzOnePersistStream(data, size);
}
#endif
