// The playback thread's watch for a display at rest.
#pragma once

#include <cstdint>

// Belongs to the playback thread alone (EditorEngine::restWatch). In plain preview a paused
// video is composed and delivered again at every output frame although nothing changes; the
// watch counts those idle steps and asks the user-interface thread once to rest the display
// graph (EditorEngine::restDisplay), which pauses it until the next change.
struct DisplayRestWatch {
    // EditorEngine::displayChanges as this thread saw it last.
    std::uint32_t seenChanges = 0;
    // Idle steps in a row since the last change.
    std::int32_t idleSteps = 0;
    // A rest was asked for since the last change.
    bool announced = false;
};

// Idle steps before a rest is asked for. The first idle step after a seek still composes the
// sought frame; the pump copies it into the next sample, and since the frame source has one
// buffer, the renderer has shown that sample when the pump fills the one of the third idle step.
inline constexpr std::int32_t kIdleStepsBeforeRest = 3;
