// Where the editor finds its help page: in the build tree and in an installed tree.
#pragma once

#include <QString>

// The help page's path for a program in programDir: beside the program when it is there (the
// build tree, or a copy of the program carried with its page), else in the installed data
// folder reached from programDir (<prefix>/share/tesselvideorecorder/help for <prefix>/bin).
// When neither exists it answers the path beside the program, the one a user is told about.
// Looks at the file system at each call, so a page installed while the editor runs is found.
QString helpPagePath(const QString &programDir);
