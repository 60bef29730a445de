// The classes CoCreateInstance can make: one entry per class identifier of the layer.
#include "platform/com/class_registry.h"

#include "platform/audio/audio_renderer.h"
#include "platform/graph/capture_graph_builder.h"
#include "platform/graph/device_enumerator.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/memory_allocator.h"
#include "platform/graph/reference_clock.h"
#include "platform/graph/video_renderer.h"
#include "platform/media/avi_mux_filter.h"
#include "platform/media/file_writer_filter.h"

namespace platform {

// Pairs each class identifier with the function that creates its object, so making a new class
// available takes a row here and the header declaring its create function.
std::span<const ClassEntry> builtInClasses()
{
    // Static storage keeps the returned span valid after the call, and constexpr lets the compiler
    // build the table, so no thread can see it half initialised.
    static constexpr ClassEntry kClasses[] = {
        {CLSID_AviDest, &createAviMux},
        {CLSID_CaptureGraphBuilder, &createCaptureGraphBuilder},
        {CLSID_CaptureGraphBuilder2, &createCaptureGraphBuilder2},
        {CLSID_MemoryAllocator, &createMemoryAllocator},
        {CLSID_FilterGraph, &createFilterGraph},
        {CLSID_FileWriter, &createFileWriter},
        {CLSID_SystemClock, &createSystemClock},
        {CLSID_SystemDeviceEnum, &createSystemDeviceEnum},
        {CLSID_DSoundRender, &createAudioRenderer},
        {CLSID_VideoRenderer, &createVideoRenderer},
    };
    return kClasses;
}

} // namespace platform
