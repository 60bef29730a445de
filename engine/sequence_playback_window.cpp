// The sequence playback window: its template, its layout at opening and its procedure.
#include "engine/sequence_playback_window.h"

#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/window/window_frame.h"
#include "platform/window/window_registry.h"
#include "platform/window/window_timer.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QMetaObject>
#include <QMoveEvent>

#include <utility>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Margins around the picture in the window's outer size: 20 pixels across, 70 below and above it
// together (the buttons' row and the window manager's frame with its title bar).
constexpr int kSideMarginPx = 20;
constexpr int kVerticalMarginPx = 70;
constexpr int kPictureLeftPx = 10;
constexpr int kPictureTopPx = 10;
// The window opens this far above where it would have stood, so the buttons stay in reach.
constexpr int kRaiseAtOpeningPx = 40;
constexpr int kButtonWidthPx = 40;
constexpr int kButtonHeightPx = 20;
constexpr int kButtonRowGapPx = 20;
constexpr int kPlayOffsetPx = -50;
constexpr int kCloseOffsetPx = 10;

// The main window's standard client size, which the playback leaves it in.
constexpr QSize kMainWindowClient{535, 500};

const platform::DialogTemplate &playbackTemplate()
{
    using platform::ControlKind;
    // Only the ids matter: opening lays the controls out for the output frame.
    static const platform::DialogTemplate layout{
        IDD_SEQUENCE_PLAYBACK,
        "",
        235,
        215,
        {
            {IDC_PLAYBACK_PICTURE, ControlKind::StaticPicture, "", 7, 7, 221, 172},
            {IDC_PLAYBACK_PLAY, ControlKind::PushButton, "Play", 67, 187, 40, 14},
            {IDC_PLAYBACK_CLOSE, ControlKind::PushButton, "Close", 127, 187, 40, 14},
        }};
    return layout;
}

} // namespace

SequencePlaybackWindow::SequencePlaybackWindow(EditorEngine &engine, SequencePlaybackShell shell)
    : QDialog(shell.mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), engine_(engine),
      shell_(std::move(shell)), dragWatch_(this), frameWatch_(this, [this] { frameMoved(); })
{
    platform::buildDialogContents(this, playbackTemplate());
    // Shown by the opening itself, before exec() runs its loop: modal from the first show.
    setWindowModality(Qt::ApplicationModal);

    handle_ = platform::registerWindow(this, [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return procedure(message, wParam, lParam);
    });
    QWidget *picture = platform::findControl(this, IDC_PLAYBACK_PICTURE);
    pictureHandle_ = platform::windowHandle(picture);
    if (pictureHandle_ == nullptr) {
        // The picture area only hosts the video window; it handles no message of its own.
        pictureHandle_ = platform::registerWindow(picture, [](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
    }

    for (int id : {IDC_PLAYBACK_PLAY, IDC_PLAYBACK_CLOSE}) {
        if (auto *button = qobject_cast<QAbstractButton *>(platform::findControl(this, id)))
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                procedure(WM_COMMAND, MAKEWPARAM(static_cast<std::uint16_t>(id), kButtonClicked), 0);
            });
    }

    procedure(WM_INITDIALOG, 0, 0);
}

SequencePlaybackWindow::~SequencePlaybackWindow()
{
    procedure(WM_DESTROY, 0, 0);
    platform::killTimer(handle_, kMoveSettledTimer);
    dragWatch_.stop();
    platform::unregisterWindow(pictureHandle_);
    platform::unregisterWindow(handle_);
}

LRESULT SequencePlaybackWindow::procedure(UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
    switch (message) {
    case WM_INITDIALOG:
        initialise();
        return 1;
    case WM_PAINT:
        if (!videoPlaced_)
            placeVideo();
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == kButtonClicked)
            command(LOWORD(wParam));
        return 0;
    case WM_SEQUENCE_PLAYBACK_DONE:
        playListEnded();
        return 0;
    case WM_MOVING:
        moving();
        return 1;
    case WM_MOVE:
        moved();
        return 0;
    case kNonClientButtonUp:
        moveSettled(false);
        return 0;
    case WM_TIMER:
        if (wParam == kMoveSettledTimer)
            moveSettled(true);
        return 0;
    case WM_DESTROY:
        windowDestroyed();
        return 0;
    default:
        return 0;
    }
}

