// The audio source filter: its PCM type and the shared format, its buffers, the times and
// flags of its samples across runs, the callback, the control values, persistence and pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "filters/media_type_value.h"
#include "platform/com/class_registry.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/memory_allocator.h"
#include "platform/graph/memory_stream.h"
#include "sequences/audio_source_filter.h"
#include "test_kit.h"

using namespace test_kit;

namespace {

// Derives the two dependent fields from the three arguments: pcm(2, 44100, 16) gives a block of 2
// * 16 / 8 = 4 bytes and 44100 * 4 = 176400 bytes per second. cbSize stays 0 from the initialiser.
WAVEFORMATEX pcm(WORD channels, DWORD rate, WORD bits)
{
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    return format;
}

// Each test gets a new filter, whose constructor also resets the shared stream format, so a format
// set by one test does not reach the next.
class AudioSourceTest : public LeakCheckedTest {
protected:
    // Must stay declared before `source`. Members are initialised in order, and the filter's
    // constructor writes its result here; the other way round, E_FAIL would overwrite that result.
    HRESULT created = E_FAIL;
    ComPtr<AudioSourceFilter> source{new AudioSourceFilter(&created)};

    // The filter goes before the leak check looks.
    void TearDown() override
    {
        source = nullptr;
        LeakCheckedTest::TearDown();
    }

    AudioSourcePin *pin() const { return source->pin(); }
    IPin *outPin() const { return static_cast<IPin *>(source->pin()); }

    // A failed query is recorded without ending the test, since a function that returns a value
    // cannot use ASSERT. The caller can test the returned pointer before using it.
    template <class Interface>
    ComPtr<Interface> query(REFIID iid) const
    {
        ComPtr<Interface> out;
        EXPECT_EQ(ComPtr<IBaseFilter>(source->asFilter()).queryInterface(iid, out), S_OK);
        return out;
    }
    ComPtr<IAudioSourceControl> control() const
    {
        return query<IAudioSourceControl>(IID_IAudioSourceControl);
    }

    // The wave format of the one type the pin offers now.
    WAVEFORMATEX offeredFormat() const
    {
        filters::MediaTypeValue type;
        EXPECT_EQ(pin()->proposedType(0, &type), S_OK);
        WAVEFORMATEX format{};
        // A block too short for the structure leaves the zeroed format, so the comparisons fail
        // instead of reading past its end.
        if (type.formatSize() >= sizeof format)
            std::memcpy(&format, type.format(), sizeof format);
        return format;
    }
};

TEST_F(AudioSourceTest, IsOneFilterWithOnePinNamedAudioSynthStreamAndItsOwnClass)
{
    ASSERT_EQ(created, S_OK);
    CLSID clsid{};
    EXPECT_EQ(source->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_AudioSource);
    ComPtr<IPersistStream> persist = query<IPersistStream>(IID_IPersistStream);
    ASSERT_TRUE(persist);
    // Cleared so that the second GetClassID has to write the value itself; the one left by the
    // first call would match anyway.
    clsid = GUID_NULL;
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_AudioSource);

    EXPECT_EQ(source->pinCount(), 1);
    PIN_INFO info{};
    ASSERT_EQ(outPin()->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"Audio Synth Stream");
    // QueryPinInfo hands out a counted reference to the filter. Kept, it would hold the filter
    // alive into the leak check.
    info.pFilter->Release();

    FILTER_INFO filterInfo{};
    ASSERT_EQ(source->QueryFilterInfo(&filterInfo), S_OK);
    EXPECT_EQ(filterInfo.achName[0], 0) << "no name of its own";
}

TEST_F(AudioSourceTest, EveryInterfaceLeadsBackToTheSameObject)
{
    // COM promises a stable pointer for IUnknown alone. The other interfaces may sit at different
    // addresses in the object, so each one is asked for IUnknown before comparing.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(ComPtr<IBaseFilter>(source->asFilter()).queryInterface(IID_IUnknown, identity), S_OK);
    const IID interfaces[] = {IID_IAudioSourceControl, IID_IPersistStream, IID_ISpecifyPropertyPages,
                              IID_IBaseFilter, IID_IPersist};
    for (const IID &iid : interfaces) {
        ComPtr<IUnknown> face = query<IUnknown>(iid);
        ASSERT_TRUE(face) << guidToString(iid);
        ComPtr<IUnknown> back;
        ASSERT_EQ(face.queryInterface(IID_IUnknown, back), S_OK);
        EXPECT_EQ(back.get(), identity.get()) << guidToString(iid);
    }
}

