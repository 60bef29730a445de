// A small render for the encoding tests: a source of pictures and sound through the compressor
// filters, the AVI multiplexer and the file writer, as the editor's compression graph runs.
#include "encode_session.h"

#include "filters/push_pin_base.h"
#include "filters/source_filter_base.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/media/compressor_filter.h"
#include "platform/media/compressor_interfaces.h"
#include "platform/media/encoder_catalogue.h"
#include "platform/media/mux_interfaces.h"
#include "test_filters.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace media_test {

// Renders generated pictures and sound into an AVI file and reports the first step that failed.
// encodeFile computes the whole tone up front and gives it with the recipe to a RecipeSource,
// whose pins draw a picture or cut off a block of sound whenever fillSample is called. The graph
// is then built from the source downstream: filters are created, added, connected and configured,
// the output file is named, and only then does the graph run. The picture and tone generators
// depend on their arguments alone, so a test can make the expected data again and compare it with
// the decoded file.
std::vector<uint32_t> barFrame(int width, int height, int64_t index)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // At a width of 160 each bar is 20 pixels wide, so index 5 (binary 101) whitens x 0 to
            // 19 and 40 to 59. Only the low eight bits are drawn: index 256 looks like index 0.
            const int bar = x * 8 / width;
            const bool on = ((index >> bar) & 1) != 0;
            pixels[static_cast<size_t>(y) * width + x] = on ? 0x00FFFFFFu : 0x00000000u;
        }
    }
    return pixels;
}

std::vector<uint32_t> noiseFrame(int width, int height, int64_t index)
{
    // Seeding from the index makes a frame reproducible without drawing the ones before it, and
    // gives neighbouring frames different noise.
    std::mt19937 random(static_cast<uint32_t>(index) * 7919u + 1u);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (uint32_t &p : pixels)
        p = random() & 0x00FFFFFFu;
    return pixels;
}

// Undoes barFrame for indexes 0 to 255. The string must hold width * height * 4 bytes, as nothing
// here checks its length.
int64_t readBars(const std::string &bgra, int width, int height)
{
    int64_t value = 0;
    for (int bar = 0; bar < 8; ++bar) {
        // The centre of a bar lies furthest from the edges that a lossy encoder blurs. At a width
        // of 160, bar 3 covers 60 to 79 and is read at 60 + 10 = 70.
        const int x = bar * width / 8 + width / 16;
        const size_t at = (static_cast<size_t>(height / 2) * width + x) * 4;
        // Plain char may be signed, in which case a white byte would count as -1, so each byte is
        // widened through unsigned char before adding.
        const int grey = (static_cast<unsigned char>(bgra[at]) + static_cast<unsigned char>(bgra[at + 1]) +
                          static_cast<unsigned char>(bgra[at + 2])) /
                         3;
        if (grey >= 128)
            value |= int64_t{1} << bar;
    }
    return value;
}

std::vector<int16_t> tone(double hz, int64_t first, int64_t count)
{
    std::vector<int16_t> samples(static_cast<size_t>(count) * 2);
    for (int64_t i = 0; i < count; ++i) {
        // The phase comes from the absolute sample number, so a piece starting at `first` equals
        // the same stretch of a longer tone and pieces join without a click.
        const double t = static_cast<double>(first + i) / 44100.0;
        const auto value =
            static_cast<int16_t>(std::lround(9000.0 * std::sin(2.0 * std::numbers::pi * hz * t)));
        samples[static_cast<size_t>(i) * 2] = value;
        samples[static_cast<size_t>(i) * 2 + 1] = value;
    }
    return samples;
}

namespace {

constexpr CLSID CLSID_EncodeSessionSource = {
    0x3C4D5E6F, 0x7081, 0x4A92, {0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x08, 0x19, 0x2A}};
// The limit for one wait on the event queue, not for the whole run: each event that arrives starts
// a new wait.
constexpr LONG kWaitMs = 120000;

// The recipe's pictures (top-down RGB32, timed by their frame numbers) or its sound (16-bit
// stereo PCM in blocks of feedBytes, timed by their byte counts), one sample at a time.
class RecipePin final : public filters::PushPinBase {
public:
    RecipePin(HRESULT *hr, filters::SourceFilterBase *filter, const EncodeRecipe &recipe, bool video,
              std::vector<int16_t> pcm)
        : PushPinBase("encode session pin", hr, filter, video ? u"Video" : u"Audio"), recipe_(recipe),
          video_(video), pcm_(std::move(pcm))
    {}

