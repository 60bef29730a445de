// The worker's steps: builder, output file, source, compressor, connections, settings, run and
// the wait in one-second slices.
#include "converter/conversion_worker.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include <QString>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/create_instance.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/graph/capture_graph_builder_interfaces.h"
#include "platform/graph/device_interfaces.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/media_type.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/graph/output_container_interface.h"
#include "platform/kernel/atomic_file.h"
#include "platform/media/compressor_interfaces.h"
#include "platform/ui/message_box.h"
#include "render/find_compressor_by_name.h"

namespace {

constexpr LONG kSliceMs = 1000;
constexpr DWORD kBitRate = 100000;
constexpr long kKeyFrameEvery = 4;

std::u16string widePath(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
}

// The bit rate and key-frame distance asked of the compressor. Neither result is examined: a
// compressor that keeps its own settings still converts.
void configureCompressor(ICaptureGraphBuilder2 &builder, IBaseFilter *compressor)
{
    ComPtr<IAMStreamConfig> config;
    if (SUCCEEDED(builder.FindInterface(nullptr, nullptr, compressor, IID_IAMStreamConfig,
                                        reinterpret_cast<void **>(config.put()))) &&
        config) {
        AM_MEDIA_TYPE *format = nullptr;
        if (SUCCEEDED(config->GetFormat(&format)) && format != nullptr) {
            if (format->formattype == FORMAT_VideoInfo && format->pbFormat != nullptr &&
                format->cbFormat >= sizeof(VIDEOINFOHEADER)) {
                reinterpret_cast<VIDEOINFOHEADER *>(format->pbFormat)->dwBitRate = kBitRate;
                config->SetFormat(format);
            }
            DeleteMediaType(format);
        }
    }
    ComPtr<IAMVideoCompression> compression;
    if (SUCCEEDED(ComPtr<IBaseFilter>(compressor).queryInterface(IID_IAMVideoCompression, compression)) &&
        compression)
        compression->put_KeyFrameRate(kKeyFrameEvery);
}

// The failure of the first EC_ERRORABORT still queued, S_OK when there is none; the queue is
// emptied.
HRESULT queuedAbort(IMediaEvent &events)
{
    HRESULT failure = S_OK;
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    while (events.GetEvent(&code, &param1, &param2, 0) == S_OK) {
        if (code == EC_ERRORABORT && SUCCEEDED(failure))
            failure = static_cast<HRESULT>(param1);
        events.FreeEventParams(code, param1, param2);
    }
    return failure;
}

// The graph's objects; each is released only when it was obtained, the graph last, whose
// release stops whatever still runs and lets the multiplexer finish the file.
struct ConversionGraph {
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> mux;
    ComPtr<IBaseFilter> source;
    ComPtr<IBaseFilter> compressor;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IFileSinkFilter> sink;

