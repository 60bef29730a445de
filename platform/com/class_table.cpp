// The classes CoCreateInstance can make: one entry per class identifier of the layer.
#include "platform/com/class_registry.h"

#include "platform/graph/capture_graph_builder.h"
#include "platform/graph/memory_allocator.h"

namespace platform {

std::span<const ClassEntry> builtInClasses()
{
    // TODO(class table): CLSID_FilterGraph, CLSID_AviDest, CLSID_FileWriter,
    // CLSID_SystemDeviceEnum and the second capture graph builder join as their classes land.
    static constexpr ClassEntry kClasses[] = {
        {CLSID_CaptureGraphBuilder, &createCaptureGraphBuilder},
        {CLSID_MemoryAllocator, &createMemoryAllocator},
    };
    return kClasses;
}

} // namespace platform
