// The compression graph: frame and audio sources through the chosen compressors into an AVI
// file.
#include "engine/editor_engine.h"

#include <new>
#include <string>
#include <utility>

#include <QString>
#include <QWidget>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/raw_interface.h"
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
bool addFilter(IGraphBuilder *graph, IBaseFilter *filter, LPCWSTR name)
{
    return filter != nullptr && SUCCEEDED(graph->AddFilter(filter, name));
}

// One connection of the graph: the free output pin of `from` to the free input pin of `to`,
// both for `major`, with a converter between them when the graph manager has one. The pins
// found are left in `output` and `input`, connected or not.
bool connectFree(IGraphBuilder *graph, IBaseFilter *from, IBaseFilter *to, REFGUID major, IPin *&output,
                 IPin *&input)
{
    output = FindFreePin(PINDIR_OUTPUT, from, major).detach();
    input = FindFreePin(PINDIR_INPUT, to, major).detach();
    return output != nullptr && input != nullptr && SUCCEEDED(graph->Connect(output, input));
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
    if (compressionBuilder == nullptr)
        return fail(kNoRuntime);
    compressionGraph = createInProcess<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    if (compressionGraph == nullptr)
        return fail(kNoRuntime);
    // The builder builds nothing here; that it takes the graph is what shows the runtime works.
    if (FAILED(compressionBuilder->SetFiltergraph(compressionGraph)))
        return fail(kNoRuntime);

    videoCompressor = FindCompressorByName(CLSID_VideoCompressorCategory, request.videoCompressor).detach();
    if (!addFilter(compressionGraph, videoCompressor, u"encoder"))
        return fail(kNoVideoCompressor);

    HRESULT created = E_FAIL;
    ComPtr<FrameSourceFilter> frameSource(new (std::nothrow) FrameSourceFilter(nullptr, &created));
    if (!frameSource || created != S_OK)
        return fail(kNoFrameSource);
    if (!addFilter(compressionGraph, frameSource->asFilter(), u"Frame Source"))
        return fail(kFrameSourceNotAdded);
    compressionFrameSource = frameSource->asFilter(); // the graph's reference is the lasting one
    if (!configureFrameSource(compressionFrameSource, *this))
        return fail(kNoFrameSourceControl);

    compressionMux = createInProcess<IBaseFilter>(CLSID_AviDest, IID_IBaseFilter);
    if (!addFilter(compressionGraph, compressionMux, u"avimux"))
        return fail(kNoMux);
    // Before the compressors connect: the container decides which codecs the inputs take.
    ComPtr<IOutputContainer> container;
    if (SUCCEEDED(ComPtr<IBaseFilter>(compressionMux).queryInterface(IID_IOutputContainer, container)) &&
        container)
        container->SetOutputContainer(request.container);

    created = E_FAIL;
    ComPtr<AudioSourceFilter> audioSource(new (std::nothrow) AudioSourceFilter(nullptr, &created));
    if (!audioSource || !addFilter(compressionGraph, audioSource->asFilter(), u"audio source"))
        return fail(kNoSoundSource);
    compressionAudioSource = audioSource->asFilter();

    audioCompressor = FindCompressorByName(CLSID_AudioCompressorCategory, request.audioCompressor).detach();
    if (!addFilter(compressionGraph, audioCompressor, u"audio encoder"))
        return fail(kNoAudioCompressor);

    compressionWriter = createInProcess<IBaseFilter>(CLSID_FileWriter, IID_IBaseFilter);
    if (!addFilter(compressionGraph, compressionWriter, u"writer"))
        return fail(kNoWriter);

    // Video first, so that it is the multiplexer's stream 0.
    const bool videoIn = connectFree(compressionGraph, compressionFrameSource, videoCompressor,
                                     MEDIATYPE_Video, frameSourceOutPin, videoEncoderInPin);
    releaseField(videoEncoderInPin);
    if (!videoIn)
        return fail(kVideoSourceToEncoder);
    if (!connectFree(compressionGraph, videoCompressor, compressionMux, MEDIATYPE_Video, videoEncoderOutPin,
                     muxVideoInPin))
        return fail(kVideoEncoderToMux);
    if (!connectFree(compressionGraph, compressionAudioSource, audioCompressor, MEDIATYPE_Audio,
                     audioSourceOutPin, audioEncoderInPin))
        return fail(kAudioSourceToEncoder);
    if (!connectFree(compressionGraph, audioCompressor, compressionMux, MEDIATYPE_Audio, audioEncoderOutPin,
                     muxAudioInPin))
        return fail(kAudioEncoderToMux);
    if (!connectFree(compressionGraph, compressionMux, compressionWriter, MEDIATYPE_Stream, muxOutPin,
                     writerInPin))
        return fail(kMuxToWriter);

    // The results from here on are not examined: a file that cannot be written shows up when
    // the graph is run.
    ComPtr<IConfigAviMux> config;
    if (SUCCEEDED(ComPtr<IBaseFilter>(compressionMux).queryInterface(IID_IConfigAviMux, config)) && config) {
        config->SetOutputCompatibilityIndex(TRUE);
        config->SetMasterStream(0);
    }

    // Paths are UTF-8 throughout. One too long for the writer is refused, not cut: the writer
    // then has no file and the run fails with its message.
    const std::u16string widePath =
        QString::fromUtf8(request.file.data(), static_cast<qsizetype>(request.file.size())).toStdU16String();
    ComPtr<IFileSinkFilter> sink;
    if (widePath.size() < kWidePathCapacity &&
        SUCCEEDED(ComPtr<IBaseFilter>(compressionWriter).queryInterface(IID_IFileSinkFilter, sink)) && sink)
        sink->SetFileName(widePath.c_str(), nullptr);

    ComPtr<IMediaControl> control;
    ComPtr<IGraphBuilder>(compressionGraph).queryInterface(IID_IMediaControl, control);
    compressionControl = control.detach();
    return true;
}

bool EditorEngine::runCompressionGraph()
{
    const HRESULT result = compressionControl != nullptr ? compressionControl->Run() : E_UNEXPECTED;
    if (result == S_OK)
        return true;
    showError(mainWindow, kNotStarted);
    return false;
}

void EditorEngine::stopCompressionGraph()
{
    ComPtr<IMediaControl> control;
    if (SUCCEEDED(ComPtr<IGraphBuilder>(compressionGraph).queryInterface(IID_IMediaControl, control)) &&
        control)
        control->Stop();
}

void EditorEngine::releaseCompressionGraph()
{
    releaseField(compressionBuilder);
    releaseField(compressionGraph);
    releaseField(videoCompressor);
    releaseField(compressionMux);
    releaseField(audioCompressor);
    releaseField(compressionWriter);
    for (IPin **pin :
         {&frameSourceOutPin, &videoEncoderInPin, &videoEncoderOutPin, &muxVideoInPin, &audioSourceOutPin,
          &audioEncoderInPin, &audioEncoderOutPin, &muxAudioInPin, &muxOutPin, &writerInPin})
        releaseField(*pin);
    releaseField(compressionControl);
    compressionFrameSource = nullptr;
    compressionAudioSource = nullptr;
}
