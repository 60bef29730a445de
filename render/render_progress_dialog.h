// The "Video compression progression" dialog: it drives a render from start to end or cancel.
#pragma once

#include "platform/window/message.h"
#include "render/render_request.h"

#include <QDialog>

#include <string>

class EditorEngine;

namespace platform {
class ListView;
}

// Template and controls of the dialog.
inline constexpr int IDD_RENDER_PROGRESS = 104;
inline constexpr int IDC_RENDER_PROGRESS_BAR = 1024;

// What the dialog reaches of the shell's windows; any part may be missing (nullptr).
struct RenderProgressShell {
    QWidget *mainWindow = nullptr;              // owner of the Cancel confirmation
    QWidget *listPanel = nullptr;               // owner of the dialog
    platform::ListView *sequenceList = nullptr; // its rows (or selected rows) are rendered
};

// The dialog window. Its procedure handles WM_INITDIALOG (run by the constructor; lParam points
// to the RenderRequest), WM_RENDER_DONE (WM_USER, posted by whichever stream of the render ends
// second), WM_COMMAND with IDCANCEL (its Cancel button, also Escape) and WM_CLOSE (the close
// box, handled as Cancel). The progress bar (control 1024, a platform::ProgressBar) takes the
// PBM_* messages that the frame pump and the sound feeder post.
//
// Opening starts the render (EditorEngine::startRender). When that fails, the failure has been
// shown already: the dialog tears the render down, restores the display graph and ends with 1
// before it is ever shown. The end of the render tears down, restores the display graph and
// ends with 0, keeping the file. A Cancel confirmed with OK does the same, stops the player and
// deletes the file; answered with Cancel, the render goes on. A render end that arrives while the
// confirmation is up ends the render as finished, and the answer is then ignored.
//
// The dialog is registered as a window (handle()): the engine's progressWindow while the render
// runs; messages posted after it is gone are dropped. User-interface thread only.
class RenderProgressDialog final : public QDialog {
    Q_OBJECT

public:
    enum class State { Preparing, Failed, Running, Finished, Cancelled };

    RenderProgressDialog(EditorEngine &engine, RenderProgressShell shell, const RenderRequest &request);
    ~RenderProgressDialog() override;

    HWND handle() const { return handle_; }
    State state() const { return state_; }

    LRESULT procedure(UINT message, WPARAM wParam, LPARAM lParam);

public slots:
    // Escape is the Cancel button.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void initialise(const RenderRequest &request);
    void renderEnded();
    void cancel();
    void tearDown();
    void end(State state, int result);

    EditorEngine &engine_;
    RenderProgressShell shell_;
    HWND handle_ = nullptr;
    State state_ = State::Preparing;
    // The file being written, kept so that a cancelled render can delete it.
    std::string outputPath_;
};

// Opens the dialog modally over shell.listPanel with the request and returns its result: 0
// when the render finished or was cancelled, 1 when it could not start (the dialog is then
// never shown). User-interface thread only.
int showRenderProgressDialog(EditorEngine &engine, const RenderProgressShell &shell,
                             const RenderRequest &request);