TEST_F(AudioSourceTest, NamesOnePropertyPageInTaskMemory)
{
    ComPtr<ISpecifyPropertyPages> pages = query<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], CLSID_AudioSourcePropertyPage);
    // Pins the identifier's text as well, so a changed constant is noticed even though filter and
    // test share it.
    EXPECT_EQ(guidToString(list.pElems[0]), "{79A98DE1-BC00-11CE-AC2E-444553540000}");
    // The array was allocated by GetPages and belongs to the caller.
    CoTaskMemFree(list.pElems);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
}

TEST_F(AudioSourceTest, OffersOnePcmTypeOfTheSharedFormat)
{
    filters::MediaTypeValue type;
    ASSERT_EQ(pin()->proposedType(0, &type), S_OK);
    EXPECT_EQ(type.majorType(), MEDIATYPE_Audio);
    EXPECT_EQ(type.subtype(), MEDIASUBTYPE_PCM);
    EXPECT_EQ(type.formatType(), FORMAT_WaveFormatEx);
    EXPECT_TRUE(type.fixedSizeSamples());
    EXPECT_FALSE(type.temporalCompression());
    // One frame is one sample of the type: 2 channels of 16 bits are 4 bytes, the same as
    // nBlockAlign.
    EXPECT_EQ(type.sampleSize(), 4u);
    // 18 bytes are a bare WAVEFORMATEX, with nothing after it, in line with cbSize 0.
    ASSERT_EQ(type.formatSize(), 18u);
    const WAVEFORMATEX format = offeredFormat();
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(format.cbSize, 0);

    filters::MediaTypeValue unused;
    // Running past the end is a success code, while a negative index is an error. An enumerating
    // caller relies on that difference to end its loop normally.
    EXPECT_EQ(pin()->proposedType(1, &unused), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin()->proposedType(-1, &unused), E_INVALIDARG);
    EXPECT_EQ(outPin()->QueryAccept(&type.get()), S_OK);
}

// The format belongs to no single filter. The test changes it through the first, lets the
// construction of a second reset it, then changes it through the second, reading the first one's
// offer after each step.
TEST_F(AudioSourceTest, StreamFormatIsSharedAndEveryNewFilterResetsIt)
{
    ASSERT_EQ(control()->SetStreamFormat(pcm(1, 22050, 8)), S_OK);
    WAVEFORMATEX format = offeredFormat();
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    EXPECT_EQ(format.wBitsPerSample, 8);
    EXPECT_EQ(format.nBlockAlign, 1) << "derived, not copied";
    EXPECT_EQ(format.nAvgBytesPerSec, 22050u);

    // Declared outside the block because this counted reference keeps the second filter alive
    // after `second` is gone.
    ComPtr<IAudioSourceControl> secondControl;
    {
        HRESULT hr = E_FAIL;
        ComPtr<AudioSourceFilter> second(new AudioSourceFilter(&hr));
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(
            ComPtr<IBaseFilter>(second->asFilter()).queryInterface(IID_IAudioSourceControl, secondControl),
            S_OK);
    }
    // Nothing was called on the first filter since the last reading, so the change can come from
    // the second one's construction alone.
    format = offeredFormat();
    EXPECT_EQ(format.nChannels, 2) << "the first filter's offer follows the reset";
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.nAvgBytesPerSec, 176400u);

    // One filter's SetStreamFormat reaches the other's offer too.
    ASSERT_EQ(secondControl->SetStreamFormat(pcm(2, 48000, 16)), S_OK);
    EXPECT_EQ(offeredFormat().nSamplesPerSec, 48000u);
}

// The three setters store values that the getters report, while the offered type comes from
// SetStreamFormat. The values 1, 8 and 8000 all differ from the offer of 2, 16 and 44100, so a
// leak from one to the other would show.
TEST_F(AudioSourceTest, ReportedFormatValuesDoNotChangeTheSamples)
{
    ComPtr<IAudioSourceControl> control = this->control();
    ASSERT_EQ(control->SetChannels(1), S_OK);
    ASSERT_EQ(control->SetBitsPerSample(8), S_OK);
    ASSERT_EQ(control->SetSamplesPerSecond(8000), S_OK);
    const WAVEFORMATEX format = offeredFormat();
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
}

