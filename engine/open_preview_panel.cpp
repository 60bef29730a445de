// The Open dialog's preview panel: its template, its procedure and the preview thread.
#include "engine/open_preview_panel.h"

#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "engine/position_slider.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/track_bar.h"
#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <array>
#include <string>
#include <utility>

namespace {

// The flag carries no data for others: the user-interface thread uses the player only after the
// event wait or the join in finishPreviewThread, and those order the player's fields between the
// threads. So previewOk itself needs nothing stronger.
constexpr auto relaxed = std::memory_order_relaxed;

// A preview that has not opened this long after the user confirms is given up.
constexpr std::uint32_t kConfirmWaitMs = 200;
// The path buffer holds 260 characters with its terminator; a longer path is no selection.
constexpr qsizetype kMaxPathBytes = 259;
// The sunken edge lies this far outside the picture area.
constexpr int kEdgeGap = 3;
// In pixels, used both for scaling the bitmap and for the icon size, so that the button does not
// scale it again.
constexpr int kButtonPictureSide = 20;
// The wParam of TBM_SETPOS: non-zero makes the track bar redraw at its new position.
constexpr WPARAM kRedraw = 1;

// What setControlsEnabled switches together. The picture area marker is left out because it is
// never used as a control, only for its position.
constexpr std::array<int, 5> kPreviewControls{IDC_PREVIEW_ROTATE, IDC_PREVIEW_HORIZONTAL_FLIP,
                                              IDC_PREVIEW_VERTICAL_FLIP, IDC_PREVIEW_POSITION,
                                              IDC_PREVIEW_SIGNATURE};

// Built on the first call and shared by later panels. Items with id 0 are captions and frames that
// nothing here looks up; the others are found again by their id, so an id changed here must change
// in the constructor, initialise and command as well.
const platform::DialogTemplate &previewTemplate()
{
    using platform::ControlKind;
    // The picture area on the left, the orientation buttons beside it, the slider and the
    // signature box underneath.
    static const platform::DialogTemplate layout{
        IDD_OPEN_PREVIEW,
        "",
        214,
        156,
        {
            {IDC_PREVIEW_AREA, ControlKind::StaticText, "", 6, 6, 108, 100, true},
            {0, ControlKind::GroupBox, "Video orientation", 120, 2, 92, 100},
            {IDC_PREVIEW_ROTATE, ControlKind::PushButton, "", 126, 16, 16, 14},
            {0, ControlKind::StaticText, "90° Rotation", 146, 19, 62, 8},
            {IDC_PREVIEW_HORIZONTAL_FLIP, ControlKind::PushButton, "", 126, 44, 16, 14},
            {0, ControlKind::StaticText, "Horizontal Flip", 146, 47, 62, 8},
            {IDC_PREVIEW_VERTICAL_FLIP, ControlKind::PushButton, "", 126, 72, 16, 14},
            {0, ControlKind::StaticText, "Vertical Flip", 146, 75, 62, 8},
            {0, ControlKind::GroupBox, "Media position", 4, 110, 208, 28},
            {IDC_PREVIEW_POSITION, ControlKind::TrackBar, "", 10, 121, 196, 13},
            {IDC_PREVIEW_SIGNATURE, ControlKind::CheckBox, "Orvane Web Site Signature", 6, 143, 140, 10},
        }};
    return layout;
}

// What the preview thread works with; the panel outlives the thread.
struct PreviewJob {
    // A copy of its own, since the local variables of selectionChanged are gone while the thread
    // still opens the file.
    std::string path;
    HWND panel;
    PreviewPlayer *player;
    std::atomic<bool> *previewOk;
    PreviewPictureArea *area;
    QImage defaultPicture;
    platform::Event *succeeded;
    platform::Event *failed;
};

// Either branch finishes with the player, the picture area and previewOk before it sets its event,
// because from that moment the user-interface thread may take the player over. The posted message
// may come before or after the event: previewDone waits for the thread itself and does not rely on
// their order.
unsigned previewThreadMain(const PreviewJob &job)
{
    PreviewPlayer &player = *job.player;
    // A result of 0 means opened; any other value takes the failure branch, which closes the
    // player again and shows the "Preview" picture.
    if (player.open(job.path.c_str()) == 0) {
        player.seek(0);
        job.previewOk->store(true, relaxed);
        const PixelBuffer &frame = player.compose();
        job.area->draw(topDownImage(frame, player.frameWidth, player.frameHeight));
        platform::postMessage(job.panel, WM_PREVIEW_DONE, 0, 1);
        job.succeeded->set();
    } else {
        player.close();
        job.area->draw(job.defaultPicture);
        job.previewOk->store(false, relaxed);
        job.failed->set();
        platform::postMessage(job.panel, WM_PREVIEW_DONE, 0, 0);
    }
    return 0;
}

} // namespace

