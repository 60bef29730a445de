// The pointer position of each recorded output frame, and the cursor pictures' hot spots.
#include "engine/editor_engine.h"

#include "platform/window/window_registry.h"

#include <QCursor>
#include <QPoint>
#include <QWidget>

#include <array>

namespace {

struct HotSpot {
    std::int32_t cursorId;
    std::int32_t x;
    std::int32_t y;
};

// Picture 20127 has no hot spot of its own: choosing it keeps the previous sequence's.
// 32515 is the platform's cross pointer, known to the table though no dialog offers it.
constexpr std::array<HotSpot, 8> kHotSpots{{
    {20130, 12, 1},
    {20138, 30, 12},
    {20137, 1, 19},
    {20132, 0, 1},
    {20140, 0, 1},
    {20141, 16, 16},
    {20124, 2, 3},
    {32515, 16, 16},
}};

// The output-frame pixel under a point of the picture's host, y counted up from the bottom.
// The comparisons are strict, so the picture's first column and first row count as outside;
// the arithmetic stays in float32 and truncates, as the overlay of a replay expects.
CursorSample frameSampleAt(const PicturePlacement &p, std::int32_t clientX, std::int32_t clientY)
{
    const float dx = static_cast<float>(clientX) - p.left;
    const float dy = static_cast<float>(clientY) - p.top;
    if (!(dx > 0.0f && dx < p.width && dy > 0.0f && dy < p.height))
        return CursorSample{0, 0};
    const float x = dx / p.width * p.frameWidth;
    const float y = p.frameHeight - dy / p.height * p.frameHeight;
    return CursorSample{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

} // namespace

void EditorEngine::recordCursor()
{
    Sequence *sequence = recordingSequence.load(std::memory_order_relaxed);
    if (sequence == nullptr)
        return;
    // Qt's platform cursor answers from any thread (xcb asks the display server, offscreen
    // keeps the last position set); the window's origin comes from the UI thread's copy.
    const QPoint pointer = QCursor::pos();
    const ScreenPoint origin = videoWindowOrigin.load(std::memory_order_relaxed);
    sequence->cursorTrack.push_back(frameSampleAt(placement, pointer.x() - origin.x, pointer.y() - origin.y));
}

void EditorEngine::takeVideoWindowOrigin()
{
    ScreenPoint origin;
    QObject *object = videoWindow != nullptr ? platform::windowObject(videoWindow) : nullptr;
    if (object != nullptr && object->isWidgetType()) {
        const QPoint topLeft = static_cast<QWidget *>(object)->mapToGlobal(QPoint(0, 0));
        origin = ScreenPoint{topLeft.x(), topLeft.y()};
    }
    videoWindowOrigin.store(origin, std::memory_order_relaxed);
}

void EditorEngine::setCursorHotSpot(std::int32_t cursorId)
{
    for (const HotSpot &spot : kHotSpots) {
        if (spot.cursorId == cursorId) {
            cursorHotX = spot.x;
            cursorHotY = spot.y;
            return;
        }
    }
}
