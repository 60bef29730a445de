// Collecting the sequences to play or render from the list's selection.
#include "engine/editor_engine.h"

void EditorEngine::collectSequences(platform::ListView *list, std::int32_t rowCount)
{
    // TODO(list view): read the selection through platform::ListView once it exists.
    (void)list;
    (void)rowCount;
}