    HRESULT singleType(filters::MediaTypeValue *type) override
    {
        if (!video_) {
            *type = filters_test::audioType(44100);
            return S_OK;
        }
        *type = filters_test::videoType(recipe_.width, recipe_.height);
        // The format block belongs to the type just assigned, so it is edited in place through the
        // cast; the recipe's frame duration and row order must be in it before the type is
        // offered.
        auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(const_cast<BYTE *>(type->get().pbFormat));
        vih->AvgTimePerFrame = recipe_.frameDurationHns;
        vih->bmiHeader.biHeight = -recipe_.height; // top-down, as barFrame and noiseFrame are
        return S_OK;
    }
    HRESULT sizeBuffers(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *requested) override
    {
        // The request is copied so that fields not set here keep the caller's values.
        ALLOCATOR_PROPERTIES want = *requested;
        want.cBuffers = 2;
        // The fill methods copy without checking the buffer's size, so this must cover the largest
        // sample: 160 x 120 x 4 = 76800 bytes for a default picture, or one full block of sound.
        want.cbBuffer = video_ ? recipe_.width * recipe_.height * 4 : static_cast<LONG>(recipe_.feedBytes);
        want.cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(&want, &actual);
    }
    HRESULT fillSample(IMediaSample *sample) override
    {
        return video_ ? fillPicture(sample) : fillSound(sample);
    }

private:
    ~RecipePin() override = default;

    HRESULT fillPicture(IMediaSample *sample)
    {
        const std::vector<int64_t> &numbers = recipe_.frameNumbers;
        // A list of frame numbers overrides `frames`: its length alone then says how many pictures
        // are sent.
        const size_t count = numbers.empty() ? static_cast<size_t>(recipe_.frames) : numbers.size();
        if (sent_ >= count)
            return S_FALSE;
        const int64_t frame = numbers.empty() ? static_cast<int64_t>(sent_) : numbers[sent_];
        const std::vector<uint32_t> pixels = recipe_.noise ? noiseFrame(recipe_.width, recipe_.height, frame)
                                                           : barFrame(recipe_.width, recipe_.height, frame);
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, pixels.data(), pixels.size() * 4);
        sample->SetActualDataLength(static_cast<LONG>(pixels.size() * 4));
        // Time follows the frame number, not the count of pictures sent, so skipped numbers leave
        // a gap. With numbers 0, 1, 3 the third picture starts at 3 * 666666 = 1999998.
        REFERENCE_TIME start = frame * recipe_.frameDurationHns;
        REFERENCE_TIME end = start + recipe_.frameDurationHns;
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        ++sent_;
        return S_OK;
    }

    HRESULT fillSound(IMediaSample *sample)
    {
        const size_t total = pcm_.size() * sizeof(int16_t);
        const size_t at = sent_;
        if (at >= total)
            return S_FALSE;
        // The last block carries just the remainder. feedBytes must be above zero, or the position
        // would never advance and the stream would not end.
        const size_t count = std::min(recipe_.feedBytes, total - at);
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        // The position counts bytes, not samples, so a block may begin or end in the middle of a
        // stereo sample.
        std::memcpy(data, reinterpret_cast<const BYTE *>(pcm_.data()) + at, count);
        sample->SetActualDataLength(static_cast<LONG>(count));
        // Whole stereo samples are counted first: 4096 bytes are 1024 samples, or 232199 units of
        // 100 ns. Working from the running total keeps rounding from adding up and makes each
        // block start where the last ended. With one-byte blocks, a sample's start and end are
        // often equal.
        auto timeOf = [](size_t bytes) { return static_cast<REFERENCE_TIME>(bytes / 4 * 10000000 / 44100); };
        REFERENCE_TIME start = timeOf(at);
        REFERENCE_TIME end = timeOf(at + count);
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        sent_ += count;
        return S_OK;
    }

