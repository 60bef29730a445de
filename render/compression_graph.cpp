// The compression graph: frame and audio sources through the chosen compressors into an AVI
// file.
#include "engine/editor_engine.h"

#include <new>
#include <string>
#include <utility>

#include <QString>
#include <QWidget>

#include "platform/com/create_instance.h"
#include "platform/graph/capture_graph_builder_interfaces.h"
#include "platform/graph/device_interfaces.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/media_type.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/graph/output_container_interface.h"
#include "platform/ui/message_box.h"
#include "platform/window/window_registry.h"
#include "render/find_compressor_by_name.h"
#include "render/find_free_pin.h"
#include "render/frame_source_filter.h"
#include "render/graph_frame_source.h"
#include "render/render_request.h"
#include "sequences/audio_source_filter.h"

namespace {

constexpr char kNoRuntime[] =
    "Could not create the compression elements, \nyou may not have installed Directx run time";
constexpr char kNoVideoCompressor[] = "Could not add video compression filter";
constexpr char kNoFrameSource[] = "Could not create video frame source filter";
constexpr char kFrameSourceNotAdded[] = "Could not add frame source filter to the graph";
constexpr char kNoFrameSourceControl[] = "Could not get the source filter interface to set the frame rate";
constexpr char kNoMux[] =
    "Could not create add avi mux filter, \nyou may not have installed Directx run time";
constexpr char kNoSoundSource[] =
    "Could not create sound source filter, \nyou may not have installed Directx run time";
constexpr char kNoAudioCompressor[] =
    "Could not get audio encoder filter, \nyou may not have installed Directx run time";
constexpr char kNoWriter[] = "Could not get file writer filter, \nthe file can not be saved, \nyou may not "
                             "have installed Directx run time";
constexpr char kVideoSourceToEncoder[] =
    "Could not connect Videosource to VideoEncoder, \n the compression could "
    "not be run, \nyou may not have installed Directx run time";
constexpr char kVideoEncoderToMux[] =
    "Could not connect VideoEncoder to AviMux, \n the compression could not be "
    "run, \nyou may not have installed Directx run time";
constexpr char kAudioSourceToEncoder[] =
    "Could not connect AudioSource to AudioCompressor, \n the compression "
    "could not be run, \nyou may not have installed Directx run time";
constexpr char kAudioEncoderToMux[] =
    "Could not connect AudioCompressor to AviMux, \n the compression could not "
    "be run, \nyou may not have installed Directx run time";
constexpr char kMuxToWriter[] =
    "Could not connect AviMux to FileWriter, \n the compression could not be run, "
    "\nyou may not have installed Directx run time";
constexpr char kNotStarted[] =
    "Could not start compression, \n please choose an other compressor combination.";

// The writer's path in wide characters, terminator included, may not exceed this.
constexpr std::size_t kWidePathCapacity = 260;

void showError(HWND mainWindow, const char *text)
{
    QObject *owner = mainWindow != nullptr ? platform::windowObject(mainWindow) : nullptr;
    QWidget *widget = owner != nullptr && owner->isWidgetType() ? static_cast<QWidget *>(owner) : nullptr;
    platform::messageBox(widget, text, "Error", platform::MB_OK);
}

// Adds a filter found or made for the graph; false for none, as for a refused one.
bool addFilter(IGraphBuilder &graph, IBaseFilter *filter, LPCWSTR name)
{
    return filter != nullptr && SUCCEEDED(graph.AddFilter(filter, name));
}

// One connection of the graph: the free output pin of `from` to the free input pin of `to`,
// both for `major`, with a converter between them when the graph manager has one. The pins
// found are left in `output` and `input`, connected or not.
bool connectFree(IGraphBuilder &graph, IBaseFilter *from, IBaseFilter *to, REFGUID major,
                 ComPtr<IPin> &output, ComPtr<IPin> &input)
{
    output = FindFreePin(PINDIR_OUTPUT, from, major);
    input = FindFreePin(PINDIR_INPUT, to, major);
    return output && input && SUCCEEDED(graph.Connect(output.get(), input.get()));
}

} // namespace

