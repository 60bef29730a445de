// The compression graph: frame and audio sources through the chosen compressors into an AVI
// file.
#include "engine/editor_engine.h"

#include "render/render_request.h"

bool EditorEngine::buildCompressionGraph(const RenderRequest &request)
{
    // TODO(compression graph): build and connect frame source, compressors, multiplexer and
    // file writer, showing each step's failure message. Until then a render cannot start.
    (void)request;
    return false;
}

bool EditorEngine::runCompressionGraph()
{
    // TODO(compression graph): run compressionControl.
    return false;
}

void EditorEngine::stopCompressionGraph()
{
    // TODO(compression graph): stop compressionGraph through its media control.
}

void EditorEngine::releaseCompressionGraph()
{
    // TODO(compression graph): release every object of the compression graph and clear it.
}