TEST_F(AudioSourceTest, ControlValuesStartAsTheFilterReportsThemAndKeepTheirRules)
{
    ComPtr<IAudioSourceControl> control = this->control();
    // Starts at -1, which no getter in the table should return. Neighbouring rows also expect
    // different values, so a getter that writes nothing cannot pass on the value left by the row
    // before.
    std::int32_t value = -1;
    std::int32_t other = -1;
    struct Start {
        const char *what;
        HRESULT (IAudioSourceControl::*get)(std::int32_t *);
        std::int32_t expected;
    };
    const Start starts[] = {
        {"frequency", &IAudioSourceControl::GetFrequency, 440},
        {"waveform", &IAudioSourceControl::GetWaveform, 0},
        {"channels", &IAudioSourceControl::GetChannels, 1},
        {"bits", &IAudioSourceControl::GetBitsPerSample, 8},
        {"rate", &IAudioSourceControl::GetSamplesPerSecond, 11025},
        {"amplitude", &IAudioSourceControl::GetAmplitude, 100},
        {"output format", &IAudioSourceControl::GetOutputFormat, 0},
    };
    for (const Start &s : starts) {
        // The member pointer is applied to the dereferenced interface, so the call still goes
        // through the virtual function.
        EXPECT_EQ(((*control).*s.get)(&value), S_OK) << s.what;
        EXPECT_EQ(value, s.expected) << s.what;
        EXPECT_EQ(((*control).*s.get)(nullptr), E_POINTER) << s.what;
    }
    // Kept out of the table because this getter fills two values.
    ASSERT_EQ(control->GetSweepRange(&value, &other), S_OK);
    EXPECT_EQ(value, 440);
    EXPECT_EQ(other, 5000);

    // The amplitude stays within 0 to 100, quietly.
    EXPECT_EQ(control->SetAmplitude(40), S_OK);
    EXPECT_EQ(control->SetAmplitude(150), S_OK);
    // Out-of-range values are ignored, not clamped, although the call succeeds: after 40, 150 and
    // -1 the amplitude is still 40. Clamping would have left 100 and then 0.
    EXPECT_EQ(control->SetAmplitude(-1), S_OK);
    control->GetAmplitude(&value);
    EXPECT_EQ(value, 40);
    EXPECT_EQ(control->SetAmplitude(0), S_OK);
    control->GetAmplitude(&value);
    EXPECT_EQ(value, 0);

    // Only 0 and 1 are output formats.
    EXPECT_EQ(control->SetOutputFormat(2), E_INVALIDARG);
    EXPECT_EQ(control->SetOutputFormat(-1), E_INVALIDARG);
    // The refused calls must leave the earlier value in place.
    control->GetOutputFormat(&value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(control->SetOutputFormat(1), S_OK);
    control->GetOutputFormat(&value);
    EXPECT_EQ(value, 1);

    // The 16-bit values keep the low 16 bits.
    EXPECT_EQ(control->SetChannels(0x10002), S_OK);
    // 0x10002 is 65538; its low 16 bits are 2.
    control->GetChannels(&value);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(control->SetBitsPerSample(0x20018), S_OK);
    // 0x20018 keeps 0x0018, which is 24.
    control->GetBitsPerSample(&value);
    EXPECT_EQ(value, 24);
}

// Eight setters give nine values, as the sweep range has two ends. Each value differs from the one
// a new filter starts with, so a value that Load skips shows up in the copy.
TEST_F(AudioSourceTest, NineValuesSurviveASaveAndALoadIntoAnotherFilter)
{
    ComPtr<IAudioSourceControl> control = this->control();
    control->SetFrequency(1234);
    control->SetWaveform(3);
    control->SetChannels(2);
    control->SetBitsPerSample(16);
    control->SetSamplesPerSecond(48000);
    control->SetAmplitude(77);
    control->SetSweepRange(-5, 9000);
    control->SetOutputFormat(1);

    ComPtr<IPersistStream> persist = query<IPersistStream>(IID_IPersistStream);
    ComPtr<IStream> stream = platform::createMemoryStream();
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    // Save was called with TRUE, which asks it to clear the dirty mark.
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    ULARGE_INTEGER size{};
    ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 36u);

    // Version 1, then the values in their order, each as 11 padded digits and a space.
    const std::vector<std::byte> bytes = platform::memoryStreamBytes(stream.get());
    // The version and nine values make 10 numbers of 12 characters each, at 2 bytes per character:
    // 240 bytes.
    ASSERT_EQ(bytes.size(), 10u * 24);
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), bytes.size());
    // The sign takes one of the 11 places, so -5 has ten digits after it and the fields keep their
    // width.
    EXPECT_EQ(text, u"00000000001 00000001234 00000000003 00000000002 00000000016 00000048000 "
                    u"00000000077 -0000000005 00000009000 00000000001 ");

    HRESULT hr = E_FAIL;
    ComPtr<AudioSourceFilter> copy(new AudioSourceFilter(&hr));
    ASSERT_EQ(hr, S_OK);
    ComPtr<IPersistStream> copyPersist;
    ASSERT_EQ(ComPtr<IBaseFilter>(copy->asFilter()).queryInterface(IID_IPersistStream, copyPersist), S_OK);
    // A new stream over the saved bytes starts at the beginning, whereas the one written to stands
    // at its end.
    ComPtr<IStream> reading = platform::createMemoryStream(bytes);
    ASSERT_EQ(copyPersist->Load(reading.get()), S_OK);

    std::int32_t a = 0;
    std::int32_t b = 0;
    copy->GetFrequency(&a);
    EXPECT_EQ(a, 1234);
    copy->GetWaveform(&a);
    EXPECT_EQ(a, 3);
    copy->GetChannels(&a);
    EXPECT_EQ(a, 2);
    copy->GetBitsPerSample(&a);
    EXPECT_EQ(a, 16);
    copy->GetSamplesPerSecond(&a);
    EXPECT_EQ(a, 48000);
    copy->GetAmplitude(&a);
    EXPECT_EQ(a, 77);
    copy->GetSweepRange(&a, &b);
    EXPECT_EQ(a, -5);
    EXPECT_EQ(b, 9000);
    copy->GetOutputFormat(&a);
    EXPECT_EQ(a, 1);
}