// The order matters: the controls must exist before they are looked up, and slider_ and
// defaultPicture must be ready before a selection can start a thread. WM_INITDIALOG therefore
// comes last, sent by a direct call.
OpenPreviewPanel::OpenPreviewPanel(EditorEngine &engine, OpenPreviewState &state,
                                   platform::FileOpenDialog &dialog)
    : engine_(engine), state_(state), dialog_(dialog)
{
    platform::buildDialogContents(this, previewTemplate());
    setFixedSize(size());
    slider_ = qobject_cast<platform::TrackBar *>(platform::findControl(this, IDC_PREVIEW_POSITION));
    signatureBox_ = qobject_cast<QCheckBox *>(platform::findControl(this, IDC_PREVIEW_SIGNATURE));
    // Set while no preview thread exists, so the player can be written here without waiting.
    state_.player.signatureText = engine_.signatureText;

    // The callback holds a bare pointer to the panel, which is why the destructor has to
    // unregister the window.
    handle_ = platform::registerWindow(this, [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return procedure(message, wParam, lParam);
    });
    // Only user clicks arrive this way: setChecked does not emit clicked, so clearing the
    // signature box in selectionChanged or folderChanged runs no command.
    for (int id : {IDC_PREVIEW_ROTATE, IDC_PREVIEW_HORIZONTAL_FLIP, IDC_PREVIEW_VERTICAL_FLIP,
                   IDC_PREVIEW_SIGNATURE}) {
        if (auto *button = qobject_cast<QAbstractButton *>(platform::findControl(this, id)))
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                // The low word is the control's id and the high word the notification code, so the
                // rotate button sends 1047 with 0 above it.
                procedure(WM_COMMAND, MAKEWPARAM(static_cast<std::uint16_t>(id), kButtonClicked), 0);
            });
    }
    // The position handed over is ignored, as positionMoved asks the slider for it.
    if (slider_ != nullptr)
        slider_->onMoved = [this](int) { procedure(WM_HSCROLL, 0, 0); };

    procedure(WM_INITDIALOG, 0, 0);
}

OpenPreviewPanel::~OpenPreviewPanel()
{
    // The dialog ends (confirmed or cancelled): no preview may go on behind it.
    finishPreviewThread(platform::kInfinite);
    // The height is tested as well because folderChanged clears previewOk without closing the
    // player; the flag alone would leave such a preview open after the dialog.
    if (previewOk.exchange(false, relaxed) || state_.player.videoHeight != 0)
        state_.player.close();
    // Comes after the wait, so that no thread is left that could post to the handle.
    platform::unregisterWindow(handle_);
}

// The single entry for the dialog's notices, the thread's message and the panel's own controls.
// Apart from WM_INITDIALOG, which gives 1, each message handled here returns 0, as do unknown
// ones.
LRESULT OpenPreviewPanel::procedure(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        initialise();
        return 1;
    case WM_NOTIFY: {
        const auto *header = reinterpret_cast<const NMHDR *>(lParam);
        return header != nullptr ? notified(header->code) : 0;
    }
    case WM_PREVIEW_DONE:
        previewDone(lParam == 1);
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == kButtonClicked)
            command(LOWORD(wParam));
        return 0;
    case WM_HSCROLL:
        positionMoved();
        return 0;
    default:
        return 0;
    }
}

// Without the marker control the origin falls back to (0, 0).
QPoint OpenPreviewPanel::pictureAreaOrigin() const
{
    const QWidget *marker = platform::findControl(this, IDC_PREVIEW_AREA);
    return marker != nullptr ? marker->pos() : QPoint();
}