    ~ConversionGraph()
    {
        control = nullptr;
        sink = nullptr;
        mux = nullptr;
        compressor = nullptr;
        events = nullptr;
        seeking = nullptr;
        source = nullptr;
        builder = nullptr;
        graph = nullptr;
    }
};

// Connects the source's sound through the container's default audio compressor, which stays
// in the graph only when that worked.
void reencodeSound(ConversionGraph &g, platform::OutputContainer container)
{
    ComPtr<IBaseFilter> encoder = FindCompressorByName(
        CLSID_AudioCompressorCategory, platform::defaultEncoderFor(container, platform::EncoderKind::Audio));
    if (!encoder || FAILED(g.graph->AddFilter(encoder.get(), u"Audio Compressor")))
        return;
    if (FAILED(g.builder->RenderStream(nullptr, nullptr, g.source.get(), encoder.get(), g.mux.get())))
        g.graph->RemoveFilter(encoder.get());
}

// Why the file writer could not create the output, for the codes it gives; null for others.
const char *outputProblem(HRESULT failure)
{
    switch (failure) {
    case platform::kHrAccessDenied:
        return "its folder cannot be written";
    case platform::kHrFileNotFound:
        return "its folder does not exist";
    case platform::kHrIsFolder:
        return "it is a folder";
    case platform::kHrNotRegularFile:
        return "it is not a regular file";
    case platform::kHrNameTooLong:
        return "its name is too long";
    default:
        return nullptr;
    }
}

std::string utf8(const std::u16string &wide) { return QString::fromStdU16String(wide).toStdString(); }

// The input is opened only when it is a regular file: opening a FIFO waits for a writer that
// may never come, and a device or folder is no film.
bool isRegularFile(const char *path)
{
    struct stat info {};
    return ::stat(path, &info) != 0 || S_ISREG(info.st_mode);
}

// What the file writer does with the output at the Stop (see OutputFileMode).
void setOutputMode(IFileSinkFilter *sink, OutputFileMode wanted)
{
    ComPtr<IOutputFileMode> mode;
    if (sink != nullptr &&
        SUCCEEDED(ComPtr<IFileSinkFilter>(sink).queryInterface(IID_IOutputFileMode, mode)) && mode)
        mode->SetOutputFileMode(wanted);
}

ConversionOutcome convert(const ConversionJob &job, ConversionHost &host, ConversionGraph &g)
{
    using namespace converter_text;
    auto fail = [&host, &g](const char *text) {
        // A failed run leaves no file, even when its streams came to their ends.
        setOutputMode(g.sink.get(), OutputFileMode::Discard);
        host.showMessage(text, kErrorCaption, platform::MB_ICONERROR);
        return ConversionOutcome::Failed;
    };

    g.builder = createInProcess<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
    if (!g.builder)
        return fail(kNoBuilder);

    std::optional<OutputChoice> output = host.askOutputFile();
    if (!output)
        return ConversionOutcome::Cancelled;
    const platform::OutputContainer container = output->container;
    const std::u16string outputPath =
        widePath(platform::withContainerExtension(std::move(output->path), container));
    if (!isRegularFile(job.inputPath))
        return fail(kInputNotRegular);
    // The output replaces its file only when complete, but replacing the input would still
    // lose the source; a link or a second name of it is the same file.
    if (platform::sameFile(job.inputPath, utf8(outputPath)))
        return fail(kOutputIsInput);

    // The results are not examined here: an output file that cannot be made shows up when a
    // connection to the multiplexer or the run fails.
    g.builder->SetOutputFileName(&MEDIASUBTYPE_Avi, outputPath.c_str(), g.mux.put(), g.sink.put());
    g.builder->GetFiltergraph(g.graph.put());
    if (!g.graph)
        return fail(kCannotOpen);
    if (ComPtr<IOutputContainer> chosen; g.mux && g.mux.queryInterface(IID_IOutputContainer, chosen) == S_OK)
        chosen->SetOutputContainer(container);

    const std::u16string inputPath = widePath(job.inputPath);
    if (FAILED(g.graph->AddSourceFilter(inputPath.c_str(), nullptr, g.source.put())) || !g.source)
        return fail(kCannotOpen);

    // The compressor is chosen before the file: one the container cannot take gives way to
    // the container's default.
    g.compressor = FindCompressorByName(
        CLSID_VideoCompressorCategory,
        platform::fitEncoderToContainer(container, platform::EncoderKind::Video, job.compressorName));
    if (!g.compressor || FAILED(g.graph->AddFilter(g.compressor.get(), u"Compressor")))
        return fail(kNoCompressor);

    // Without a multiplexer the builder would pick the graph's default renderer and show the
    // film on screen instead of writing it.
    if (!g.mux ||
        FAILED(g.builder->RenderStream(nullptr, nullptr, g.source.get(), g.compressor.get(), g.mux.get())))
        return fail(kCannotUseCompressor);
    // The sound, when there is one, goes into the file as it is; into an MP4 or Matroska file
    // that cannot take it as it is, through the container's default audio compressor.
    if (FAILED(g.builder->RenderStream(nullptr, nullptr, g.source.get(), nullptr, g.mux.get())) &&
        container != platform::OutputContainer::Avi)
        reencodeSound(g, container);

    configureCompressor(*g.builder, g.compressor.get());

    g.graph.queryInterface(IID_IMediaControl, g.control);
    g.graph.queryInterface(IID_IMediaEvent, g.events);
    g.mux.queryInterface(IID_IMediaSeeking, g.seeking);
    if (!g.control || !g.events)
        return fail(kCannotUseCompressor);
    const HRESULT ran = g.control->Run();
    if (ran != S_OK) {
        if (const char *problem = outputProblem(ran)) {
            const std::string text = "Could not create the file " + utf8(outputPath) + ": " + problem + ".";
            return fail(text.c_str());
        }
        return fail(kCannotUseCompressor);
    }

    std::fputs(kRecompressing, stdout);
    std::fflush(stdout);

    LONGLONG duration = 0;
    if (g.seeking)
        g.seeking->GetDuration(&duration);
    if (duration == 0)
        host.showMessage(kNoProgress, kWarningCaption, platform::MB_ICONWARNING);

    for (;;) {
        LONG code = 0;
        const HRESULT waited = g.events->WaitForCompletion(kSliceMs, &code);
        if (waited != E_ABORT) {
            HRESULT failure = E_FAIL;
            if (SUCCEEDED(waited) && code == EC_COMPLETE) {
                // The file gets its name at the Stop, after its last bytes have reached the
                // disk: only then is the conversion complete.
                g.control->Stop();
                failure = queuedAbort(*g.events);
                if (SUCCEEDED(failure))
                    return ConversionOutcome::Completed;
            } else {
                failure = queuedAbort(*g.events);
            }
            // A file the writer could not finish is named with the reason. The writer has
            // removed it: it never took the output's name, whose old file stays as it was.
            if (failure == platform::kHrDiskFull || failure == platform::kHrAccessDenied) {
                const std::string file = utf8(outputPath);
                const char *reason =
                    failure == platform::kHrDiskFull ? "the disk is full" : "permission denied";
                const std::string text = "Could not write the file " + file + ": " + reason +
                                         ". The incomplete file has been deleted.";
                return fail(text.c_str());
            }
            return fail(kNotCompleted);
        }
        LONGLONG position = 0;
        if (g.seeking)
            g.seeking->GetCurrentPosition(&position);
        host.progress(duration > 0 ? static_cast<int>(position * 100 / duration) : 0);
        if (host.stopRequested()) {
            // A stopped conversion keeps the part written so far: the multiplexer finishes it
            // into a whole, shorter file at the Stop, which then takes the output's name.
            setOutputMode(g.sink.get(), OutputFileMode::ReplaceWhenStopped);
            return ConversionOutcome::Stopped;
        }
    }
}

} // namespace

ConversionOutcome runConversion(const ConversionJob &job, ConversionHost &host)
{
    const HRESULT initialised = CoInitialize(nullptr);
    ConversionOutcome outcome;
    {
        ConversionGraph graph;
        outcome = convert(job, host, graph);
        host.finished();
    }
    if (SUCCEEDED(initialised))
        CoUninitialize();
    return outcome;
}