// Load applies each value as it reads it, so a fault keeps what came before. All cases use one
// filter, and each has its own frequency (500, 600, 700), so a value left from the case before
// cannot satisfy the check.
TEST_F(AudioSourceTest, LoadStopsAtDamagedOrMissingValues)
{
    ComPtr<IPersistStream> persist = query<IPersistStream>(IID_IPersistStream);
    // Copies the text as raw two-byte characters without a terminator, the form that Save writes.
    auto utf16 = [](const std::u16string &text) {
        std::vector<std::byte> bytes(text.size() * 2);
        std::memcpy(bytes.data(), text.data(), bytes.size());
        return bytes;
    };
    struct Case {
        const char *what;
        std::u16string text;
        HRESULT expected;
        std::int32_t frequencyAfter;
    };
    const Case cases[] = {
        {"ends after the frequency", u"00000000001 00000000500 ", VFW_E_INVALID_FILE_FORMAT, 500},
        {"a letter in the waveform", u"00000000001 00000000600 0000000000x ", VFW_E_INVALID_FILE_FORMAT, 600},
        {"an output format of 7", u"00000000001 00000000700 0 1 8 11025 100 440 5000 7 ", E_INVALIDARG, 700},
    };
    // The last case is readable to the end, which also shows that the numbers need no padding. Its
    // 7 is refused by the rule for output formats, hence E_INVALIDARG and not the file format
    // error.
    for (const Case &c : cases) {
        ComPtr<IStream> stream = platform::createMemoryStream(utf16(c.text));
        EXPECT_EQ(persist->Load(stream.get()), c.expected) << c.what;
        std::int32_t frequency = 0;
        source->GetFrequency(&frequency);
        EXPECT_EQ(frequency, c.frequencyAfter) << c.what << ": values before the fault stay applied";
    }
}

