// The converter's main window "AVI Converter": the "Convert File" / "Stop Compression" button,
// the progress bar and the name of the file being converted, and the worker threads it starts.
#pragma once

#include <QDialog>

#include <atomic>
#include <memory>
#include <vector>

#include "converter/conversion_job.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/window/message.h"

inline constexpr int IDD_CONVERTER = 101;
inline constexpr int IDC_CONVERT_BUTTON = 1000;
inline constexpr int IDC_CONVERT_PROGRESS = 1001;
inline constexpr int IDC_CONVERTED_FILE = 1004;
inline constexpr int IDC_CONVERTING_LABEL = 1005;
inline constexpr int IDC_CLOSE_BUTTON = 1;

// The one job record that the open and compressor dialogs fill. User-interface thread only.
ConversionJob &conversionJob();

// Template 101 at screen position (300, 100). A registered window (handle()): each worker posts
// PBM_SETPOS / PBM_STEPIT to the progress bar and WM_USER (both parameters 0) here when it
// ends; the worker's save dialog and message boxes are shown on this thread on its behalf.
//
// "Convert File" (while not converting) asks for the input file and the compressor, then starts
// a worker with a copy of the job; the button becomes "Stop Compression". Pressing it then
// hides the file name, asks that worker to stop and counts as idle at once; the text changes
// back when the worker's WM_USER arrives. Pressed again before that, the button starts a new
// conversion, so workers may overlap: each has its own stop event, and the end message of an
// older worker leaves a newer conversion alone.
//
// "Close" ends the window with 1, the close box with 0; Escape does nothing. Destroying the
// window waits for its workers; a worker may be waiting for one of its dialogs on this thread,
// so the program ends the process instead while workersRunning() (a running conversion is cut
// off).
class ConverterWindow final : public QDialog {
    Q_OBJECT

public:
    ConverterWindow();
    ~ConverterWindow() override;

    HWND handle() const { return handle_; }
    bool converting() const { return converting_; }
    bool workersRunning() const;

    // The window procedure: WM_COMMAND (low word the control id) and WM_USER.
    LRESULT procedure(UINT message, WPARAM wParam, LPARAM lParam);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct Conversion {
        platform::Thread thread;
        std::shared_ptr<platform::Event> stop = std::make_shared<platform::Event>();
        std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    };

    void convertOrStop();
    void startConversion();
    void stopConversion();
    void workerEnded();
    void showFileName(bool shown);
    void reapEndedWorkers();

    HWND handle_ = nullptr;
    HWND progressBar_ = nullptr;
    bool converting_ = false;
    std::vector<std::unique_ptr<Conversion>> workers_; // the last one is the current conversion
};

// The window program: shows the window modally with no owner and returns 1 when it has closed.
// A conversion still running then is cut off by ending the process at once.
int runConverterWindow();
