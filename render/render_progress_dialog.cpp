// The render progress dialog: its template, and the render's start, end and cancel.
#include "render/render_progress_dialog.h"

#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_box.h"
#include "platform/window/window_registry.h"

#include <QAbstractButton>
#include <QCloseEvent>

#include <cstdio>
#include <utility>

namespace {

constexpr int kCancelButton = platform::IDCANCEL;

constexpr char kStopQuestion[] = "Are you sure you wish to stop video compression?";
constexpr char kStopCaption[] = "Stop compression";

const platform::DialogTemplate &progressTemplate()
{
    using platform::ControlKind;
    // The notice on top, the bar across the dialog, Cancel centred below it.
    static const platform::DialogTemplate layout{
        IDD_RENDER_PROGRESS,
        "Video compression progression",
        186,
        62,
        {
            {0, ControlKind::StaticText, "Please wait while rendering...", 7, 7, 172, 8},
            {IDC_RENDER_PROGRESS_BAR, ControlKind::ProgressBar, "", 7, 20, 172, 10},
            {kCancelButton, ControlKind::PushButton, "Cancel", 68, 40, 50, 14},
        }};
    return layout;
}

} // namespace

RenderProgressDialog::RenderProgressDialog(EditorEngine &engine, RenderProgressShell shell,
                                           const RenderRequest &request)
    : QDialog(shell.listPanel), engine_(engine), shell_(shell)
{
    platform::buildDialogContents(this, progressTemplate());
    setFixedSize(size());
    setModal(true);
    handle_ = platform::registerWindow(this, [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return procedure(message, wParam, lParam);
    });
    if (auto *button = qobject_cast<QAbstractButton *>(platform::findControl(this, kCancelButton)))
        connect(button, &QAbstractButton::clicked, this,
                [this] { procedure(WM_COMMAND, MAKEWPARAM(kCancelButton, 0), 0); });

    procedure(WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&request));
}

RenderProgressDialog::~RenderProgressDialog()
{
    HWND self = handle_;
    // The streams post to the window of a running render only; a later render names its own.
    engine_.progressWindow.compare_exchange_strong(self, nullptr);
    platform::unregisterWindow(handle_);
}

LRESULT RenderProgressDialog::procedure(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        initialise(*reinterpret_cast<const RenderRequest *>(lParam));
        return 1;
    case WM_RENDER_DONE:
        renderEnded();
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kCancelButton)
            cancel();
        return 0;
    case WM_CLOSE:
        cancel();
        return 0;
    default:
        return 0;
    }
}

void RenderProgressDialog::reject() { procedure(WM_COMMAND, MAKEWPARAM(kCancelButton, 0), 0); }

void RenderProgressDialog::closeEvent(QCloseEvent *event)
{
    // The procedure decides: it ends the dialog itself.
    event->ignore();
    procedure(WM_CLOSE, 0, 0);
}

void RenderProgressDialog::initialise(const RenderRequest &request)
{
    const int rows = shell_.sequenceList != nullptr ? shell_.sequenceList->rowCount() : 0;
    outputPath_ = request.file;
    if (engine_.startRender(handle_, shell_.sequenceList, rows, request)) {
        state_ = State::Running;
        return;
    }
    // The failure has been shown. A file the writer may have created stays.
    tearDown();
    engine_.stop();
    end(State::Failed, 1);
}

void RenderProgressDialog::renderEnded()
{
    if (state_ != State::Running)
        return;
    // Stopping the graph makes the multiplexer finish the file.
    tearDown();
    end(State::Finished, 0);
}

void RenderProgressDialog::cancel()
{
    if (state_ != State::Running)
        return;
    const int answer =
        platform::messageBox(shell_.mainWindow, kStopQuestion, kStopCaption, platform::MB_OKCANCEL);
    // The render may have ended while the question was up: its file is then complete and kept.
    if (answer != platform::IDOK || state_ != State::Running)
        return;
    tearDown();
    engine_.stop();
    // A file that cannot be deleted is not worth a message: the user asked to stop.
    std::remove(outputPath_.c_str());
    end(State::Cancelled, 0);
}

void RenderProgressDialog::tearDown()
{
    engine_.stopRender();
    engine_.restoreDisplayGraph();
    engine_.fitVideoWindow(engine_.videoWindow);
}

void RenderProgressDialog::end(State state, int result)
{
    state_ = state;
    done(result);
}

int showRenderProgressDialog(EditorEngine &engine, const RenderProgressShell &shell,
                             const RenderRequest &request)
{
    RenderProgressDialog dialog(engine, shell, request);
    // A render that could not start has been torn down already: there is nothing to show.
    if (dialog.state() == RenderProgressDialog::State::Failed)
        return dialog.result();
    return dialog.exec();
}