// Half a second of bytes is divided by 4096 and rounded down, with a minimum of one. At 44100 Hz
// stereo, 88200 / 4096 gives 21; at 48000 Hz, 96000 / 4096 gives 23; mono 11025 Hz has 5512 bytes
// and gives 1; 8000 Hz has 4000 bytes, which would give 0.
TEST_F(AudioSourceTest, BuffersHoldHalfASecondOfTheConnectedFormatInSamplesOf4096Bytes)
{
    struct Case {
        WAVEFORMATEX format;
        LONG buffers;
    };
    const Case cases[] = {
        {pcm(2, 44100, 16), 21},
        {pcm(2, 48000, 16), 23},
        {pcm(1, 11025, 8), 1},
        {pcm(1, 8000, 8), 1}, // less than one buffer's worth still gets one
    };
    for (const Case &c : cases) {
        HRESULT hr = E_FAIL;
        ComPtr<AudioSourceFilter> filter(new AudioSourceFilter(&hr));
        ASSERT_EQ(hr, S_OK);
        // Has to follow the construction, which resets the shared format, and precede connect,
        // which fixes the format the buffers are sized for.
        filter->SetStreamFormat(c.format);
        ComPtr<RecordingSink> sink = RecordingSink::create();
        // Asks for 3 buffers of 100 bytes aligned to 8. Just the alignment shows in the result;
        // count and size are the filter's own, even where 1 buffer is less than the 3 asked for.
        sink->requirements = ALLOCATOR_PROPERTIES{3, 100, 8, 0};
        Hookup hookup(filter->asFilter(), static_cast<IPin *>(filter->pin()), sink);
        ASSERT_EQ(hookup.connect(), S_OK);
        ALLOCATOR_PROPERTIES granted{};
        ASSERT_EQ(sink->notifiedAllocator()->GetProperties(&granted), S_OK);
        EXPECT_EQ(granted.cBuffers, c.buffers) << c.format.nSamplesPerSec << " Hz";
        EXPECT_EQ(granted.cbBuffer, 4096);
        EXPECT_EQ(granted.cbAlign, 8) << "alignment as required";
    }
}

TEST_F(AudioSourceTest, AnAllocatorThatGrantsSmallerBuffersIsRefused)
{
    ComPtr<RecordingSink> sink = RecordingSink::create();
    Hookup hookup(source->asFilter(), outPin(), sink);
    // The buffer sizes follow from the connected format, so the pin is connected first.
    // sizeBuffers is then called directly with the other allocator.
    ASSERT_EQ(hookup.connect(), S_OK);
    ComPtr<IMemAllocator> stingy = makeShortAllocator();
    ALLOCATOR_PROPERTIES requested{0, 0, 1, 0};
    // The allocator's own call succeeds, so the refusal has to come from comparing the granted
    // size with the one asked for.
    EXPECT_EQ(pin()->sizeBuffers(stingy.get(), &requested), E_FAIL);
}

