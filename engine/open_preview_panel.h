// The Open dialog's preview and orientation panel: a preview of the selected file on a thread
// of its own, the buttons that turn and flip it, its media-position slider and the signature
// check box; on confirmation it hands the chosen shape to the engine.
#pragma once

#include "engine/open_preview_picture.h"
#include "engine/preview_player.h"
#include "platform/window/message.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

class EditorEngine;
class QCheckBox;

namespace platform {
class Event;
class FileOpenDialog;
class Thread;
class TrackBar;
} // namespace platform

// Template and controls of the panel.
inline constexpr int IDD_OPEN_PREVIEW = 154;
inline constexpr int IDC_PREVIEW_POSITION = 1011;
inline constexpr int IDC_PREVIEW_ROTATE = 1047;
inline constexpr int IDC_PREVIEW_HORIZONTAL_FLIP = 1048;
inline constexpr int IDC_PREVIEW_VERTICAL_FLIP = 1049;
inline constexpr int IDC_PREVIEW_SIGNATURE = 1051;
inline constexpr int IDC_PREVIEW_AREA = 1052; // invisible; its top-left corner is the area's
// The buttons' pictures (":/bitmaps/<id>.png", 20 × 20).
inline constexpr int IDB_PREVIEW_ROTATE = 157;
inline constexpr int IDB_PREVIEW_HORIZONTAL_FLIP = 156;
inline constexpr int IDB_PREVIEW_VERTICAL_FLIP = 155;

// What outlives one Open dialog: the preview player and the rule that the first selection
// notice after program start is ignored. UI thread, and the preview thread for the player.
struct OpenPreviewState {
    PreviewPlayer player;
    bool firstSelectionSeen = false;
};

// The panel, a registered window whose procedure the file dialog notifies (WM_NOTIFY with
// CDN_SELCHANGE, CDN_FOLDERCHANGE, CDN_FILEOK) and the preview thread posts WM_PREVIEW_DONE
// to (wParam 0, lParam 1 on success, 0 on failure). Its controls reach the procedure as
// WM_COMMAND (buttons, check box) and WM_HSCROLL (slider).
//
// Threads: everything here runs on the user-interface thread except the preview thread, which
// opens the player, composes the first frame, draws it into the picture area and reports
// through previewOk, the two events and the posted message. The panel touches the player only
// once the thread has reported: a new selection, a button or the slider wait for it without a
// time limit, the confirmation for 200 ms. No preview thread outlives the panel: its
// destructor (the dialog ending either way) waits for one still running and closes the
// preview. Cancelling changes nothing in the engine.
class OpenPreviewPanel final : public QWidget {
    Q_OBJECT

public:
    // Notification codes in WM_COMMAND's high word.
    static constexpr std::uint16_t kButtonClicked = 0; // BN_CLICKED

    // Builds the panel for the dialog, which asks the panel's procedure (runs WM_INITDIALOG).
    // The player takes the engine's signature text.
    OpenPreviewPanel(EditorEngine &engine, OpenPreviewState &state, platform::FileOpenDialog &dialog);
    ~OpenPreviewPanel() override;

    HWND handle() const { return handle_; }
    LRESULT procedure(UINT message, WPARAM wParam, LPARAM lParam);

    // For tests and the screenshot tool: the picture area as last drawn, whether the last
    // preview succeeded and is open, and whether a preview thread exists.
    const PreviewPictureArea &pictureArea() const { return area_; }
    bool isPreviewOk() const { return previewOk.load(std::memory_order_relaxed); }
    bool hasPreviewThread() const { return previewThread != nullptr; }
    // Top-left corner of the picture area in the panel.
    QPoint pictureAreaOrigin() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void initialise();
    LRESULT notified(int code);
    void selectionChanged();
    void folderChanged();
    void confirmed();
    void previewDone(bool succeeded);
    void command(int controlId);
    void positionMoved();
    // Waits (milliseconds, platform::kInfinite for no limit) for the preview thread's report;
    // previewOk becomes whether it succeeded in time. The thread is joined either way, so none
    // is left: one late past the time-out counts as failed and its preview is closed.
    void finishPreviewThread(std::uint32_t timeoutMs);
    // The thread has reported and a preview is open: the player may be used.
    bool previewReady();
    void drawComposedFrame();
    void setControlsEnabled(bool on);

    EditorEngine &engine_;
    OpenPreviewState &state_;
    platform::FileOpenDialog &dialog_;
    HWND handle_ = nullptr;
    platform::TrackBar *slider_ = nullptr;
    QCheckBox *signatureBox_ = nullptr;
    PreviewPictureArea area_;

    std::unique_ptr<platform::Thread> previewThread;
    // The last preview succeeded and is open. Preview thread and UI.
    std::atomic<bool> previewOk{false};
    std::shared_ptr<platform::Event> previewSucceeded; // auto-reset
    std::shared_ptr<platform::Event> previewFailed;    // auto-reset
    QImage defaultPicture;
};
