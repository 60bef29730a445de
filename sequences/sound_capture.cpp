// The sound-capture graph that records a sequence's sound track, and the track files.
#include "engine/editor_engine.h"

#include "engine/command_ids.h"
#include "platform/audio/audio_capture_timing.h"
#include "platform/com/com_ptr.h"
#include "platform/com/create_instance.h"
#include "platform/graph/capture_graph_builder_interfaces.h"
#include "platform/graph/device_interfaces.h"
#include "platform/graph/filter_interfaces.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/kernel/temp_directory.h"
#include "platform/window/post_message.h"
#include "sequences/sound_devices.h"

#include <QString>

#include <string>
#include <utility>

namespace {

// The file writer takes names of at most this many wide characters, terminator included;
// a longer one is refused rather than cut.
constexpr std::size_t kWidePathCapacity = 260;

// Runs one state change of the capture graph through a media control held only for the call;
// nothing when there is no graph or it has no media control.
template <class Change>
void changeCaptureState(const ComPtr<IGraphBuilder> &graph, Change change)
{
    ComPtr<IMediaControl> control;
    if (SUCCEEDED(graph.queryInterface(IID_IMediaControl, control)) && control)
        change(*control);
}

// The capture filter's timing control, or none (a device without one records as it comes).
ComPtr<IAudioCaptureTiming> captureTiming(const ComPtr<IBaseFilter> &device)
{
    ComPtr<IAudioCaptureTiming> timing;
    device.queryInterface(IID_IAudioCaptureTiming, timing);
    return timing;
}

REFERENCE_TIME outputFramesHns(std::int64_t frames, float outputFps)
{
    return outputFps > 0 ? static_cast<REFERENCE_TIME>(static_cast<double>(frames) * 10'000'000.0 / outputFps)
                         : 0;
}

} // namespace

void EditorEngine::buildSoundCapture()
{
    // Only one capture graph exists at a time.
    releaseSoundCapture();
    // Whatever fails here, the recording goes on: without a device, a file name or the graph's
    // objects it is merely silent. The graph's calls below then have nothing to work on.
    captureBuilder =
        createInProcess<ICaptureGraphBuilder>(CLSID_CaptureGraphBuilder, IID_ICaptureGraphBuilder);
    if (!captureBuilder)
        return;
    captureGraph = createInProcess<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    if (!captureGraph)
        return;
    captureBuilder->SetFiltergraph(captureGraph.get());
    // A sound input lost during the take is told to the shell through the graph's events.
    ComPtr<IMediaEventEx> events;
    if (SUCCEEDED(captureGraph.queryInterface(IID_IMediaEventEx, events)) && events)
        events->SetNotifyWindow(reinterpret_cast<OAHWND>(mainWindow), static_cast<LONG>(WM_CAPTURE_EVENT), 0);

    bindAudioDevice();
    if (!captureDevice)
        return;
    captureGraph->AddFilter(captureDevice.get(), nullptr);
    // The journal counts the frame pump's samples, and the pump fills each one an output frame
    // before the renderer shows it: what the user did and said at a moment shows in the film
    // one frame later than the pacing clock, which the capture keeps to, says. The sound starts
    // that frame late as well.
    if (const ComPtr<IAudioCaptureTiming> timing = captureTiming(captureDevice))
        timing->SetLeadIn(outputFramesHns(1, outputFps.load(std::memory_order_relaxed)));

    const Sequence *sequence = recordingSequence.load(std::memory_order_relaxed);
    if (sequence == nullptr || sequence->soundTrackPath.empty())
        return;
    const std::u16string widePath = QString::fromStdString(sequence->soundTrackPath).toStdU16String();
    if (widePath.size() + 1 > kWidePathCapacity)
        return;
    if (FAILED(captureBuilder->SetOutputFileName(&MEDIASUBTYPE_Avi, widePath.c_str(), captureMux.put(),
                                                 captureSink.put())) ||
        !captureMux)
        return;
    // A sound track lives in the private folder and is read back only after its recording has
    // stopped, which never brings its stream to an end: it is written in place.
    ComPtr<IOutputFileMode> mode;
    if (SUCCEEDED(captureSink.queryInterface(IID_IOutputFileMode, mode)) && mode)
        mode->SetOutputFileMode(OutputFileMode::InPlace);

    if (SUCCEEDED(captureMux.queryInterface(IID_IConfigAviMux, captureMuxConfig)) && captureMuxConfig) {
        captureMuxConfig->SetOutputCompatibilityIndex(TRUE);
        captureMuxConfig = nullptr;
    }

    captureBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, captureDevice.get(), nullptr, captureMux.get());
}

void EditorEngine::runSoundCapture()
{
    HRESULT result = S_OK;
    changeCaptureState(captureGraph, [&result](IMediaControl &control) { result = control.Run(); });
    // With a device and a track to write, a failure means a take without sound (the sound
    // server gone for good, say): the user is told rather than left with an empty track.
    if (FAILED(result) && captureDevice && captureMux)
        platform::postMessage(mainWindow, WM_SOUND_INPUT_FAILED, 0, 0);
}

void EditorEngine::pauseSoundCapture()
{
    changeCaptureState(captureGraph, [](IMediaControl &control) { control.Pause(); });
}

void EditorEngine::endSoundCaptureAt(std::int64_t recordedFrames)
{
    // The track ends where the take's pictures end: the stop waits for the sound of the last
    // frames the pump had filled ahead of the renderer.
    if (const ComPtr<IAudioCaptureTiming> timing = captureTiming(captureDevice))
        timing->SetEndLength(outputFramesHns(recordedFrames, outputFps.load(std::memory_order_relaxed)));
}

void EditorEngine::stopSoundCapture()
{
    // The file writer completes the file when the graph stops.
    changeCaptureState(captureGraph, [](IMediaControl &control) { control.Stop(); });
}

void EditorEngine::releaseSoundCapture()
{
    // In this order: the builder before the graph it was given, the graph before the filters
    // it holds.
    captureMuxConfig = nullptr;
    captureBuilder = nullptr;
    captureMux = nullptr;
    captureGraph = nullptr;
    captureSink = nullptr;
    captureDevice = nullptr;
}

void EditorEngine::bindAudioDevice()
{
    captureDevice = nullptr;
    const ComPtr<IEnumMoniker> entries = audioInputDeviceEntries();
    if (!entries)
        return;
    ComPtr<IMoniker> moniker;
    for (std::int32_t position = 0; entries->Next(1, moniker.put(), nullptr) == S_OK; ++position) {
        if (position == audioDeviceIndex) {
            moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                  reinterpret_cast<void **>(captureDevice.put()));
            break;
        }
    }
}

bool EditorEngine::takeSoundInputLoss()
{
    ComPtr<IMediaEvent> events;
    if (FAILED(captureGraph.queryInterface(IID_IMediaEvent, events)) || !events)
        return false;
    bool lost = false;
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
        lost = lost || code == EC_DEVICE_LOST;
        events->FreeEventParams(code, param1, param2);
    }
    return lost;
}

void EditorEngine::deleteSoundTrackFiles()
{
    const std::filesystem::path directory = platform::privateTempDirectory();
    if (directory.empty())
        return;
    // Numbers run from 1 to the last one handed out; a take recorded without sound, or a
    // session opened from a project (numbered after the project's takes), leaves gaps. Past the
    // last number the first file that cannot be deleted (usually one never written) ends the run.
    for (std::int32_t n = 1;; ++n)
        if (!platform::deleteFile(directory / ("SoundTrack" + std::to_string(n) + ".avi")) &&
            n >= sequenceCounter)
            break;
}