void SequencePlaybackWindow::reject() {}

void SequencePlaybackWindow::closeEvent(QCloseEvent *event)
{
    // Only Close ends the window: it puts the replay and the main window back in order.
    event->ignore();
}

void SequencePlaybackWindow::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (videoPlaced_ || placementQueued_)
        return;
    // Moving the video window into the picture area changes the widget tree, which must not
    // happen while that tree is being painted: the placement runs just after this paint.
    placementQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            placementQueued_ = false;
            // Painted means mapped, and framed when a window manager runs.
            fitFrame();
            frameWatch_.refresh();
            procedure(WM_PAINT, 0, 0);
        },
        Qt::QueuedConnection);
}

void SequencePlaybackWindow::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    if (placing_ || !isVisible())
        return;
    // The window manager reports its frame with its first placement.
    fitFrame();
    frameWatch_.refresh();
}

void SequencePlaybackWindow::frameMoved()
{
    if (placing_ || !isVisible())
        return;
    // Only the user's drag by the title bar or frame counts: the window manager placing the
    // window when it maps it, or the program moving it, is no drag.
    if (!dragWatch_.active() && !platform::primaryButtonHeldOverFrame(this))
        return;
    // The window manager keeps the button's release over the frame; the watch sees it.
    dragWatch_.start([this] { procedure(kNonClientButtonUp, 0, 0); });
    const QPoint position = frameGeometry().topLeft();
    procedure(WM_MOVING, 0, 0);
    procedure(WM_MOVE, 0,
              MAKELPARAM(static_cast<std::uint16_t>(position.x()), static_cast<std::uint16_t>(position.y())));
}

void SequencePlaybackWindow::initialise()
{
    placing_ = true;
    platform::showEmptyCaption(this);
    show();
    frameWatch_.refresh();
    setPlayEnabled(false);

    const std::int32_t frameWidth = engine_.frameWidth;
    const std::int32_t frameHeight = engine_.frameHeight;
    const int windowWidth = frameWidth + kSideMarginPx;
    const QRect shown = frameGeometry();
    outerSize_ = QSize(windowWidth, frameHeight + kVerticalMarginPx);
    frameTaken_ = platform::fitOuterSize(this, outerSize_);
    move(shown.x(), shown.y() - kRaiseAtOpeningPx);

    platform::findControl(this, IDC_PLAYBACK_PICTURE)
        ->setGeometry(kPictureLeftPx, kPictureTopPx, frameWidth, frameHeight);
    const int buttonTop = frameHeight + kButtonRowGapPx;
    const int middle = windowWidth / 2;
    platform::findControl(this, IDC_PLAYBACK_PLAY)
        ->setGeometry(middle + kPlayOffsetPx, buttonTop, kButtonWidthPx, kButtonHeightPx);
    platform::findControl(this, IDC_PLAYBACK_CLOSE)
        ->setGeometry(middle + kCloseOffsetPx, buttonTop, kButtonWidthPx, kButtonHeightPx);
    placing_ = false;

    engine_.playbackWindow.store(handle_, relaxed);
    replayRunning_ = true;
    engine_.fitPlaybackVideo(pictureHandle_);
}

void SequencePlaybackWindow::fitFrame()
{
    // Until the window manager has framed the window its client had the whole outer size.
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame != frameTaken_)
        frameTaken_ = platform::fitOuterSize(this, outerSize_);
}

void SequencePlaybackWindow::placeVideo()
{
    engine_.showDisplayVideo();
    engine_.fitPlaybackVideo(pictureHandle_);
    videoPlaced_ = true;
}

