// The compression dialog: its template, the two compressor lists and the road from OK to the
// render.
#include "render/compression_dialog.h"

#include "engine/editor_engine.h"
#include "platform/ffmpeg/encoder_catalogue.h"
#include "platform/graph/device_interfaces.h"
#include "platform/ui/control_id.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"
#include "platform/window/window_registry.h"
#include "render/compressor_list.h"
#include "render/output_file.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>

#include <string>
#include <utility>

namespace {

constexpr int kOkButton = platform::IDOK;
constexpr int kCancelButton = platform::IDCANCEL;

// Both lists and the Cancel button end at 229 (76 + 153 and 179 + 50), which leaves the same
// margin of 7 at the right of the 236 wide template as the labels have at the left.
const platform::DialogTemplate &compressionTemplate()
{
    using platform::ControlKind;
    // Each list beside its label, the buttons under them on the right.
    static const platform::DialogTemplate layout{
        IDD_COMPRESSION,
        "Compression configuration",
        236,
        76,
        {
            {IDC_VIDEO_COMPRESSOR_LABEL, ControlKind::StaticText, "Video Compression :", 7, 9, 66, 8},
            {IDC_VIDEO_COMPRESSOR_LIST, ControlKind::ComboBoxDropDown, "", 76, 7, 153, 120},
            {IDC_AUDIO_COMPRESSOR_LABEL, ControlKind::StaticText, "Audio Compression :", 7, 30, 66, 8},
            {IDC_AUDIO_COMPRESSOR_LIST, ControlKind::ComboBoxDropDown, "", 76, 28, 153, 120},
            {kOkButton, ControlKind::DefPushButton, "OK", 125, 55, 50, 14},
            {kCancelButton, ControlKind::PushButton, "Cancel", 179, 55, 50, 14},
        }};
    return layout;
}

// The table row behind the list's current entry; "" when nothing is selected (an empty list),
// and then the graph builder falls back on the category's last compressor.
std::string chosenName(const QComboBox *list, const CompressorNameTable &names)
{
    // A missing list counts as row -1, which gives "". The name is copied because the view points
    // into a table that the next opening rewrites.
    return std::string(compressorTableName(names, list != nullptr ? list->currentIndex() : -1));
}

} // namespace

// The base class is initialised before the members, so the parent window is read from shell before
// shell is moved into shell_.
CompressionDialog::CompressionDialog(EditorEngine &engine, CompressionShell shell)
    : QDialog(shell.windows.mainWindow), engine_(engine), shell_(std::move(shell))
{
    platform::buildDialogContents(this, compressionTemplate());
    setFixedSize(size());
    setModal(true);
    videoList_ = qobject_cast<QComboBox *>(platform::findControl(this, IDC_VIDEO_COMPRESSOR_LIST));
    audioList_ = qobject_cast<QComboBox *>(platform::findControl(this, IDC_AUDIO_COMPRESSOR_LIST));

    // The handler holds a bare pointer to this dialog, so the registration must not outlive it;
    // the destructor sees to that.
    handle_ = platform::registerWindow(this, [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return procedure(message, wParam, lParam);
    });
    for (int id : {kOkButton, kCancelButton}) {
        if (auto *button = qobject_cast<QAbstractButton *>(platform::findControl(this, id)))
            connect(button, &QAbstractButton::clicked, this,
                    [this, id] { procedure(WM_COMMAND, MAKEWPARAM(static_cast<std::uint16_t>(id), 0), 0); });
    }

    // This comes last because initialise() fills the lists through videoList_ and audioList_,
    // which must be set by then.
    procedure(WM_INITDIALOG, 0, 0);
}

// The registry would drop the handle only when the QObject base is destroyed, after the members
// the handler uses have gone; ending the registration here comes before that.
CompressionDialog::~CompressionDialog() { platform::unregisterWindow(handle_); }

LRESULT CompressionDialog::procedure(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        initialise();
        return 1;
    case WM_COMMAND:
        if (LOWORD(wParam) == kOkButton)
            accepted();
        else if (LOWORD(wParam) == kCancelButton)
            cancelled();
        return 0;
    case WM_CLOSE:
        cancelled();
        return 0;
    default:
        return 0;
    }
}

