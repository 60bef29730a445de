// The "Compression configuration" dialog: the choice of the two compressors, then the output
// file and the render.
#pragma once

#include "platform/window/message.h"
#include "render/render_progress_dialog.h"

#include <QDialog>

#include <functional>

class EditorEngine;
class QComboBox;

// Template and controls of the dialog.
inline constexpr int IDD_COMPRESSION = 103;
inline constexpr int IDC_VIDEO_COMPRESSOR_LIST = 1026;
inline constexpr int IDC_VIDEO_COMPRESSOR_LABEL = 1027;
inline constexpr int IDC_AUDIO_COMPRESSOR_LABEL = 1031;
inline constexpr int IDC_AUDIO_COMPRESSOR_LIST = 1032;

// What the dialog reaches of the shell: the progress dialog's windows (mainWindow also owns
// this dialog and the save dialog, and is repainted after them).
struct CompressionShell {
    RenderProgressShell windows;
    // Chooses the output file (AskOutputFile when empty): true with the path in file and its
    // type's container in container (left AVI when the chooser does not set it).
    std::function<bool(std::string &file, platform::OutputContainer &container)> askOutputFile;
    // Runs the render of the request (showRenderProgressDialog when empty).
    std::function<int(const RenderRequest &request)> runRender;
};

// The dialog window. Its procedure handles WM_INITDIALOG (run by the constructor), WM_COMMAND
// with IDOK and IDCANCEL (its buttons; Escape is Cancel) and WM_CLOSE (the close box, handled
// as Cancel).
//
// Opening fills list 1026 from the video compressor category and list 1032 from the audio
// category (FillCompressorList, into videoCompressorNames() and audioCompressorNames()) and
// selects each list's preferred name, or its first entry. OK closes the dialog with 1 and then
// asks for the output file: cancelled, the display graph stays stopped; otherwise the name gets
// its container's extension (".avi" by withAviExtension's rule, ".mp4", ".mkv"), a compressor
// the container cannot take gives way to the container's default (fitEncoderToContainer), and
// the render runs with the request in the progress dialog.
// A chosen path longer than kRenderFileMaxBytes is refused with a message and nothing is
// rendered. Cancel runs the display graph again and closes the dialog with 0. Either way the
// main window is repainted at the end. User-interface thread only.
class CompressionDialog final : public QDialog {
    Q_OBJECT

public:
    CompressionDialog(EditorEngine &engine, CompressionShell shell);
    ~CompressionDialog() override;

    HWND handle() const { return handle_; }
    // The request of the last OK, with the file once one was chosen.
    const RenderRequest &request() const { return request_; }

    LRESULT procedure(UINT message, WPARAM wParam, LPARAM lParam);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void initialise();
    void accepted();
    void cancelled();
    void repaintMainWindow();

    EditorEngine &engine_;
    CompressionShell shell_;
    HWND handle_ = nullptr;
    QComboBox *videoList_ = nullptr;
    QComboBox *audioList_ = nullptr;
    RenderRequest request_;
};

// Opens the dialog modally over shell.windows.mainWindow; 1 after OK, 0 after Cancel.
// User-interface thread only.
int showCompressionDialog(EditorEngine &engine, const CompressionShell &shell);
