// Placing the display graph's video window, and the reset of an interrupted replay.
#include "engine/editor_engine.h"

#include <QSize>
#include <QWidget>

#include "engine/video_placement.h"
#include "platform/com/com_ptr.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/video_window.h"
#include "platform/window/window_registry.h"

namespace {

// The display graph's video window made a child of `host`; none without a graph.
ComPtr<IVideoWindow> ownVideoWindow(IGraphBuilder *graph, HWND host)
{
    ComPtr<IVideoWindow> window;
    if (FAILED(ComPtr<IGraphBuilder>(graph).queryInterface(IID_IVideoWindow, window)) || !window)
        return {};
    window->put_Owner(reinterpret_cast<OAHWND>(host));
    window->put_WindowStyle(WS_CHILD);
    return window;
}

// The host's client area, in pixels; empty for a handle that names no widget.
QSize clientSize(HWND host)
{
    QObject *object = host != nullptr ? platform::windowObject(host) : nullptr;
    if (object == nullptr || !object->isWidgetType())
        return {0, 0};
    return static_cast<QWidget *>(object)->rect().size();
}

// Letterboxes the window (when there is one) into the host's client area; the placement used.
PicturePlacement placeLetterboxed(IVideoWindow *window, HWND host, std::int32_t frameWidth,
                                  std::int32_t frameHeight)
{
    const QSize client = clientSize(host);
    const PicturePlacement p = letterboxPlacement(client.width(), client.height(), frameWidth, frameHeight);
    if (window != nullptr)
        window->SetWindowPosition(static_cast<LONG>(p.left), static_cast<LONG>(p.top),
                                  static_cast<LONG>(p.width), static_cast<LONG>(p.height));
    return p;
}

} // namespace

// The window calls' results are not examined: a graph without a video renderer simply shows
// nothing, and the placement is still recorded for the pointer capture.
void EditorEngine::fitVideoWindow(HWND host)
{
    const ComPtr<IVideoWindow> window = ownVideoWindow(displayGraph.get(), host);
    placement = placeLetterboxed(window.get(), host, frameWidth, frameHeight);
    if (window)
        window->put_Visible(OATRUE);
}

void EditorEngine::fitPlaybackVideo(HWND host)
{
    const ComPtr<IVideoWindow> window = ownVideoWindow(displayGraph.get(), host);
    if (playingSequences.load(std::memory_order_relaxed)) {
        // The replay is shown at the output frame's own size; placement keeps describing
        // VideoWindow.
        if (window)
            window->SetWindowPosition(0, 0, frameWidth, frameHeight);
    } else {
        placement = placeLetterboxed(window.get(), host, frameWidth, frameHeight);
    }
    if (window)
        window->put_Visible(OATRUE);
}

void EditorEngine::showDisplayVideo()
{
    ComPtr<IVideoWindow> window;
    if (SUCCEEDED(ComPtr<IGraphBuilder>(displayGraph).queryInterface(IID_IVideoWindow, window)) && window)
        window->put_Visible(OATRUE);
}

void EditorEngine::resetSequencePlayback()
{
    constexpr auto relaxed = std::memory_order_relaxed;
    playbackStreamFinished.store(false, relaxed);
    setSoundSourceActive(false);
    titleFramesLeft.store(0, relaxed);
    sequencesToStart.store(playListCount.load(relaxed), relaxed);
    soundTracksToStart.store(playListCount.load(relaxed), relaxed);
    currentSequenceIndex.store(0, relaxed);
    setPlaybackMode(PlaybackMode::Preview);
    playerState.store(PS_STOP, relaxed);
}
