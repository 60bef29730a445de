// The playback step with its real-time pacing and catch-up, and the journal replay step.
#include "engine/editor_engine.h"

void EditorEngine::playbackStep()
{
    // TODO(playback step): refresh, clock restart, move the video by playerState, end of the
    // video, pacing with catch-up and the fps test, report the position, compose the frame and
    // set frameReadyEvent.
}

void EditorEngine::catchUp(std::int64_t count)
{
    // TODO(playback step): decode the frames of count missed output frames, recording the
    // cursor for each while a recording runs.
    (void)count;
}

void EditorEngine::replayJournalStep()
{
    // TODO(journal replay): apply the events of currentSequence's journal from journalCursor
    // whose sequence frame has been reached.
}