    // A copy, so the pin does not depend on the caller's recipe staying alive while the streaming
    // thread reads it.
    const EncodeRecipe recipe_;
    const bool video_;
    const std::vector<int16_t> pcm_;
    size_t sent_ = 0; // worker thread: frames or bytes
};

// Offers one picture pin and, when the recipe names an audio encoder, one sound pin. The private
// destructor keeps it off the stack; encodeFile holds it through a ComPtr.
class RecipeSource final : public filters::SourceFilterBase {
public:
    RecipeSource(const EncodeRecipe &recipe, std::vector<int16_t> pcm)
        : SourceFilterBase("encode session source", CLSID_EncodeSessionSource)
    {
        HRESULT hr = S_OK;
        video_ = new RecipePin(&hr, this, recipe, true, {});
        // Without an audio encoder audio() stays null, so callers must test for sound before using
        // it.
        if (!recipe.audioEncoder.empty())
            audio_ = new RecipePin(&hr, this, recipe, false, std::move(pcm));
    }
    IBaseFilter *asFilter() { return static_cast<IBaseFilter *>(this); }
    IPin *video() const { return video_; }
    IPin *audio() const { return audio_; }

private:
    ~RecipeSource() override = default;
    RecipePin *video_ = nullptr;
    RecipePin *audio_ = nullptr;
};

// The first pin of that direction (and with no peer, when `unconnectedOnly`).
ComPtr<IPin> pinOf(IBaseFilter *filter, PIN_DIRECTION wanted, bool unconnectedOnly = false)
{
    // Skipping connected pins matters for the multiplexer, where the video already occupies an
    // input when the sound looks for one. The result is null when no pin fits.
    for (ComPtr<IPin> &pin : pinsOf(filter, wanted)) {
        ComPtr<IPin> peer;
        if (!unconnectedOnly || pin->ConnectedTo(peer.put()) != S_OK)
            return pin;
    }
    return {};
}

HRESULT makeFilter(REFCLSID clsid, ComPtr<IBaseFilter> *filter)
{
    void *raw = nullptr;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &raw);
    // attach takes over the reference that the creation call handed out; adding another would leak
    // the filter.
    filter->attach(static_cast<IBaseFilter *>(raw));
    return hr;
}

HRESULT makeCompressor(const std::string &encoderName, ComPtr<IBaseFilter> *filter)
{
    const platform::EncoderEntry *entry = platform::findEncoderByName(encoderName);
    // An unknown encoder name ends here, and encodeFile reports it under the step that asked for
    // the compressor.
    if (entry == nullptr)
        return VFW_E_NOT_FOUND;
    void *raw = nullptr;
    const HRESULT hr = platform::makeCompressorFilter(*entry, IID_IBaseFilter, &raw);
    filter->attach(static_cast<IBaseFilter *>(raw));
    return hr;
}

// The recipe's bit rate and key-frame distance on a connected video compressor.
HRESULT configureVideo(IBaseFilter *compressor, const EncodeRecipe &recipe)
{
    ComPtr<IBaseFilter> held(compressor);
    // Zero leaves the encoder's own rate alone, and likewise zero for the key-frame distance
    // below.
    if (recipe.bitRate > 0) {
        ComPtr<IAMStreamConfig> config;
        HRESULT hr = held.queryInterface(IID_IAMStreamConfig, config);
        AM_MEDIA_TYPE *type = nullptr;
        if (SUCCEEDED(hr))
            hr = config->GetFormat(&type);
        if (FAILED(hr))
            return hr;
        // The current format is read, changed in one field and set back, so everything else agreed
        // at the connection is kept. The cast relies on the format block being a VIDEOINFOHEADER.
        reinterpret_cast<VIDEOINFOHEADER *>(type->pbFormat)->dwBitRate = static_cast<DWORD>(recipe.bitRate);
        hr = config->SetFormat(type);
        // GetFormat's block belongs to the caller and is freed before the result is tested, so a
        // refused format does not leak it.
        DeleteMediaType(type);
        if (FAILED(hr))
            return hr;
    }
    if (recipe.keyFrameEvery > 0) {
        ComPtr<IAMVideoCompression> compression;
        const HRESULT hr = held.queryInterface(IID_IAMVideoCompression, compression);
        if (FAILED(hr))
            return hr;
        return compression->put_KeyFrameRate(recipe.keyFrameEvery);
    }
    return S_OK;
}

} // namespace

