// The display graph: frame source and audio source rendered to the default renderers.
#include "engine/editor_engine.h"

#include <new>
#include <utility>

#include "platform/com/create_instance.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/media_type.h"
#include "render/find_free_pin.h"
#include "render/frame_source_filter.h"
#include "render/graph_frame_source.h"
#include "sequences/audio_source_filter.h"

namespace {

// The graph's media control for one call only, in a local of the calling thread: the fps test
// runs and stops the graph from the playback thread too, so no field of the engine holds it.
void controlDisplayGraph(const ComPtr<IGraphBuilder> &graph, HRESULT (IMediaControl::*change)())
{
    ComPtr<IMediaControl> control;
    if (SUCCEEDED(graph.queryInterface(IID_IMediaControl, control)) && control)
        (control.get()->*change)();
}

} // namespace

void EditorEngine::buildDisplayGraph()
{
    // A graph left from before would otherwise be lost with its references.
    releaseDisplayGraph();

    displayGraph = createInProcess<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    if (!displayGraph)
        return;

    // Nothing below is checked: a step that fails leaves a graph that shows or plays less.
    HRESULT created = E_FAIL;
    ComPtr<FrameSourceFilter> frameSource(new (std::nothrow) FrameSourceFilter(&created));
    HRESULT audioCreated = E_FAIL;
    ComPtr<AudioSourceFilter> audioSource(new (std::nothrow) AudioSourceFilter(&audioCreated));

    if (audioSource) {
        displayGraph->AddFilter(audioSource->asFilter(), u"Audio Sample Source");
        displayAudioSource = audioSource->asFilter(); // the graph's reference is the lasting one
        displayAudioPin = FindFreePin(PINDIR_OUTPUT, displayAudioSource, MEDIATYPE_Audio);
        if (displayAudioPin)
            displayGraph->Render(displayAudioPin.get());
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
    displayGraph = nullptr;
    displayResting.store(false, std::memory_order_relaxed);
    displayAudioPin = nullptr;
    displayFrameSource = nullptr;
    displayAudioSource = nullptr;
}
