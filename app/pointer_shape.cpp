// Cursor resources and the pointer-shape rule.
#include "app/pointer_shape.h"

#include "app/shell_state.h"
#include "platform/window/message_window.h"
#include "platform/window/pointer_confinement.h"

#include <QFile>
#include <QPixmap>
#include <QTextStream>

#include <map>

namespace {

// Hot spots of the cursor resources, read once from the resource list "id x y".
const std::map<int, QPoint> &hotSpots()
{
    static const std::map<int, QPoint> spots = [] {
        std::map<int, QPoint> table;
        QFile file(":/cursors/hotspots.txt");
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QTextStream in(&file);
            while (!in.atEnd()) {
                int id = 0, x = 0, y = 0;
                in >> id >> x >> y;
                if (in.status() == QTextStream::Ok && id != 0)
                    table[id] = QPoint(x, y);
            }
        }
        return table;
    }();
    return spots;
}

} // namespace

std::optional<QCursor> loadCursorResource(int id, int sizePx)
{
    QPixmap picture(QString(":/cursors/%1.png").arg(id));
    if (picture.isNull())
        return std::nullopt;
    QPoint hotSpot;
    if (auto found = hotSpots().find(id); found != hotSpots().end())
        hotSpot = found->second;
    if (sizePx > 0 && picture.width() != sizePx) {
        hotSpot = hotSpot * sizePx / picture.width();
        picture = picture.scaled(sizePx, sizePx, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return QCursor(picture, hotSpot.x(), hotSpot.y());
}

void setPointerShape()
{
    ShellState &state = shellState();
    if (!state.loadedCursor)
        reloadPointerShape();
}

void clearLoadedCursor()
{
    shellState().loadedCursor.reset();
    if (shellWindows().mainWindow != nullptr)
        shellWindows().mainWindow->setCursor(Qt::ArrowCursor);
}

void reloadPointerShape(int sizePx)
{
    ShellState &state = shellState();
    state.loadedCursor.reset();
    state.loadedCursor = loadCursorResource(state.cursorResourceId, sizePx);
    if (state.loadedCursor && shellWindows().mainWindow != nullptr)
        shellWindows().mainWindow->setCursor(*state.loadedCursor);
}

void capturePointerForVideoWindow()
{
    // The message is posted when a recording starts; one that ended (or paused) before the
    // message came must not confine the pointer of the editor it left behind.
    const ShellState &state = shellState();
    if (!state.recording || state.recordingPaused)
        return;
    reloadPointerShape(32);
    platform::MessageWindow *video = shellWindows().videoWindow;
    if (video == nullptr)
        return;
    if (const std::optional<QRect> rect = platform::screenRectOf(video->handle()))
        platform::confinePointer(*rect);
    platform::captureMouse(video->handle());
}