void OpenPreviewPanel::initialise()
{
    previewThread.reset();
    previewSucceeded = std::make_shared<platform::Event>();
    previewFailed = std::make_shared<platform::Event>();
    setControlsEnabled(false);
    const std::array<std::pair<int, int>, 3> pictures{
        {{IDC_PREVIEW_ROTATE, IDB_PREVIEW_ROTATE},
         {IDC_PREVIEW_HORIZONTAL_FLIP, IDB_PREVIEW_HORIZONTAL_FLIP},
         {IDC_PREVIEW_VERTICAL_FLIP, IDB_PREVIEW_VERTICAL_FLIP}}};
    for (const auto &[control, bitmap] : pictures) {
        if (auto *button = qobject_cast<QAbstractButton *>(platform::findControl(this, control))) {
            const QPixmap picture(QStringLiteral(":/bitmaps/%1.png").arg(bitmap));
            button->setIcon(QIcon(picture.scaled(kButtonPictureSide, kButtonPictureSide)));
            button->setIconSize(QSize(kButtonPictureSide, kButtonPictureSide));
        }
    }
    // Made before any selection, because each job takes a copy of it for the failure case.
    defaultPicture = defaultPreviewPicture();
    area_.draw(defaultPicture);
}

LRESULT OpenPreviewPanel::notified(int code)
{
    switch (code) {
    case platform::CDN_SELCHANGE:
        selectionChanged();
        return 0;
    case platform::CDN_FOLDERCHANGE:
        folderChanged();
        return 0;
    case platform::CDN_FILEOK:
        confirmed();
        return 0; // the dialog may close
    default:
        return 0;
    }
}

// Replaces the current preview: waits for the old thread, closes what it opened, then starts a new
// one. The wait must come before the close, or the player would be closed while the thread is
// still opening it.
void OpenPreviewPanel::selectionChanged()
{
    // The flag lives in OpenPreviewState, so only the first notice of the first dialog is skipped,
    // not the first of each dialog.
    if (!state_.firstSelectionSeen) {
        state_.firstSelectionSeen = true;
        return;
    }
    signatureBox_->setChecked(false);
    finishPreviewThread(platform::kInfinite);
    if (previewOk.load(relaxed)) {
        state_.player.close();
        previewOk.store(false, relaxed);
    }

    const QByteArray spec = dialog_.selectedSpec().toUtf8();
    const QByteArray path = dialog_.selectedFilePath().toUtf8();
    // The length is counted in UTF-8 bytes, not letters: 130 letters of two bytes each make 260
    // and are refused.
    if (spec.isEmpty() || path.isEmpty() || path.size() > kMaxPathBytes)
        return;

    PreviewJob job{path.toStdString(),
                   handle_,
                   &state_.player,
                   &previewOk,
                   &area_,
                   defaultPicture,
                   previewSucceeded.get(),
                   previewFailed.get()};
    auto thread = std::make_unique<platform::Thread>();
    // The thread is kept only if it started. Otherwise previewThread stays null and
    // finishPreviewThread returns at once, instead of waiting for an event that nobody would set.
    if (thread->start([job = std::move(job)] { return previewThreadMain(job); }))
        previewThread = std::move(thread);
}

void OpenPreviewPanel::folderChanged()
{
    previewOk.store(false, relaxed);
    signatureBox_->setChecked(false);
}

// Hands the engine the shape of an open preview, or mode 0, size 0 × 0 and no signature when there
// is none. A preview that reports only after 250 ms counts as none, even if it opened.
void OpenPreviewPanel::confirmed()
{
    finishPreviewThread(kConfirmWaitMs);
    if (previewOk.load(relaxed)) {
        PreviewPlayer &player = state_.player;
        player.close();
        previewOk.store(false, relaxed);
        engine_.setOutputGeometry(player.orientation, player.frameWidth, player.frameHeight,
                                  player.signatureOn);
    } else {
        engine_.setOutputGeometry(0, 0, 0, false);
    }
    // A later paint finds the null image and draws a fresh default picture instead.
    defaultPicture = QImage();
}

void OpenPreviewPanel::finishPreviewThread(std::uint32_t timeoutMs)
{
    // No thread means the last result has already been taken; previewOk keeps its value, so
    // repeated calls change nothing.
    if (!previewThread)
        return;
    // The order gives the result its meaning: index 0 is success, index 1 failure. The events
    // reset themselves when the wait takes them, so the next preview starts with both unset.
    const std::array<platform::Event *, 2> reports{previewSucceeded.get(), previewFailed.get()};
    const int which = platform::waitAny(reports, timeoutMs);
    if (which == platform::kWaitTimeout) {
        // Too late: the result is failure, but the thread still runs and must end here, and
        // the preview it may yet open is closed again.
        previewThread->join(platform::kInfinite);
        previewThread.reset();
        // The late thread has set one of the events with nobody waiting. Left set, it would answer
        // the wait for the next preview before that one had finished.
        previewSucceeded->reset();
        previewFailed->reset();
        state_.player.close();
        previewOk.store(false, relaxed);
        return;
    }
    previewOk.store(which == 0, relaxed);
    // The report is the thread's last use of the player; joining only waits for its return.
    previewThread.reset();
}

