// Where the editor finds its help page: in the build tree and in an installed tree.
#include "app/help_page_path.h"

#include "app/shell_texts.h"

#include <QDir>
#include <QFileInfo>

// The build passes the installed help folder relative to the installed program folder, so an
// installed tree can move to any prefix; an absolute folder is taken as it is.
#ifndef TVR_HELP_DIR_FROM_PROGRAM
#define TVR_HELP_DIR_FROM_PROGRAM "../share/tesselvideorecorder/help"
#endif

QString helpPagePath(const QString &programDir)
{
    const QString name = QString::fromUtf8(shell_text::kHelpFileName);
    const QDir program(programDir);
    const QString beside = program.filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed =
        QDir::cleanPath(QDir(program.filePath(QStringLiteral(TVR_HELP_DIR_FROM_PROGRAM))).filePath(name));
    if (QFileInfo::exists(installed))
        return installed;
    return beside;
}
