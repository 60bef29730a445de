// A small render for the encoding tests: a source of pictures and sound through the compressor
// filters, the AVI multiplexer and the file writer, as the editor's compression graph runs.
#include "encode_session.h"

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/media/compressor_filter.h"
#include "platform/media/compressor_interfaces.h"
#include "test_kit.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace media_test {

std::vector<uint32_t> barFrame(int width, int height, int64_t index)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int bar = x * 8 / width;
            const bool on = ((index >> bar) & 1) != 0;
            pixels[static_cast<size_t>(y) * width + x] = on ? 0x00FFFFFFu : 0x00000000u;
        }
    }
    return pixels;
}

std::vector<uint32_t> noiseFrame(int width, int height, int64_t index)
{
    std::mt19937 random(static_cast<uint32_t>(index) * 7919u + 1u);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (uint32_t &p : pixels)
        p = random() & 0x00FFFFFFu;
    return pixels;
}

int64_t readBars(const std::string &bgra, int width, int height)
{
    int64_t value = 0;
    for (int bar = 0; bar < 8; ++bar) {
        const int x = bar * width / 8 + width / 16;
        const size_t at = (static_cast<size_t>(height / 2) * width + x) * 4;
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
        const double t = static_cast<double>(first + i) / 44100.0;
        const auto value =
            static_cast<int16_t>(std::lround(9000.0 * std::sin(2.0 * std::numbers::pi * hz * t)));
        samples[static_cast<size_t>(i) * 2] = value;
        samples[static_cast<size_t>(i) * 2 + 1] = value;
    }
    return samples;
}

namespace {

constexpr LONG kWaitMs = 120000;

// The recipe's pictures (top-down RGB32, timed by their frame numbers), one sample at a time.
test_kit::FillFunction pictureFill(const EncodeRecipe &recipe)
{
    return [recipe, sent = std::size_t{0}](IMediaSample *sample, int) mutable -> HRESULT {
        const std::vector<int64_t> &numbers = recipe.frameNumbers;
        const size_t count = numbers.empty() ? static_cast<size_t>(recipe.frames) : numbers.size();
        if (sent >= count)
            return S_FALSE;
        const int64_t frame = numbers.empty() ? static_cast<int64_t>(sent) : numbers[sent];
        const std::vector<uint32_t> pixels = recipe.noise ? noiseFrame(recipe.width, recipe.height, frame)
                                                          : barFrame(recipe.width, recipe.height, frame);
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, pixels.data(), pixels.size() * 4);
        sample->SetActualDataLength(static_cast<LONG>(pixels.size() * 4));
        REFERENCE_TIME start = frame * recipe.frameDurationHns;
        REFERENCE_TIME end = start + recipe.frameDurationHns;
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        ++sent;
        return S_OK;
    };
}

// The recipe's sound (16-bit stereo PCM in blocks of feedBytes, timed by their byte counts).
test_kit::FillFunction soundFill(const EncodeRecipe &recipe, std::vector<int16_t> pcm)
{
    return [feedBytes = recipe.feedBytes, pcm = std::move(pcm),
            sent = std::size_t{0}](IMediaSample *sample, int) mutable -> HRESULT {
        const size_t total = pcm.size() * sizeof(int16_t);
        const size_t at = sent;
        if (at >= total)
            return S_FALSE;
        const size_t count = std::min(feedBytes, total - at);
        BYTE *data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, reinterpret_cast<const BYTE *>(pcm.data()) + at, count);
        sample->SetActualDataLength(static_cast<LONG>(count));
        auto timeOf = [](size_t bytes) { return static_cast<REFERENCE_TIME>(bytes / 4 * 10000000 / 44100); };
        REFERENCE_TIME start = timeOf(at);
        REFERENCE_TIME end = timeOf(at + count);
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        sent += count;
        return S_OK;
    };
}

