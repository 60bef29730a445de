// The main window: its template, its procedure and the button's flow between idle and
// converting.
#include "converter/converter_window.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "converter/compressor_choice_dialog.h"
#include "converter/conversion_worker.h"
#include "converter/file_dialogs.h"
#include "converter/window_conversion_host.h"
#include "platform/com/class_registry.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/progress_bar.h"
#include "platform/window/post_message.h"
#include "platform/window/window_registry.h"

namespace {

constexpr int kLeft = 300;
constexpr int kTop = 100;

// Built once, on the first call. The layout keeps a margin of 7 units on both sides: the bar spans
// 7 to 7 + 222 = 229 of 236, and the close button ends there too (149 + 80).
const platform::DialogTemplate &converterTemplate()
{
    using platform::ControlKind;
    // The two buttons on top, the file being converted below them, the bar at the bottom.
    static const platform::DialogTemplate layout{
        IDD_CONVERTER,
        converter_text::kMainTitle,
        236,
        70,
        {
            {IDC_CONVERT_BUTTON, ControlKind::PushButton, converter_text::kConvertFile, 7, 7, 80, 14},
            {IDC_CLOSE_BUTTON, ControlKind::DefPushButton, converter_text::kClose, 149, 7, 80, 14},
            {IDC_CONVERT_PROGRESS, ControlKind::ProgressBar, "", 7, 49, 222, 12},
            {IDC_CONVERTING_LABEL, ControlKind::StaticText, converter_text::kConverting, 7, 31, 44, 8, true},
            {IDC_CONVERTED_FILE, ControlKind::StaticText, "", 53, 31, 176, 8},
        }};
    return layout;
}

// The file's name without its folders.
std::string fileNameOf(const std::string &path)
{
    // "/media/a.avi" gives "a.avi"; a path without a slash comes back whole.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

ConversionJob &conversionJob()
{
    static ConversionJob job;
    return job;
}

ConverterWindow::ConverterWindow() : QDialog(nullptr)
{
    platform::buildDialogContents(this, converterTemplate());
    setFixedSize(size());
    // The handle lets worker threads post here without touching the widget. The callback holds
    // `this`, so the registration must not outlast the window.
    handle_ = platform::registerWindow(this, [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return procedure(message, wParam, lParam);
    });
    if (auto *bar = qobject_cast<platform::ProgressBar *>(platform::findControl(this, IDC_CONVERT_PROGRESS)))
        progressBar_ = bar->handle();
    // Clicks enter through procedure() as WM_COMMAND, so a button press and a command message take
    // the same path.
    for (int id : {IDC_CONVERT_BUTTON, IDC_CLOSE_BUTTON}) {
        if (auto *button = qobject_cast<QAbstractButton *>(platform::findControl(this, id)))
            connect(button, &QAbstractButton::clicked, this,
                    [this, id] { procedure(WM_COMMAND, static_cast<WPARAM>(id), 0); });
    }

    move(kLeft, kTop);
    platform::sendMessage(progressBar_, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    platform::sendMessage(progressBar_, PBM_SETPOS, 0, 0);
}

ConverterWindow::~ConverterWindow()
{
    // Unregistered before the joins, so an ending worker's message no longer reaches a window
    // being destroyed.
    platform::unregisterWindow(handle_);
    workers_.clear(); // each Thread joins its worker
}

bool ConverterWindow::workersRunning() const
{
    for (const auto &worker : workers_)
        if (worker->thread.running())
            return true;
    return false;
}

LRESULT ConverterWindow::procedure(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_CONVERT_BUTTON)
            convertOrStop();
        else if (LOWORD(wParam) == IDC_CLOSE_BUTTON)
            done(1);
        return 0;
    case WM_USER:
        workerEnded();
        return 0;
    default:
        return 0;
    }
}

// QDialog turns Escape into reject(); the empty override keeps the window open.
void ConverterWindow::reject() {}

void ConverterWindow::closeEvent(QCloseEvent *event)
{
    // The base handler would go through reject(), which does nothing here, so done() ends the
    // modal loop directly.
    event->ignore();
    done(0);
}

void ConverterWindow::convertOrStop()
{
    if (converting_)
        stopConversion();
    else
        startConversion();
}

void ConverterWindow::startConversion()
{
    ConversionJob &job = conversionJob();
    const std::optional<std::string> path = showOpenMediaDialog();
    if (!path)
        return;
    setJobText(job.inputPath, *path); // the dialog refuses paths that do not fit

    job.progressBar = progressBar_;
    CompressorChoiceDialog choice(job, this);
    if (choice.exec() != 1)
        return;

    reapEndedWorkers();
    auto conversion = std::make_unique<Conversion>();
    WindowConversionHost host(handle_, progressBar_, conversion->stop, conversion->ended);
    // The worker gets its own copy because the dialogs may refill the shared record for a next
    // conversion while this one runs.
    const ConversionJob copy = job;
    // If the thread does not start, the Conversion is dropped and the window stays idle with its
    // button unchanged.
    if (!conversion->thread.start([copy, host]() mutable {
            runConversion(copy, host);
            return 0u;
        }))
        return;
    // Even a worker that ends at once cannot upset the state set below: its WM_USER is handled
    // only after this method has returned to the event loop.
    workers_.push_back(std::move(conversion));

    converting_ = true;
    showFileName(true);
    platform::setControlText(this, IDC_CONVERT_BUTTON, converter_text::kStopCompression);
    platform::setControlText(this, IDC_CONVERTED_FILE, fileNameOf(job.inputPath));
}

void ConverterWindow::stopConversion()
{
    showFileName(false);
    // Only signals, without joining: the worker may need this thread to show a dialog before it
    // can end.
    if (!workers_.empty())
        workers_.back()->stop->set();
    converting_ = false;
}

// WM_USER does not say which worker sent it, so the newest worker's `ended` flag decides. With A
// stopped and B running, A's message finds B's flag false and changes nothing; B's own finds it
// true, since finished() sets the flag before posting. The thread's running state would not do, as
// the worker still releases its graph after that post.
void ConverterWindow::workerEnded()
{
    reapEndedWorkers();
    // An older worker, stopped before the current conversion began, ends on its own; the
    // window belongs to the current one.
    if (!workers_.empty() && !workers_.back()->ended->load(std::memory_order_acquire))
        return;
    showFileName(false);
    converting_ = false;
    platform::setControlText(this, IDC_CONVERT_BUTTON, converter_text::kConvertFile);
    platform::sendMessage(progressBar_, PBM_SETPOS, 0, 0);
}

void ConverterWindow::showFileName(bool shown)
{
    for (int id : {IDC_CONVERTED_FILE, IDC_CONVERTING_LABEL})
        if (QWidget *text = platform::findControl(this, id))
            text->setVisible(shown);
}

void ConverterWindow::reapEndedWorkers()
{
    // The current conversion stays listed until a newer one replaces it, for its end flag.
    for (std::size_t i = 0; i + 1 < workers_.size();) {
        if (!workers_[i]->thread.running()) {
            workers_[i]->thread.join();
            workers_.erase(workers_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

int runConverterWindow()
{
    CoInitialize(nullptr);
    // The result is 1 however the window was closed; exec()'s value is not used.
    int result = 1;
    {
        // The inner scope destroys the window, and so joins its workers, before CoUninitialize().
        ConverterWindow window;
        window.exec();
        if (window.workersRunning()) {
            // _Exit runs no destructors, which avoids the join, but it need not flush stdio
            // either, hence the explicit flush.
            std::fflush(stdout);
            std::_Exit(result);
        }
    }
    CoUninitialize();
    return result;
}