TEST_F(AudioSourceTest, SilenceComesOutWithContiguousTimesAndMediaTimes)
{
    ComPtr<RecordingSink> sink = RecordingSink::create();
    sink->acceptLimit = 3;
    Hookup hookup(source->asFilter(), outPin(), sink);
    ASSERT_EQ(hookup.connect(), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(sink->waitForSamples(3));
    ASSERT_EQ(source->Stop(), S_OK);

    const std::vector<SampleRecord> samples = sink->samples();
    ASSERT_EQ(samples.size(), 3u);
    // A buffer holds 4096 / 4 = 1024 frames. At 44100 Hz that is 232199.5 units of 100 ns, cut to
    // 232199. Each start is the previous stop plus one: 232199 + 1 = 232200, and 232200 + 232199 =
    // 464399.
    const REFERENCE_TIME times[][2] = {{0, 232199}, {232200, 464399}, {464400, 696599}};
    // Media times count frames by the same rule: a stop is its start plus 1024, and the next start
    // is one more, hence 1025 and 2050.
    const LONGLONG frames[][2] = {{0, 1024}, {1025, 2049}, {2050, 3074}};
    for (std::size_t i = 0; i < 3; ++i) {
        const SampleRecord &s = samples[i];
        EXPECT_EQ(s.timeResult, S_OK);
        EXPECT_EQ(s.start, times[i][0]) << "sample " << i;
        EXPECT_EQ(s.stop, times[i][1]) << "sample " << i;
        EXPECT_EQ(s.mediaTimeResult, S_OK);
        EXPECT_EQ(s.mediaStart, frames[i][0]) << "sample " << i;
        EXPECT_EQ(s.mediaStop, frames[i][1]) << "sample " << i;
        EXPECT_EQ(s.length, 4096);
        // The two fields together mean that all bytes are zero; `uniform` alone would accept any
        // repeated value.
        EXPECT_TRUE(s.uniform && s.firstByte == 0) << "silence";
        EXPECT_FALSE(s.preroll);
        EXPECT_FALSE(s.typeChanged);
    }
}

TEST_F(AudioSourceTest, OnlyTheFirstSampleOfEachRunIsADiscontinuityAndSyncPoint)
{
    ComPtr<RecordingSink> sink = RecordingSink::create();
    sink->acceptLimit = 3;
    Hookup hookup(source->asFilter(), outPin(), sink);
    ASSERT_EQ(hookup.connect(), S_OK);
    for (std::size_t run = 0; run < 2; ++run) {
        ASSERT_EQ(source->Run(0), S_OK);
        // The sink's count runs on across runs, so the second run waits for 6.
        ASSERT_TRUE(sink->waitForSamples(3 * (run + 1)));
        ASSERT_EQ(source->Stop(), S_OK);
        // Raised while the filter is stopped, when no streaming thread is reading the limit. It
        // covers both runs together: three samples from each.
        sink->acceptLimit = 6;
    }
    const std::vector<SampleRecord> samples = sink->samples();
    ASSERT_EQ(samples.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        // True for samples 0 and 3, the first of each run.
        const bool first = i % 3 == 0;
        EXPECT_EQ(samples[i].discontinuity, first) << "sample " << i;
        EXPECT_EQ(samples[i].syncPoint, first) << "sample " << i;
    }
    EXPECT_EQ(samples[3].start, 0) << "times restart with the run";
    EXPECT_EQ(samples[3].mediaStart, 0);
    EXPECT_EQ(samples[4].start, 232200);
}

// What the sound callbacks saw, written on the streaming thread.
std::atomic<int> gSoundCalls{0};
// Starts true and the callback can just lower it, so one unclean buffer among many is remembered
// until the test looks.
std::atomic<bool> gSoundBufferZeroed{true};

// Call n, counted from 0, writes n + 1 to n + 100 into the first 100 bytes. The first byte thus
// identifies the call, and even the thirtieth stays within a byte at 30 to 129. The check for
// zeros must come before the writing.
std::int32_t writeRamp(std::uint8_t *buffer)
{
    const int call = gSoundCalls.fetch_add(1);
    if (!std::all_of(buffer, buffer + 4096, [](std::uint8_t b) { return b == 0; }))
        gSoundBufferZeroed = false;
    for (int i = 0; i < 100; ++i)
        buffer[i] = static_cast<std::uint8_t>(i + call + 1);
    return -7; // ignored
}

std::int32_t writeNothing(std::uint8_t *)
{
    gSoundCalls.fetch_add(1);
    return 0;
}

TEST_F(AudioSourceTest, TheCallbackFillsAClearedSampleAndTheRestStaysSilent)
{
    // These globals outlive a test, so each test that uses them resets them before the stream
    // starts.
    gSoundCalls = 0;
    gSoundBufferZeroed = true;
    ComPtr<RecordingSink> sink = RecordingSink::create();
    sink->acceptLimit = 30; // more than the 21 buffers, so buffers come back and are reused
    sink->keepBytes = 30;
    Hookup hookup(source->asFilter(), outPin(), sink);
    ASSERT_EQ(control()->SetSampleCallback(&writeRamp), S_OK);
    ASSERT_EQ(hookup.connect(), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(sink->waitForSamples(30));
    ASSERT_EQ(source->Stop(), S_OK);

    EXPECT_TRUE(gSoundBufferZeroed.load());
    const std::vector<SampleRecord> samples = sink->samples();
    ASSERT_EQ(samples.size(), 30u);
    // Samples arrive in the order they were filled, so the index of a sample is also the number of
    // its call.
    for (std::size_t call = 0; call < samples.size(); ++call) {
        const std::vector<BYTE> &bytes = samples[call].bytes;
        ASSERT_EQ(bytes.size(), 4096u);
        EXPECT_EQ(bytes[0], static_cast<BYTE>(call + 1));
        EXPECT_EQ(bytes[99], static_cast<BYTE>(call + 100));
        // In a reused buffer these bytes would still be zero without clearing, as no call writes
        // them. The check at the callback's entry covers the first 100.
        EXPECT_TRUE(std::all_of(bytes.begin() + 100, bytes.end(), [](BYTE b) { return b == 0; }));
    }
    ASSERT_EQ(control()->SetSampleCallback(nullptr), S_OK);
}

TEST_F(AudioSourceTest, ACallbackThatWritesNothingGivesSilence)
{
    gSoundCalls = 0;
    ComPtr<RecordingSink> sink = RecordingSink::create();
    sink->acceptLimit = 4;
    Hookup hookup(source->asFilter(), outPin(), sink);
    ASSERT_EQ(control()->SetSampleCallback(&writeNothing), S_OK);
    ASSERT_EQ(hookup.connect(), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    ASSERT_TRUE(sink->waitForSamples(4));
    ASSERT_EQ(source->Stop(), S_OK);
    // At least 4, not exactly: the streaming thread may fill a further sample before the sink
    // refuses it.
    EXPECT_GE(gSoundCalls.load(), 4);
    for (const SampleRecord &s : sink->samples()) {
        EXPECT_EQ(s.length, 4096);
        EXPECT_TRUE(s.uniform && s.firstByte == 0);
    }
}

// Holds the first fill until the test lets it go, with the filter's locks held.
std::atomic<bool> gFillEntered{false};
std::atomic<bool> gFillMayReturn{false};

// Reports that it was entered, then spins until the test sets the second flag. That flag stays
// set, so a later fill passes at once.
std::int32_t waitToBeLetGo(std::uint8_t *)
{
    gFillEntered = true;
    while (!gFillMayReturn.load())
        std::this_thread::yield();
    return 0;
}

TEST_F(AudioSourceTest, TheCallbackRunsUnderTheStateLockAndStopWaitsForIt)
{
    gFillEntered = false;
    gFillMayReturn = false;
    ComPtr<RecordingSink> sink = RecordingSink::create();
    Hookup hookup(source->asFilter(), outPin(), sink);
    ASSERT_EQ(control()->SetSampleCallback(&waitToBeLetGo), S_OK);
    ASSERT_EQ(hookup.connect(), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    // Waits until the callback is really running; an earlier try_lock could find the lock free
    // simply because no fill had begun.
    while (!gFillEntered.load())
        std::this_thread::yield();

    // Setters, type queries and state changes all wait for this lock, so none of them can
    // overlap the callback.
    const bool lockWasFree = source->sourceStateLock().try_lock();
    // If the lock was free, this thread now owns it and must give it back, or the fill and Stop
    // could block and hide the failed expectation behind a hang.
    if (lockWasFree)
        source->sourceStateLock().unlock();
    EXPECT_FALSE(lockWasFree);
    // Replacing the callback takes no lock: the owner does it while the stream runs.
    EXPECT_EQ(control()->SetSampleCallback(nullptr), S_OK);

    std::atomic<HRESULT> stopped{E_FAIL};
    // Stop waits for the running fill, and that fill waits for a flag this thread sets. Called
    // here directly, before the flag is set, it would not return.
    std::thread stopper([&] { stopped = source->Stop(); });
    gFillMayReturn = true;
    stopper.join();
    EXPECT_EQ(stopped.load(), S_OK);
    FILTER_STATE state{};
    source->GetState(0, &state);
    EXPECT_EQ(state, State_Stopped);
}

std::atomic<int> gFills{0};

std::int32_t countFill(std::uint8_t *)
{
    ++gFills;
    return 0;
}

TEST_F(AudioSourceTest, APendingCommandNeverLetsAFillRunWithoutTheStateLock)
{
    gFills = 0;
    ComPtr<RecordingSink> sink = RecordingSink::create();
    sink->recordLimit = 0;
    Hookup hookup(source->asFilter(), outPin(), sink);
    ASSERT_EQ(control()->SetSampleCallback(&countFill), S_OK);
    ASSERT_EQ(hookup.connect(), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
    // Makes sure the push loop is under way before the lock is taken.
    ASSERT_TRUE(sink->waitForSamples(2));

    // Another thread holds the state lock while a command waits for the pushing thread, as a
    // state change or a setter on the graph's thread would. The fill must wait for the lock,
    // not go on without it because a command is pending.
    std::atomic<HRESULT> answered{E_FAIL};
    {
        std::unique_lock held(source->sourceStateLock());
        // Read after the lock is taken: from here on no fill may begin, so the count has to stand
        // still.
        const int before = gFills.load();
        // sendCommand waits for the pushing thread's answer, so it needs a thread of its own while
        // this one keeps the lock.
        std::thread sender([&] { answered = pin()->sendCommand(filters::WorkerCommand::Pause); });
        // Gives a wrongly running fill time to show itself. On a slow machine the check may miss
        // one, but the delay cannot make correct code fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(gFills.load(), before) << "a fill ran while another thread held the state lock";
        // Must come before the join. The pushing thread needs the lock to finish its fill and
        // reach the command, and the sender waits for that answer.
        held.unlock();
        sender.join();
    }
    EXPECT_EQ(answered.load(), S_OK) << "the push loop answers the command between two samples";
    // The count is cumulative, so two samples beyond the present number prove that pushing
    // continued.
    ASSERT_TRUE(sink->waitForSamples(sink->receivedCount() + 2)) << "pushing goes on after it";
    ASSERT_EQ(source->Stop(), S_OK);
}

TEST_F(AudioSourceTest, StoppingWhileTheFillWaitsForTheStateLockDoesNotHang)
{
    // A sink that takes every sample at once keeps the streaming thread filling nearly all the
    // time, so a Stop often arrives while a fill waits for the lock Stop holds.
    ComPtr<RecordingSink> sink = RecordingSink::create();
    sink->recordLimit = 0;
    Hookup hookup(source->asFilter(), outPin(), sink);
    ASSERT_EQ(hookup.connect(), S_OK);
    // The overlap depends on timing, so many short runs are needed to meet it. A regression would
    // show as a test that hangs.
    for (int cycle = 0; cycle < 200; ++cycle) {
        ASSERT_EQ(source->Run(0), S_OK);
        ASSERT_TRUE(sink->waitForSamples(sink->receivedCount() + 2));
        // Setters and type queries take the same lock while samples flow.
        source->SetWaveform(cycle);
        // Declared inside the loop so that each cycle releases its enumerator.
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(outPin()->EnumMediaTypes(types.put()), S_OK);
        AM_MEDIA_TYPE *type = nullptr;
        // The third argument may be null because a single item is asked for. The returned type
        // belongs to the caller and is freed below with its format block.
        ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
        DeleteMediaType(type);
        ASSERT_EQ(source->Stop(), S_OK);
    }
}

TEST_F(AudioSourceTest, InAdpcmModeThePinOffersNoTypeAndCannotConnect)
{
    ASSERT_EQ(control()->SetOutputFormat(1), S_OK);
    filters::MediaTypeValue type;
    EXPECT_EQ(pin()->proposedType(0, &type), E_NOTIMPL);
    Hookup hookup(source->asFilter(), outPin());
    // Without a type from the caller the pin has to find one itself, and it has none to offer, so
    // the general code comes back.
    EXPECT_EQ(hookup.connect(), VFW_E_NO_ACCEPTABLE_TYPES);
    const WAVEFORMATEX format = pcm(2, 44100, 16);
    filters::MediaTypeValue pcmType;
    ASSERT_EQ(filters::createAudioMediaType(&format, &pcmType, true), S_OK);
    // With an explicit type the pin's own refusal is passed on instead of the general code, even
    // for a format it would take in the other mode.
    EXPECT_EQ(hookup.connect(&pcmType.get()), E_NOTIMPL) << "the refusal says why";
    EXPECT_FALSE(pin()->isConnected());

    ASSERT_EQ(control()->SetOutputFormat(0), S_OK);
    // The same filter and sink connect once the mode is back to 0, so the failed attempts left
    // neither side half connected.
    EXPECT_EQ(hookup.connect(), S_OK);
}

} // namespace
