// The frame pump: fills every video sample of the frame source, in step with the playback
// thread, with title cards, replayed journals, the recorded cursor and the end handshake.
#include "engine/editor_engine.h"

void EditorEngine::pumpFrame(std::int32_t width, std::int32_t height, std::int32_t stride,
                             std::uint8_t *buffer)
{
    // TODO(frame pump): wait for frameReadyEvent in the waiting modes, pick the title card or
    // frameBits, record or replay, end sequences, report progress, draw the cursor, copy the
    // picture into the buffer and set frameRequestEvent.
    (void)width;
    (void)height;
    (void)stride;
    (void)buffer;
}