bool EditorEngine::buildCompressionGraph(const RenderRequest &request)
{
    auto fail = [this](const char *text) {
        showError(mainWindow, text);
        return false;
    };

    compressionBuilder =
        createInProcess<ICaptureGraphBuilder>(CLSID_CaptureGraphBuilder, IID_ICaptureGraphBuilder);
    if (!compressionBuilder)
        return fail(kNoRuntime);
    compressionGraph = createInProcess<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    if (!compressionGraph)
        return fail(kNoRuntime);
    // The builder builds nothing here; that it takes the graph is what shows the runtime works.
    if (FAILED(compressionBuilder->SetFiltergraph(compressionGraph.get())))
        return fail(kNoRuntime);
    IGraphBuilder &graph = *compressionGraph;

    videoCompressor = FindCompressorByName(CLSID_VideoCompressorCategory, request.videoCompressor);
    if (!addFilter(graph, videoCompressor.get(), u"encoder"))
        return fail(kNoVideoCompressor);

    HRESULT created = E_FAIL;
    ComPtr<FrameSourceFilter> frameSource(new (std::nothrow) FrameSourceFilter(&created));
    if (!frameSource || created != S_OK)
        return fail(kNoFrameSource);
    if (!addFilter(graph, frameSource->asFilter(), u"Frame Source"))
        return fail(kFrameSourceNotAdded);
    compressionFrameSource = frameSource->asFilter(); // the graph's reference is the lasting one
    if (!configureFrameSource(compressionFrameSource, *this))
        return fail(kNoFrameSourceControl);

    compressionMux = createInProcess<IBaseFilter>(CLSID_AviDest, IID_IBaseFilter);
    if (!addFilter(graph, compressionMux.get(), u"avimux"))
        return fail(kNoMux);
    // Before the compressors connect: the container decides which codecs the inputs take.
    ComPtr<IOutputContainer> container;
    if (SUCCEEDED(ComPtr<IBaseFilter>(compressionMux).queryInterface(IID_IOutputContainer, container)) &&
        container)
        container->SetOutputContainer(request.container);

    created = E_FAIL;
    ComPtr<AudioSourceFilter> audioSource(new (std::nothrow) AudioSourceFilter(&created));
    if (!audioSource || !addFilter(graph, audioSource->asFilter(), u"audio source"))
        return fail(kNoSoundSource);
    compressionAudioSource = audioSource->asFilter();

    audioCompressor = FindCompressorByName(CLSID_AudioCompressorCategory, request.audioCompressor);
    if (!addFilter(graph, audioCompressor.get(), u"audio encoder"))
        return fail(kNoAudioCompressor);

    compressionWriter = createInProcess<IBaseFilter>(CLSID_FileWriter, IID_IBaseFilter);
    if (!addFilter(graph, compressionWriter.get(), u"writer"))
        return fail(kNoWriter);

    // Video first, so that it is the multiplexer's stream 0.
    const bool videoIn = connectFree(graph, compressionFrameSource, videoCompressor.get(), MEDIATYPE_Video,
                                     frameSourceOutPin, videoEncoderInPin);
    videoEncoderInPin = nullptr;
    if (!videoIn)
        return fail(kVideoSourceToEncoder);
    if (!connectFree(graph, videoCompressor.get(), compressionMux.get(), MEDIATYPE_Video, videoEncoderOutPin,
                     muxVideoInPin))
        return fail(kVideoEncoderToMux);
    if (!connectFree(graph, compressionAudioSource, audioCompressor.get(), MEDIATYPE_Audio, audioSourceOutPin,
                     audioEncoderInPin))
        return fail(kAudioSourceToEncoder);
    if (!connectFree(graph, audioCompressor.get(), compressionMux.get(), MEDIATYPE_Audio, audioEncoderOutPin,
                     muxAudioInPin))
        return fail(kAudioEncoderToMux);
    if (!connectFree(graph, compressionMux.get(), compressionWriter.get(), MEDIATYPE_Stream, muxOutPin,
                     writerInPin))
        return fail(kMuxToWriter);

    // The results from here on are not examined: a file that cannot be written shows up when
    // the graph is run.
    ComPtr<IConfigAviMux> config;
    if (SUCCEEDED(compressionMux.queryInterface(IID_IConfigAviMux, config)) && config) {
        config->SetOutputCompatibilityIndex(TRUE);
        config->SetMasterStream(0);
    }

    // Paths are UTF-8 throughout. One too long for the writer is refused, not cut: the writer
    // then has no file and the run fails with its message.
    const std::u16string widePath =
        QString::fromUtf8(request.file.data(), static_cast<qsizetype>(request.file.size())).toStdU16String();
    ComPtr<IFileSinkFilter> sink;
    if (widePath.size() < kWidePathCapacity &&
        SUCCEEDED(compressionWriter.queryInterface(IID_IFileSinkFilter, sink)) && sink)
        sink->SetFileName(widePath.c_str(), nullptr);

    compressionGraph.queryInterface(IID_IMediaControl, compressionControl);
    return true;
}

bool EditorEngine::runCompressionGraph()
{
    const HRESULT result = compressionControl ? compressionControl->Run() : E_UNEXPECTED;
    if (result == S_OK)
        return true;
    showError(mainWindow, kNotStarted);
    return false;
}

void EditorEngine::stopCompressionGraph()
{
    ComPtr<IMediaControl> control;
    if (SUCCEEDED(compressionGraph.queryInterface(IID_IMediaControl, control)) && control)
        control->Stop();
}

void EditorEngine::releaseCompressionGraph()
{
    // The graph before the filters and pins it holds: releasing it stops it and breaks its
    // connections.
    compressionBuilder = nullptr;
    compressionGraph = nullptr;
    videoCompressor = nullptr;
    compressionMux = nullptr;
    audioCompressor = nullptr;
    compressionWriter = nullptr;
    for (ComPtr<IPin> *pin :
         {&frameSourceOutPin, &videoEncoderInPin, &videoEncoderOutPin, &muxVideoInPin, &audioSourceOutPin,
          &audioEncoderInPin, &audioEncoderOutPin, &muxAudioInPin, &muxOutPin, &writerInPin})
        *pin = nullptr;
    compressionControl = nullptr;
    compressionFrameSource = nullptr;
    compressionAudioSource = nullptr;
}
