// The renderers, conversion filters and source filter the graph manager inserts by itself.
#include <mutex>
#include <optional>

#include "platform/audio/audio_renderer.h"
#include "platform/graph/filter_graph.h"
#include "platform/graph/media_type.h"
#include "platform/graph/video_renderer.h"
#include "platform/media/file_source.h"
#include "platform/media/format_conversion_filter.h"

namespace platform {
namespace {

// Supplies the filter set: a replacement if one is stored, otherwise the built-in set, made afresh
// for each call. The lock covers storing, clearing and reading the replacement.
std::mutex gOverrideLock;
std::optional<GraphFilterSet> gOverride; // guarded by gOverrideLock

GraphFilterSet builtInGraphFilters()
{
    GraphFilterSet set;
    set.renderers.push_back({MEDIATYPE_Video, u"Video Renderer", &makeVideoRendererFilter});
    set.renderers.push_back({MEDIATYPE_Audio, u"Audio Renderer", &makeAudioRendererFilter});
    set.conversions.push_back({u"Video Format Conversion", &makeVideoConversionFilter});
    set.conversions.push_back({u"Audio Format Conversion", &makeAudioConversionFilter});
    set.source = &makeFileSourceFilter;
    return set;
}

} // namespace

GraphFilterSet graphFilters()
{
    {
        // The copy is made under the lock, so a caller keeps a whole set even if another thread
        // replaces or clears the override right afterwards.
        std::lock_guard lock(gOverrideLock);
        if (gOverride)
            return *gOverride;
    }
    return builtInGraphFilters();
}

void overrideGraphFilters(GraphFilterSet set)
{
    std::lock_guard lock(gOverrideLock);
    // Replaces any earlier override entirely; nothing is merged with the built-in set, so lists
    // left empty here stay empty.
    gOverride = std::move(set);
}

void clearGraphFilterOverride()
{
    std::lock_guard lock(gOverrideLock);
    gOverride.reset();
}

} // namespace platform