// QDialog calls this for Escape. Going through the Cancel command instead of the base version
// makes sure that the display graph runs again; cancelled() then closes with done(0), which does
// not come back here.
void CompressionDialog::reject() { procedure(WM_COMMAND, MAKEWPARAM(kCancelButton, 0), 0); }

void CompressionDialog::closeEvent(QCloseEvent *event)
{
    // The event is refused so that closing is left to cancelled(), which ends the dialog through
    // done(0).
    event->ignore();
    procedure(WM_CLOSE, 0, 0);
}

void CompressionDialog::initialise()
{
    // A category that cannot be listed leaves its list empty; the dialog opens all the same.
    int videoDefault = 0;
    FillCompressorList(CLSID_VideoCompressorCategory, videoList_, videoCompressorNames(), videoDefault);
    // The default stays 0 unless a preferred name was listed, so a list without one opens on its
    // first entry. With an empty list 0 < 0 fails and the index becomes -1, which chosenName()
    // later turns into "".
    videoList_->setCurrentIndex(videoDefault < videoList_->count() ? videoDefault : -1);
    int audioDefault = 0;
    FillCompressorList(CLSID_AudioCompressorCategory, audioList_, audioCompressorNames(), audioDefault);
    audioList_->setCurrentIndex(audioDefault < audioList_->count() ? audioDefault : -1);
}

void CompressionDialog::accepted()
{
    request_.videoCompressor = chosenName(videoList_, videoCompressorNames());
    request_.audioCompressor = chosenName(audioList_, audioCompressorNames());
    // The result is fixed at 1 here, before a file is chosen, so the caller also gets 1 when the
    // file choice is cancelled or the path refused. Under exec() the dialog is only hidden at this
    // point: exec() cannot return until this method has, so the members stay usable below.
    done(1);

    std::string file;
    platform::OutputContainer container = platform::OutputContainer::Avi;
    const bool chosen = shell_.askOutputFile
                            ? shell_.askOutputFile(file, container)
                            : AskOutputFile(shell_.windows.mainWindow, shell_.windows.sequenceList,
                                            engine_.videoPath.data(), file, container);
    if (!chosen) {
        // The display graph stays stopped, as the Save command left it.
        repaintMainWindow();
        return;
    }
    file = platform::withContainerExtension(std::move(file), container);
    // The lists were chosen from before the file's type was known.
    request_.container = container;
    // Only the request changes here; the lists keep showing what the user picked.
    request_.videoCompressor =
        platform::fitEncoderToContainer(container, platform::EncoderKind::Video, request_.videoCompressor);
    request_.audioCompressor =
        platform::fitEncoderToContainer(container, platform::EncoderKind::Audio, request_.audioCompressor);
    // The length is taken after the extension was added, in bytes and not characters, so a
    // non-ASCII letter counts as two or more. A path of exactly kRenderFileMaxBytes passes. On
    // refusal request_ already has the new container and compressors, but its file is left as it
    // was.
    if (file.size() > kRenderFileMaxBytes) {
        platform::messageBox(shell_.windows.mainWindow,
                             "The file name is too long: it may have at most " +
                                 std::to_string(kRenderFileMaxBytes) + " bytes.",
                             "Error", platform::MB_OK);
        repaintMainWindow();
        return;
    }
    request_.file = std::move(file);
    if (shell_.runRender)
        shell_.runRender(request_);
    else
        showRenderProgressDialog(engine_, shell_.windows, request_);
    repaintMainWindow();
}

void CompressionDialog::cancelled()
{
    // Only the cancelled path restarts the display graph; nothing in accepted() does.
    engine_.runDisplayGraph();
    done(0);
}

void CompressionDialog::repaintMainWindow()
{
    if (shell_.windows.mainWindow != nullptr)
        shell_.windows.mainWindow->update();
}

int showCompressionDialog(EditorEngine &engine, const CompressionShell &shell)
{
    CompressionDialog dialog(engine, shell);
    // The dialog lives on this stack frame, so its handle is unregistered as soon as the result is
    // returned.
    return dialog.exec();
}
