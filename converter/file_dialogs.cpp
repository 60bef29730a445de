// The converter's file dialogs on QFileDialog.
#include "converter/file_dialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QRegularExpression>

#include "converter/conversion_job.h"
#include "platform/ui/message_box.h"

namespace {

// The save dialog takes paths of at most 260 characters with the terminator.
constexpr qsizetype kMaxOutputPathChars = 259;

// The patterns of a filter text, as the file list must apply them: the texts separate their
// patterns by "; ", which Qt would otherwise read as part of each pattern ("*.avi;").
QStringList patternsOf(const QString &filter)
{
    static const QRegularExpression inParentheses(QStringLiteral("\\(([^)]*)\\)\\s*$"));
    const QRegularExpressionMatch match = inParentheses.match(filter);
    return match.captured(1).split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
}

// A non-native dialog whose file list follows the patterns of the filter in use.
void useFilters(QFileDialog &dialog, const QStringList &filters)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilters(filters);
    auto *model = dialog.findChild<QFileSystemModel *>();
    auto apply = [model](const QString &filter) {
        if (model != nullptr)
            model->setNameFilters(patternsOf(filter));
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, apply);
    dialog.selectNameFilter(filters.front());
    apply(filters.front());
}

std::optional<std::string> runDialog(QFileDialog &dialog, qsizetype maxBytes, const char *tooLong)
{
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        std::string path = dialog.selectedFiles().front().toStdString();
        if (static_cast<qsizetype>(path.size()) <= maxBytes)
            return path;
        // Refused rather than cut: a shortened path would name another file.
        platform::messageBox(&dialog, tooLong, converter_text::kErrorCaption,
                             platform::MB_OK | platform::MB_ICONERROR);
    }
}

} // namespace

std::optional<std::string> showOpenMediaDialog()
{
    QFileDialog dialog(nullptr, QString::fromUtf8(converter_text::kOpenTitle));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    useFilters(dialog, {QString::fromUtf8(converter_text::kVideoFilesFilter),
                        QString::fromUtf8(converter_text::kWmtFilesFilter)});
    return runDialog(dialog, static_cast<qsizetype>(kMaxInputPathBytes),
                     "The path of the chosen file is longer than 254 characters.");
}

std::optional<OutputChoice> showSaveOutputDialog()
{
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList types;
    for (const platform::OutputContainer container : platform::kOutputContainers)
        types << QString::fromUtf8(platform::containerFileType(container));
    useFilters(dialog, types);
    std::optional<std::string> path =
        runDialog(dialog, kMaxOutputPathChars, "The path of the output file is longer than 259 characters.");
    if (!path)
        return std::nullopt;
    return OutputChoice{std::move(*path),
                        platform::containerFromFileType(dialog.selectedNameFilter().toStdString())};
}
