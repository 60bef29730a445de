// The display graph: frame source and audio source rendered to the default renderers.
#include "engine/editor_engine.h"

#include <new>
#include <utility>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/media_type.h"
#include "render/find_free_pin.h"
#include "render/frame_source_filter.h"
#include "render/graph_frame_source.h"
#include "sequences/audio_source_filter.h"

namespace {

// The graph's media control for one call; the graph keeps no reference of ours between calls.
void controlDisplayGraph(IGraphBuilder *graph, HRESULT (IMediaControl::*change)())
{
    ComPtr<IMediaControl> control;
    if (SUCCEEDED(ComPtr<IGraphBuilder>(graph).queryInterface(IID_IMediaControl, control)) && control)
        (control.get()->*change)();
}

} // namespace

void EditorEngine::buildDisplayGraph()
{
    // A graph left from before would otherwise be lost with its references.
    releaseDisplayGraph();

    void *raw = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &raw)) ||
        raw == nullptr)
        return;
    displayGraph = static_cast<IGraphBuilder *>(raw);

    // Nothing below is checked: a step that fails leaves a graph that shows or plays less.
    HRESULT created = E_FAIL;
    ComPtr<FrameSourceFilter> frameSource(new (std::nothrow) FrameSourceFilter(&created));
    HRESULT audioCreated = E_FAIL;
    ComPtr<AudioSourceFilter> audioSource(new (std::nothrow) AudioSourceFilter(&audioCreated));

    if (audioSource) {
        displayGraph->AddFilter(audioSource->asFilter(), u"Audio Sample Source");
        displayAudioSource = audioSource->asFilter(); // the graph's reference is the lasting one
        displayAudioPin = FindFreePin(PINDIR_OUTPUT, displayAudioSource, MEDIATYPE_Audio).detach();
        if (displayAudioPin != nullptr)
            displayGraph->Render(displayAudioPin);
    }
    setSoundSourceActive(true);

    if (frameSource) {
        displayGraph->AddFilter(frameSource->asFilter(), u"Frame Source");
        displayFrameSource = frameSource->asFilter();
        // Configured before its pin is rendered, so that the renderer negotiates the engine's
        // frame size.
        configureFrameSource(displayFrameSource, *this);
        if (ComPtr<IPin> pin = FindFreePin(PINDIR_OUTPUT, displayFrameSource, MEDIATYPE_Video))
            displayGraph->Render(pin.get());
    }
}

// A run or a stop ends a rest: the change is counted first, so that the steps the graph runs
// from now on count their idle steps afresh.
void EditorEngine::runDisplayGraph()
{
    displayChanges.fetch_add(1, std::memory_order_release);
    displayResting.store(false, std::memory_order_relaxed);
    controlDisplayGraph(displayGraph, &IMediaControl::Run);
}

void EditorEngine::stopDisplayGraph()
{
    displayChanges.fetch_add(1, std::memory_order_release);
    displayResting.store(false, std::memory_order_relaxed);
    controlDisplayGraph(displayGraph, &IMediaControl::Stop);
}

void EditorEngine::pauseDisplayGraph()
{
    controlDisplayGraph(displayGraph, &IMediaControl::Pause);
    displayResting.store(true, std::memory_order_relaxed);
}

void EditorEngine::releaseDisplayGraph()
{
    // The graph first: releasing it stops it and breaks its connections, so the sources are
    // stopped and unconnected before the kept pin lets the audio source go.
    if (IGraphBuilder *graph = std::exchange(displayGraph, nullptr))
        graph->Release();
    displayResting.store(false, std::memory_order_relaxed);
    if (IPin *pin = std::exchange(displayAudioPin, nullptr))
        pin->Release();
    displayFrameSource = nullptr;
    displayAudioSource = nullptr;
}
