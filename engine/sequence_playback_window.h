// The sequence playback window: the recorded sequences replayed at the output frame's size, with
// Play and Close, and the interruption of a replay while the window is dragged.
#pragma once

#include "platform/window/message.h"
#include "platform/window/window_frame.h"

#include <QDialog>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <functional>

class EditorEngine;
class QWidget;

// Template and controls of the window.
inline constexpr int IDD_SEQUENCE_PLAYBACK = 118;
inline constexpr int IDC_PLAYBACK_PICTURE = 1013;
inline constexpr int IDC_PLAYBACK_PLAY = 1038;
inline constexpr int IDC_PLAYBACK_CLOSE = 1039;

// The timer that restarts an interrupted replay once the window has stopped moving.
inline constexpr std::uintptr_t kMoveSettledTimer = 1500;
inline constexpr std::uint32_t kMoveSettledPeriodMs = 400;

// WM_NCLBUTTONUP, the mouse button released over the title bar or frame. (Not yet among the
// layer's shared message numbers.)
inline constexpr UINT kNonClientButtonUp = 0x00A2;

// What the window reaches of the shell. Every part may be missing.
struct SequencePlaybackShell {
    // Owner of the window; given its standard size and brought to the front at Close.
    QWidget *mainWindow = nullptr;
    // Clears the shell's modalBusy flag; called at Close.
    std::function<void()> clearModalBusy;
};

// The window procedure handles WM_INITDIALOG (run by the constructor), WM_PAINT (the first one
// places the video), WM_COMMAND (BN_CLICKED from 1038 and 1039), WM_SEQUENCE_PLAYBACK_DONE
// from the frame pump or the sound feeder, WM_MOVING, WM_MOVE, WM_NCLBUTTONUP, WM_TIMER
// (timer 1500) and WM_DESTROY (run by the destructor, which moves the video back into
// VideoWindow). Escape and the close box do nothing: the window ends only through Close.
//
// The window is registered: EditorEngine::playbackWindow holds its handle while it is open so
// that the streaming threads can post the end of the play list to it. A move of the window that
// the user makes by dragging its title bar or frame (the primary button held over the window
// manager's frame, as the display server reports it) arrives as WM_MOVING followed by WM_MOVE;
// the window manager's own placement of the window and the program's moves send nothing. The
// button's release ends the drag as WM_NCLBUTTONUP; the 400 ms timer restarts an interrupted
// replay only once the button is up (where the platform reports no button, at once). Every
// message and every call into the engine runs on the user-interface thread.
//
// The window's outer size, frame included, is the output frame plus 20 x 70 pixels; its
// client area is what the window manager's frame leaves of it. Its caption is empty.
//
// The window opens with a replay already running (the caller has started it and waited for the
// frame pump's first pass) and ends with 0 at Close.
class SequencePlaybackWindow final : public QDialog {
    Q_OBJECT

public:
    // Notification code in WM_COMMAND's high word.
    static constexpr std::uint16_t kButtonClicked = 0; // BN_CLICKED

    SequencePlaybackWindow(EditorEngine &engine, SequencePlaybackShell shell);
    ~SequencePlaybackWindow() override;

    HWND handle() const { return handle_; }
    // The picture area (control 1013), the host of the display graph's video window.
    HWND pictureHandle() const { return pictureHandle_; }

    bool videoPlaced() const { return videoPlaced_; }
    bool replayRunning() const { return replayRunning_; }
    bool windowMoving() const { return windowMoving_; }
    bool restartPending() const { return restartPending_; }

    // The window procedure; also reached through handle().
    LRESULT procedure(UINT message, WPARAM wParam, LPARAM lParam);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void initialise();
    void placeVideo();
    void fitFrame();
    void command(int controlId);
    void playListEnded();
    void closeWindow();
    void windowDestroyed();
    void frameMoved();
    void moving();
    void moved();
    void moveSettled(bool fromTimer);
    void startReplay();
    void setPlayEnabled(bool enabled);
    void restoreMainWindow();

    EditorEngine &engine_;
    SequencePlaybackShell shell_;
    HWND handle_ = nullptr;
    HWND pictureHandle_ = nullptr;
    bool videoPlaced_ = false;
    bool replayRunning_ = false;
    bool windowMoving_ = false;
    bool restartPending_ = false;
    // The opening lays the window out; its own moves are no drag.
    bool placing_ = false;
    bool placementQueued_ = false;
    // The outer size the opening gave the window, and the frame's share of it taken so far.
    QSize outerSize_;
    QSize frameTaken_;
    // Sees the end of a drag by the frame.
    platform::FrameDragWatch dragWatch_;
    // Sees the window manager move the frame, which it does while the user drags it.
    platform::FrameMoveWatch frameWatch_;
};

// Shows the window modally over shell.mainWindow and returns when it has been closed and
// destroyed (the video window is back in VideoWindow then). User-interface thread only.
void showSequencePlaybackWindow(EditorEngine &engine, const SequencePlaybackShell &shell);
