// The painting rule of VideoWindow.
#include "app/video_window_painting.h"

#include "app/shell_state.h"
#include "engine/editor_engine.h"
#include "platform/window/message_window.h"

#include <QPainter>

std::vector<QRect> blackAreas(QSize client, bool videoOpened, bool modalBusy, const PicturePlacement &placement)
{
    if (!videoOpened || modalBusy)
        return {QRect(QPoint(0, 0), client)};

    const int x = static_cast<int>(placement.left);
    const int y = static_cast<int>(placement.top);
    const int w = static_cast<int>(placement.width);
    const int h = static_cast<int>(placement.height);
    std::vector<QRect> areas;
    if (x != 0) {
        // The right band reaches 5 pixels past the mirror of the left one, covering the edge.
        areas.push_back(QRect(QPoint(0, 0), QPoint(x - 1, client.height() - 1)));
        areas.push_back(QRect(QPoint(x + w, 0), QPoint(2 * x + w + 5 - 1, client.height() - 1)));
    }
    if (y != 0) {
        areas.push_back(QRect(QPoint(0, 0), QPoint(client.width() - 1, y - 1)));
        areas.push_back(QRect(QPoint(0, y + h), QPoint(2 * x + w - 1, client.height() - 1)));
    }
    return areas;
}

namespace {

// What VideoWindow last showed wherever it can be seen: the window and its black areas.
struct PaintedLook {
    HWND window = nullptr;
    std::vector<QRect> areas;
};

PaintedLook &paintedLook()
{
    static PaintedLook look;
    return look;
}

} // namespace

void paintVideoWindow(HWND window)
{
    platform::MessageWindow *video = shellWindows().videoWindow;
    if (video == nullptr)
        return;
    const ShellState &state = shellState();
    std::vector<QRect> areas = blackAreas(video->size(), state.videoOpened, state.modalBusy, editorEngine().placement);
    PaintedLook &last = paintedLook();
    const bool upToDate = last.window == video->handle() && last.areas == areas;
    if (window != video->handle()) {
        // Qt repaints VideoWindow together with the part of its parent beneath it, and that
        // parent's paint comes back here: asking VideoWindow for a repaint only when what it
        // shows is out of date keeps the two from repainting each other without end.
        if (!upToDate)
            video->update();
        return;
    }
    QPainter *painter = video->activePainter();
    if (painter == nullptr)
        return;
    for (const QRect &area : areas)
        painter->fillRect(area, Qt::black);
    // The window reaches past its parent's right edge: what can be seen of it is what counts.
    if ((video->visibleRegion() - video->activePaintRegion()).isEmpty()) {
        last.window = video->handle();
        last.areas = std::move(areas);
    } else if (!upToDate) {
        // Only part of the window was painted in the new look: the rest follows.
        video->update();
    }
}
