// The display at rest: a paused plain preview pauses the display graph until something changes.
#include "engine/editor_engine.h"

#include "platform/window/post_message.h"

#include <utility>

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

bool EditorEngine::showsPlainPreview() const
{
    return !recordingActive.load(relaxed) && !recordingSuspended.load(relaxed) &&
           !playingSequences.load(relaxed) && !renderingVideo.load(relaxed) && !fpsTestRunning.load(relaxed);
}

void EditorEngine::followDisplayChanges()
{
    DisplayRestWatch &watch = restWatch;
    const std::uint32_t changes = displayChanges.load(std::memory_order_acquire);
    if (changes == watch.seenChanges)
        return;
    watch.seenChanges = changes;
    watch.idleSteps = 0;
    // The other modes keep their own clocks: a recording's journal counts on it, and a playback
    // or a render starts with a hold of its own.
    if (std::exchange(watch.announced, false) && showsPlainPreview()) {
        pacing.startTime = 0;
        pacing.pauseStart = 0;
        pacing.pausedTotal = 0;
    }
}

void EditorEngine::watchForRest(bool idleStep)
{
    DisplayRestWatch &watch = restWatch;
    if (!idleStep || !showsPlainPreview()) {
        watch.idleSteps = 0;
        watch.announced = false;
        return;
    }
    if (watch.announced || ++watch.idleSteps < kIdleStepsBeforeRest)
        return;
    watch.announced = true;
    const std::uint32_t changes = watch.seenChanges;
    platform::postCall(mainWindow, [this, changes] { restDisplay(changes); });
}

void EditorEngine::restDisplay(std::uint32_t changes)
{
    // A change since the step asked (a seek, a step, Play, a new graph) refuses the rest; the
    // steps that follow it ask again if they find nothing to do.
    if (changes != displayChanges.load(std::memory_order_acquire) || displayResting.load(relaxed) ||
        displayGraph == nullptr)
        return;
    if (!showsPlainPreview() || playerState.load(relaxed) != PS_PAUSE)
        return;
    pauseDisplayGraph();
}

void EditorEngine::wakeDisplay()
{
    displayChanges.fetch_add(1, std::memory_order_release);
    if (displayResting.load(relaxed))
        runDisplayGraph();
}
