// The display graph: frame source and audio source rendered to the default renderers.
#include "engine/editor_engine.h"

void EditorEngine::buildDisplayGraph()
{
    // TODO(display graph): build the graph manager with a FrameSourceFilter and an
    // AudioSourceFilter rendered to the default video and audio renderers.
}

void EditorEngine::runDisplayGraph()
{
    // TODO(display graph): run displayGraph through its media control.
}

void EditorEngine::stopDisplayGraph()
{
    // TODO(display graph): stop displayGraph through its media control.
}

void EditorEngine::releaseDisplayGraph()
{
    // TODO(display graph): release displayGraph and displayAudioPin, forget the two sources.
}