void SequencePlaybackWindow::command(int controlId)
{
    if (controlId == IDC_PLAYBACK_PLAY)
        startReplay();
    else if (controlId == IDC_PLAYBACK_CLOSE)
        closeWindow();
}

void SequencePlaybackWindow::playListEnded()
{
    replayRunning_ = false;
    setPlayEnabled(true);
    engine_.seekToFrame(0);
    engine_.setPlaybackMode(PlaybackMode::Preview);
}

void SequencePlaybackWindow::closeWindow()
{
    if (replayRunning_) {
        engine_.seekToFrame(0);
        // The graph stops before the counters go back, so no pump runs while they change.
        engine_.stopDisplayGraph();
        engine_.setPlaybackMode(PlaybackMode::Preview);
        engine_.resetSequencePlayback();
    }
    engine_.stopDisplayGraph();
    if (shell_.clearModalBusy)
        shell_.clearModalBusy();
    restoreMainWindow();
    // A restart still waiting for the drag to settle must not fire into a closed window.
    platform::killTimer(handle_, kMoveSettledTimer);
    dragWatch_.stop();
    hide();
    videoPlaced_ = false;
    windowMoving_ = false;
    done(0);
}

void SequencePlaybackWindow::windowDestroyed()
{
    engine_.fitVideoWindow(engine_.videoWindow);
    windowMoving_ = false;
    if (isVisible())
        done(0);
}

void SequencePlaybackWindow::moving()
{
    if (replayRunning_ && windowMoving_) {
        engine_.stop();
        engine_.setPlaybackMode(PlaybackMode::Preview);
    } else {
        windowMoving_ = true;
    }
    platform::setTimer(handle_, kMoveSettledTimer, kMoveSettledPeriodMs);
}

void SequencePlaybackWindow::moved()
{
    if (!(replayRunning_ && windowMoving_))
        return;
    engine_.stopDisplayGraph();
    engine_.resetSequencePlayback();
    engine_.requestPacingReset();
    replayRunning_ = false;
    setPlayEnabled(true);
    restartPending_ = true;
}

void SequencePlaybackWindow::moveSettled(bool fromTimer)
{
    // Ticks while nothing waits for a restart do nothing; the timer then runs on until the
    // next restart or the window's end.
    if (!restartPending_)
        return;
    // While the button still holds the frame the drag goes on, however long the pointer rests:
    // the release restarts the replay.
    if (fromTimer && dragWatch_.active())
        return;
    startReplay();
    restartPending_ = false;
    if (fromTimer)
        platform::killTimer(handle_, kMoveSettledTimer);
}

// The replay starts again from the first sequence of the play list.
void SequencePlaybackWindow::startReplay()
{
    setPlayEnabled(false);
    // When the sound ended after the picture, the end of the list left the counters where the
    // last sequence had them; a replay from there would run past the end of the list.
    if (engine_.sequencesToStart.load(relaxed) != engine_.playListCount.load(relaxed)) {
        engine_.stopDisplayGraph();
        engine_.resetSequencePlayback();
    }
    engine_.setSoundSourceActive(true);
    engine_.setPlaybackMode(PlaybackMode::SequencePlayback);
    engine_.startSequencePlayback();
    replayRunning_ = true;
}

void SequencePlaybackWindow::setPlayEnabled(bool enabled)
{
    if (QWidget *play = platform::findControl(this, IDC_PLAYBACK_PLAY))
        play->setEnabled(enabled);
}

void SequencePlaybackWindow::restoreMainWindow()
{
    QWidget *main = shell_.mainWindow;
    if (main == nullptr)
        return;
    platform::placeClientArea(main, main->frameGeometry().topLeft(), kMainWindowClient);
    main->raise();
    main->activateWindow();
}

void showSequencePlaybackWindow(EditorEngine &engine, const SequencePlaybackShell &shell)
{
    SequencePlaybackWindow window(engine, shell);
    window.exec();
}