std::vector<ComPtr<IPin>> pinsOf(IBaseFilter *filter, PIN_DIRECTION wanted)
{
    std::vector<ComPtr<IPin>> found;
    ComPtr<IEnumPins> pins;
    if (filter->EnumPins(pins.put()) != S_OK)
        return found;
    IPin *pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        ComPtr<IPin> held;
        // Next returns a pin with its reference already counted; attaching it at once releases
        // pins of the other direction as the loop goes on.
        held.attach(pin);
        PIN_DIRECTION direction{};
        held->QueryDirection(&direction);
        if (direction == wanted)
            found.push_back(held);
    }
    return found;
}

EncodeOutcome encodeFile(const std::string &path, const EncodeRecipe &recipe)
{
    EncodeOutcome outcome;
    // Keeps only the first failure but answers for the result it was given. In the || chains below
    // a failure therefore stops the later calls, and a success code such as S_FALSE lets them go
    // on.
    auto failed = [&outcome](const char *call, HRESULT hr) {
        if (FAILED(hr) && outcome.failedCall.empty()) {
            outcome.failedCall = call;
            outcome.hr = hr;
        }
        return FAILED(hr);
    };

    const bool sound = !recipe.audioEncoder.empty();
    // The video's length in sound samples, by frame numbers (1/15 s for 666666).
    const int64_t lastFrame = recipe.frameNumbers.empty() ? recipe.frames : recipe.frameNumbers.back() + 1;
    // With the defaults, 100 * 666666 units of 100 ns come to 293999.7 samples, which av_rescale
    // rounds to 294000. An explicit 0 gives a sound stream with no samples.
    const int64_t soundTotal = recipe.soundSamples >= 0
                                   ? recipe.soundSamples
                                   : av_rescale(lastFrame * recipe.frameDurationHns, 44100, 10000000);
    ComPtr<RecipeSource> source(
        new RecipeSource(recipe, sound ? tone(recipe.toneHz, 0, soundTotal) : std::vector<int16_t>()));

    ComPtr<IGraphBuilder> graph;
    {
        void *raw = nullptr;
        const HRESULT hr =
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &raw);
        graph.attach(static_cast<IGraphBuilder *>(raw));
        if (failed("graph", hr))
            return outcome;
    }
    ComPtr<IBaseFilter> videoCompressor, audioCompressor, mux, writer;
    // Without sound the audio compressor stays null, and each later use of it is guarded by the
    // same flag.
    if (failed("video compressor", makeCompressor(recipe.videoEncoder, &videoCompressor)) ||
        (sound && failed("audio compressor", makeCompressor(recipe.audioEncoder, &audioCompressor))) ||
        failed("multiplexer", makeFilter(CLSID_AviDest, &mux)) ||
        failed("file writer", makeFilter(CLSID_FileWriter, &writer)))
        return outcome;
    if (failed("add", graph->AddFilter(source->asFilter(), u"source")) ||
        failed("add", graph->AddFilter(videoCompressor.get(), u"video compressor")) ||
        (sound && failed("add", graph->AddFilter(audioCompressor.get(), u"audio compressor"))) ||
        failed("add", graph->AddFilter(mux.get(), u"AVI Mux")) ||
        failed("add", graph->AddFilter(writer.get(), u"File Writer")))
        return outcome;

    // The order matters: configureVideo expects a connected input, and the bit rate and key-frame
    // distance are set before the output is connected, so the multiplexer meets the compressor as
    // configured.
    if (failed("connect video",
               graph->ConnectDirect(source->video(), pinOf(videoCompressor.get(), PINDIR_INPUT).get(),
                                    nullptr)) ||
        failed("configure video", configureVideo(videoCompressor.get(), recipe)) ||
        failed("connect video", graph->ConnectDirect(pinOf(videoCompressor.get(), PINDIR_OUTPUT).get(),
                                                     pinOf(mux.get(), PINDIR_INPUT, true).get(), nullptr)))
        return outcome;
    // Connecting the sound after the video gives the video the first free multiplexer input and
    // the sound the next one.
    if (sound &&
        (failed("connect audio",
                graph->ConnectDirect(source->audio(), pinOf(audioCompressor.get(), PINDIR_INPUT).get(),
                                     nullptr)) ||
         failed("connect audio", graph->ConnectDirect(pinOf(audioCompressor.get(), PINDIR_OUTPUT).get(),
                                                      pinOf(mux.get(), PINDIR_INPUT, true).get(), nullptr))))
        return outcome;
    ComPtr<IConfigAviMux> config;
    ComPtr<IFileSinkFilter> sink;
    // The master stream is chosen once the streams are connected, so that its number refers to one
    // that exists.
    if (failed("IConfigAviMux", mux.queryInterface(IID_IConfigAviMux, config)) ||
        failed("setMasterStream", config->SetMasterStream(recipe.masterStream)) ||
        failed("IFileSinkFilter", writer.queryInterface(IID_IFileSinkFilter, sink)))
        return outcome;
    // The path is taken as UTF-8 and widened to the UTF-16 that the file writer's interface uses.
    const std::u16string widePath = QString::fromStdString(path).toStdU16String();
    if (failed("open", sink->SetFileName(widePath.c_str(), nullptr)) ||
        failed("connect writer", graph->ConnectDirect(pinOf(mux.get(), PINDIR_OUTPUT).get(),
                                                      pinOf(writer.get(), PINDIR_INPUT).get(), nullptr)))
        return outcome;

    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    if (failed("IMediaControl", graph.queryInterface(IID_IMediaControl, control)) ||
        failed("IMediaEvent", graph.queryInterface(IID_IMediaEvent, events)))
        return outcome;
    // The file is created as the graph starts: a path that cannot be written fails here, and
    // so does a first write that fails while the graph is pausing.
    const HRESULT ran = control->Run();
    // No events are awaited after a failed start. The step is called "open", the same name as a
    // refused file name, and finishHr takes the failure instead of its initial E_UNEXPECTED.
    if (failed("open", ran)) {
        outcome.finishHr = ran;
    } else {
        // The run ends with EC_COMPLETE or with an abort whose first parameter is the failure.
        outcome.finishHr = E_ABORT;
        for (;;) {
            LONG code = 0;
            LONG_PTR param1 = 0, param2 = 0;
            if (events->GetEvent(&code, &param1, &param2, kWaitMs) != S_OK) {
                failed("waiting 120 s for the graph to complete", E_ABORT);
                break;
            }
            if (code == EC_COMPLETE) {
                outcome.finishHr = S_OK;
                break;
            }
            if (code == EC_ERRORABORT || code == EC_USERABORT || code == EC_STREAM_ERROR_STOPPED) {
                // An abort need not carry a failure code: a first parameter of 0 would read as
                // success, so E_FAIL stands in for it.
                outcome.finishHr =
                    FAILED(static_cast<HRESULT>(param1)) ? static_cast<HRESULT>(param1) : E_FAIL;
                failed("run", outcome.finishHr);
                break;
            }
        }
    }
    // Stop is called after a failed start or a timeout too. Its own failure spoils a run that had
    // completed, but does not replace an earlier cause.
    const HRESULT stopped = control->Stop();
    if (SUCCEEDED(outcome.finishHr) && FAILED(stopped))
        outcome.finishHr = stopped;
    // Adds a name only when nothing failed before, which leaves a failing Stop: after an abort the
    // recorded step remains "run".
    failed("finish", outcome.finishHr);
    return outcome;
}

} // namespace media_test
