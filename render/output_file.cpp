// AskOutputFile: the proposed name from the video and the sequence list, and the save dialog.
#include "render/output_file.h"

#include "platform/ui/list_view.h"
#include "platform/ui/message_box.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include <cstring>
#include <optional>

namespace {

constexpr char kExtension[] = ".avi";
// Both limits count characters before the name is put together. A title of 999 characters takes at
// least 999 bytes in UTF-8, so cutUtf8 still shortens the finished name to 259 bytes.
constexpr int kSelectedTitleMaxChars = 999;
constexpr int kFirstRowTitleMaxChars = 254;

// Each replaced character becomes exactly one underscore, so "Goal 1" gives "Goal_1" and the
// length stays the same.
QString titlePart(const platform::ListView *list)
{
    // Row 0 is the fallback below, so a list without rows has to leave here.
    if (list == nullptr || list->rowCount() == 0)
        return {};
    // A negative row means that nothing is selected.
    const int selected = list->firstSelectedRow();
    QString title = selected >= 0 ? list->itemText(selected, 0, kSelectedTitleMaxChars)
                                  : list->itemText(0, 0, kFirstRowTitleMaxChars);
    title.replace(QLatin1Char(' '), QLatin1Char('_'));
    title.replace(QLatin1Char('\r'), QLatin1Char('_'));
    return title;
}

// The result is a view into path and is valid only as long as the caller's text;
// proposedOutputName copies it at once. "/clips/match.final.mp4" gives "match", and a path ending
// in "/" gives an empty name.
std::string_view basePart(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A leading dot belongs to the name, as in ".take.avi".
    const std::size_t dot = name.size() > 1 ? name.find('.', 1) : std::string_view::npos;
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Cuts UTF-8 text to at most maxBytes without splitting a character.
std::string cutUtf8(std::string text, std::size_t maxBytes)
{
    // Past this test text is longer than maxBytes, so text[end] below is always a valid index.
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // text[end] is the first byte to be dropped. If it is a continuation byte (binary 10xxxxxx),
    // its character began before the cut, so the cut moves back to that character's first byte.
    // With the bytes 61 C3 A9 and a limit of 2, end goes from 2 to 1 and only "a" stays.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// The platform's save dialog refuses a file in a folder that does not exist; Qt's takes it.
class SaveDialog final : public QFileDialog {
public:
    explicit SaveDialog(QWidget *owner) : QFileDialog(owner) {}

    // Returning without calling the base class keeps the dialog open, so exec() in AskOutputFile
    // goes on and the user can correct the path.
    void accept() override
    {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            const QFileInfo chosen(files.first());
            // For a file path, absoluteDir() is the folder that holds it. A path that is itself a
            // folder is left to QFileDialog.
            if (!chosen.isDir() && !chosen.absoluteDir().exists()) {
                platform::messageBox(this,
                                     QDir::toNativeSeparators(chosen.absolutePath()).toStdString() +
                                         "\nThis folder does not exist.\nCheck the path and try again.",
                                     windowTitle().toStdString(), platform::MB_OK | platform::MB_ICONWARNING);
                return;
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

// "/v/cup.mp4" with the title "Goal 1" gives "cup_Goal_1.avi"; without a title the underscore
// stays, as in "cup_.avi".
std::string proposedOutputName(const platform::ListView *sequenceList, std::string_view videoPath)
{
    std::string name(basePart(videoPath));
    name += '_';
    name += titlePart(sequenceList).toStdString();
    name += kExtension;
    return cutUtf8(std::move(name), kProposedNameMaxBytes);
}

std::string withAviExtension(std::string name)
{
    return platform::withContainerExtension(std::move(name), platform::OutputContainer::Avi);
}

bool AskOutputFile(QWidget *owner, const platform::ListView *sequenceList, std::string_view videoPath,
                   std::string &file, platform::OutputContainer &container)
{
    SaveDialog dialog(owner);
    // SaveDialog::accept and the search for the name field below both depend on Qt's own widget
    // dialog; a native dialog would use neither.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList types;
    for (const platform::OutputContainer type : platform::kOutputContainers)
        types << QString::fromLatin1(platform::containerFileType(type));
    dialog.setNameFilters(types);
    dialog.selectNameFilter(types.front());
    dialog.selectFile(QString::fromStdString(proposedOutputName(sequenceList, videoPath)));
    // The proposed name follows the file type, so that "x.avi" does not become "x.avi.mp4".
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &type) {
        // This is the object name Qt gives the name field in its own dialog. If it is not found,
        // the typed name simply stays.
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (name == nullptr)
            return;
        const std::string typed = name->text().toStdString();
        const std::optional<platform::OutputContainer> old = platform::containerFromPath(typed);
        if (!old)
            return;
        // With "x.avi" and Matroska chosen, the last four characters go and "x.mkv" is put back. A
        // name without a known extension has already left above.
        const std::string stem =
            typed.substr(0, typed.size() - std::strlen(platform::containerExtension(*old)));
        const platform::OutputContainer chosen = platform::containerFromFileType(type.toStdString());
        name->setText(QString::fromStdString(stem + platform::containerExtension(chosen)));
    });
    // The second test protects the first() call below from an empty selection.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    file = dialog.selectedFiles().first().toStdString();
    // The container comes from the selected file type and not from the path's extension. The
    // filter texts made from containerFileType must therefore be ones that containerFromFileType
    // can read back.
    container = platform::containerFromFileType(dialog.selectedNameFilter().toStdString());
    return true;
}
