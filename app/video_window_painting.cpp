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

void paintVideoWindow(HWND window)
{
    platform::MessageWindow *video = shellWindows().videoWindow;
    if (video == nullptr)
        return;
    if (window != video->handle()) {
        video->update();
        return;
    }
    QPainter *painter = video->activePainter();
    if (painter == nullptr)
        return;
    const ShellState &state = shellState();
    for (const QRect &area : blackAreas(video->size(), state.videoOpened, state.modalBusy, editorEngine().placement))
        painter->fillRect(area, Qt::black);
}