// May block until a running preview reports; after that the thread is gone and later calls return
// at once.
bool OpenPreviewPanel::previewReady()
{
    finishPreviewThread(platform::kInfinite);
    return state_.player.videoHeight != 0;
}

void OpenPreviewPanel::previewDone(bool succeeded)
{
    // A report may arrive after a newer selection has started another thread: take that one's
    // result first, so that the player is never read while a thread works on it.
    finishPreviewThread(platform::kInfinite);
    // Both are needed, as the message may belong to an older selection. If the old one succeeded
    // and the new one failed, previewOk is false and the controls go off. If the old one failed
    // and the new one succeeded, they stay off until the new one's own message arrives.
    if (succeeded && previewOk.load(relaxed)) {
        if (slider_ != nullptr)
            postPositionSliderRange(slider_->handle(), state_.player.frameCount);
        setControlsEnabled(true);
    } else {
        if (slider_ != nullptr)
            platform::sendMessage(slider_->handle(), TBM_SETPOS, kRedraw, 0);
        setControlsEnabled(false);
    }
    // The thread is joined by now, so the coming paintEvent composes the picture afresh.
    update();
}

void OpenPreviewPanel::command(int controlId)
{
    if (!previewReady())
        return;
    PreviewPlayer &player = state_.player;
    switch (controlId) {
    case IDC_PREVIEW_ROTATE:
        player.rotate();
        break;
    case IDC_PREVIEW_HORIZONTAL_FLIP:
        player.flip(false);
        break;
    case IDC_PREVIEW_VERTICAL_FLIP:
        player.flip(true);
        break;
    case IDC_PREVIEW_SIGNATURE:
        player.setSignature(signatureBox_->isChecked());
        break;
    default:
        // An unknown id changes nothing, so there is nothing to redraw.
        return;
    }
    drawComposedFrame();
}

void OpenPreviewPanel::positionMoved()
{
    if (!previewReady() || slider_ == nullptr)
        return;
    state_.player.seek(platform::sendMessage(slider_->handle(), TBM_GETPOS, 0, 0));
    drawComposedFrame();
}

void OpenPreviewPanel::drawComposedFrame()
{
    PreviewPlayer &player = state_.player;
    area_.draw(topDownImage(player.compose(), player.frameWidth, player.frameHeight));
    update();
}

void OpenPreviewPanel::setControlsEnabled(bool on)
{
    for (int id : kPreviewControls) {
        if (QWidget *control = platform::findControl(this, id))
            control->setEnabled(on);
    }
}

void OpenPreviewPanel::paintEvent(QPaintEvent *)
{
    // The picture itself is redrawn only when no preview thread works on the player; while
    // one does, the area shows what was drawn last.
    if (!previewThread) {
        // previewOk alone decides too little and the height alone too much: after a folder change
        // the player may still be open, yet the default picture is to be shown.
        if (previewOk.load(relaxed) && state_.player.videoHeight != 0) {
            PreviewPlayer &player = state_.player;
            area_.draw(topDownImage(player.compose(), player.frameWidth, player.frameHeight));
        } else {
            area_.draw(defaultPicture.isNull() ? defaultPreviewPicture() : defaultPicture);
        }
    }

    const QPoint origin = pictureAreaOrigin();
    QPainter painter(this);
    // A sunken inner edge: shadow on the top and left, light on the bottom and right.
    const int left = origin.x() - kEdgeGap;
    // With the area's corner at (10, 10) the picture covers 10 to 170 and the edge lies at 7 and
    // 173 (10 + 161 + 3 - 1), which leaves two free pixels between them on every side.
    const int top = origin.y() - kEdgeGap;
    const int right = origin.x() + kPreviewAreaSide + kEdgeGap - 1;
    const int bottom = origin.y() + kPreviewAreaSide + kEdgeGap - 1;
    painter.setPen(palette().color(QPalette::Dark));
    // The dark lines stop one pixel short, leaving the top right and bottom left corners to the
    // light lines.
    painter.drawLine(left, top, right - 1, top);
    painter.drawLine(left, top, left, bottom - 1);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(left, bottom, right, bottom);
    painter.drawLine(right, top, right, bottom);
    // Paints from a copy, so the area's lock is not held while the widget is drawn.
    painter.drawImage(origin, area_.snapshot());
}
