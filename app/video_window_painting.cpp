// The painting rule of VideoWindow.
#include "app/video_window_painting.h"

#include "app/shell_state.h"
#include "engine/editor_engine.h"
#include "platform/window/message_window.h"

#include <QPainter>

std::vector<QRect> blackAreas(QSize client, bool videoOpened, bool modalBusy,
                              const PicturePlacement &placement)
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

// The black areas VideoWindow was last asked to repaint whole for, and the window asked.
struct RequestedLook {
    HWND window = nullptr;
    std::vector<QRect> areas;
};

RequestedLook &requestedLook()
{
    static RequestedLook look;
    return look;
}

} // namespace

void paintVideoWindow(HWND window)
{
    platform::MessageWindow *video = shellWindows().videoWindow;
    if (video == nullptr)
        return;
    const ShellState &state = shellState();
    const std::vector<QRect> areas =
        blackAreas(video->size(), state.videoOpened, state.modalBusy, editorEngine().placement);
    // Any paint of the shell's windows brings VideoWindow up to date: a look it has not yet been
    // repainted whole for asks for that repaint, once. Qt repaints VideoWindow together with the
    // part of its parent beneath it and that parent's paint comes back here, so asking on every
    // paint would have the two repaint each other without end.
    RequestedLook &requested = requestedLook();
    if (requested.window != video->handle() || requested.areas != areas) {
        requested.window = video->handle();
        requested.areas = areas;
        video->update();
    }
    if (window != video->handle())
        return;
    QPainter *painter = video->activePainter();
    if (painter == nullptr)
        return;
    for (const QRect &area : areas)
        painter->fillRect(area, Qt::black);
}