// A source with a pin of pictures and, when the recipe has sound, one of sound, each on its own
// streaming thread.
ComPtr<test_kit::StreamingSource> recipeSource(const EncodeRecipe &recipe, std::vector<int16_t> pcm)
{
    // Top-down, as barFrame and noiseFrame are.
    const auto video = test_kit::rgb32Type(recipe.width, -recipe.height, recipe.frameDurationHns);
    const auto sound = test_kit::pcmType(44100);
    std::vector<test_kit::StreamSpec> pins{
        {u"Video", &video->get(), recipe.width * recipe.height * 4, pictureFill(recipe)}};
    if (!recipe.audioEncoder.empty())
        pins.push_back({u"Audio", &sound->get(), static_cast<LONG>(recipe.feedBytes),
                        soundFill(recipe, std::move(pcm))});
    return test_kit::StreamingSource::create(pins);
}

// The first pin of that direction (and with no peer, when `unconnectedOnly`).
ComPtr<IPin> pinOf(IBaseFilter *filter, PIN_DIRECTION wanted, bool unconnectedOnly = false)
{
    if (unconnectedOnly)
        return test_kit::freePin(filter, wanted);
    std::vector<ComPtr<IPin>> pins = test_kit::pinsOf(filter, wanted);
    return pins.empty() ? ComPtr<IPin>() : pins.front();
}

HRESULT makeFilter(REFCLSID clsid, ComPtr<IBaseFilter> *filter)
{
    void *raw = nullptr;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &raw);
    filter->attach(static_cast<IBaseFilter *>(raw));
    return hr;
}

HRESULT makeCompressor(const std::string &encoderName, ComPtr<IBaseFilter> *filter)
{
    const platform::EncoderEntry *entry = platform::findEncoderByName(encoderName);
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
    if (recipe.bitRate > 0) {
        ComPtr<IAMStreamConfig> config;
        HRESULT hr = held.queryInterface(IID_IAMStreamConfig, config);
        AM_MEDIA_TYPE *type = nullptr;
        if (SUCCEEDED(hr))
            hr = config->GetFormat(&type);
        if (FAILED(hr))
            return hr;
        reinterpret_cast<VIDEOINFOHEADER *>(type->pbFormat)->dwBitRate = static_cast<DWORD>(recipe.bitRate);
        hr = config->SetFormat(type);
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

EncodeOutcome encodeFile(const std::string &path, const EncodeRecipe &recipe)
{
    EncodeOutcome outcome;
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
    const int64_t soundTotal = recipe.soundSamples >= 0
                                   ? recipe.soundSamples
                                   : av_rescale(lastFrame * recipe.frameDurationHns, 44100, 10000000);
    ComPtr<test_kit::StreamingSource> source =
        recipeSource(recipe, sound ? tone(recipe.toneHz, 0, soundTotal) : std::vector<int16_t>());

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

    if (failed("connect video",
               graph->ConnectDirect(source->pin(0), pinOf(videoCompressor.get(), PINDIR_INPUT).get(),
                                    nullptr)) ||
        failed("configure video", configureVideo(videoCompressor.get(), recipe)) ||
        failed("connect video", graph->ConnectDirect(pinOf(videoCompressor.get(), PINDIR_OUTPUT).get(),
                                                     pinOf(mux.get(), PINDIR_INPUT, true).get(), nullptr)))
        return outcome;
    if (sound &&
        (failed("connect audio",
                graph->ConnectDirect(source->pin(1), pinOf(audioCompressor.get(), PINDIR_INPUT).get(),
                                     nullptr)) ||
         failed("connect audio", graph->ConnectDirect(pinOf(audioCompressor.get(), PINDIR_OUTPUT).get(),
                                                      pinOf(mux.get(), PINDIR_INPUT, true).get(), nullptr))))
        return outcome;
    ComPtr<IConfigAviMux> config;
    ComPtr<IFileSinkFilter> sink;
    if (failed("IConfigAviMux", mux.queryInterface(IID_IConfigAviMux, config)) ||
        failed("setMasterStream", config->SetMasterStream(recipe.masterStream)) ||
        failed("IFileSinkFilter", writer.queryInterface(IID_IFileSinkFilter, sink)))
        return outcome;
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
                outcome.finishHr =
                    FAILED(static_cast<HRESULT>(param1)) ? static_cast<HRESULT>(param1) : E_FAIL;
                failed("run", outcome.finishHr);
                break;
            }
        }
    }
    const HRESULT stopped = control->Stop();
    if (SUCCEEDED(outcome.finishHr) && FAILED(stopped))
        outcome.finishHr = stopped;
    failed("finish", outcome.finishHr);
    return outcome;
}

} // namespace media_test
