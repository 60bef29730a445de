// The render progress dialog: its template, and the render's start, end and cancel.
#include "render/render_progress_dialog.h"

#include "engine/command_ids.h"
#include "engine/editor_engine.h"
#include "platform/com/com_ptr.h"
#include "platform/ffmpeg/media_result.h"
#include "platform/graph/graph_codes.h"
#include "platform/graph/graph_interfaces.h"
#include "platform/graph/mux_interfaces.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_box.h"
#include "platform/window/window_registry.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

constexpr int kCancelButton = platform::IDCANCEL;

constexpr char kStopQuestion[] = "Are you sure you wish to stop video compression?";
constexpr char kStopCaption[] = "Stop compression";
constexpr char kErrorCaption[] = "Error";
// How often a running render looks for a stream the graph has aborted.
constexpr int kAbortWatchMs = 100;

// Watches a running render's graph for an aborted stream. The first abort's failure is kept
// until the render ends, whichever of the watch and the streams' end message sees it first.
class AbortWatch final : public QTimer {
public:
    explicit AbortWatch(QObject *parent) : QTimer(parent) { setObjectName(QStringLiteral("abortWatch")); }

    // Takes the graph's queued events and returns the failure of the first abort seen so far,
    // S_OK while there is none. Completion events are of no use here: the streams' own end
    // message ends a render.
    HRESULT take(const ComPtr<IGraphBuilder> &graph)
    {
        ComPtr<IMediaEvent> events;
        if (FAILED(graph.queryInterface(IID_IMediaEvent, events)) || !events)
            return failure_;
        LONG code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
            if (code == EC_ERRORABORT && SUCCEEDED(failure_))
                failure_ = FAILED(static_cast<HRESULT>(param1)) ? static_cast<HRESULT>(param1) : E_FAIL;
            events->FreeEventParams(code, param1, param2);
        }
        return failure_;
    }

private:
    HRESULT failure_ = S_OK;
};

// The writer removes the file at the Stop instead of giving it the film's name: the streams of a
// cancelled or failed render may still come to their ends before the graph stops.
void discardOutput(IBaseFilter *writer)
{
    ComPtr<IOutputFileMode> mode;
    if (writer != nullptr &&
        SUCCEEDED(ComPtr<IBaseFilter>(writer).queryInterface(IID_IOutputFileMode, mode)) && mode)
        mode->SetOutputFileMode(OutputFileMode::Discard);
}

std::string writeFailureText(const std::string &path, HRESULT failure)
{
    const char *reason = failure == platform::kHrDiskFull       ? "the disk is full"
                         : failure == platform::kHrAccessDenied ? "permission denied"
                                                                : "a stream of the render failed";
    return "Could not write the file " + path + ":\n" + reason +
           ".\nThe render has been stopped and the incomplete file deleted.";
}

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
        // A write that fails (a full disk) makes the streams stop delivering, so their end
        // message may never come: the graph's abort ends the render as failed instead of
        // leaving it waiting for ever.
        auto *watch = new AbortWatch(this);
        connect(watch, &QTimer::timeout, this, [this, watch] {
            if (state_ != State::Running || FAILED(watch->take(engine_.compressionGraph)))
                renderEnded();
        });
        watch->start(kAbortWatchMs);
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
    QTimer *found = findChild<QTimer *>(QStringLiteral("abortWatch"), Qt::FindDirectChildrenOnly);
    auto *watch = static_cast<AbortWatch *>(found);
    HRESULT failure = watch != nullptr ? watch->take(engine_.compressionGraph) : S_OK;
    if (watch != nullptr) {
        watch->stop();
        // Stopping the graph makes the multiplexer finish the file: what it writes then must
        // reach the disk too. Both streams have ended when their end message comes, so the graph
        // can stop before the render's flags are cleared; after an abort they may still run.
        if (SUCCEEDED(failure)) {
            engine_.stopCompressionGraph();
            failure = watch->take(engine_.compressionGraph);
        } else {
            discardOutput(engine_.compressionWriter.get());
        }
    }
    tearDown();
    if (FAILED(failure)) {
        // Never a finished render for a file that is not whole: the writer never gave it the
        // film's name (its temporary file is gone), and the user is told.
        engine_.stop();
        platform::messageBox(shell_.mainWindow, writeFailureText(outputPath_, failure), kErrorCaption,
                             platform::MB_OK);
        end(State::Failed, 1);
        return;
    }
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
    // The writer deletes the incomplete file it was writing under a temporary name; a file the
    // user had under that name before stays as it was.
    discardOutput(engine_.compressionWriter.get());
    tearDown();
    engine_.stop();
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
