// The run's private temporary directory and file deletion.
#pragma once

#include <filesystem>

namespace platform {

// A directory of the user's own inside the temporary directory ($TMPDIR when set and not
// empty, else /tmp): made on first use with mode 0700 under an unpredictable name, so that
// no other user can plant a file or link in it, and reused for the rest of the run. Absolute,
// without a trailing separator. Empty when it cannot be made (a later call tries again).
// Removed at normal exit and at platform::endProcess (quick_exit) if it is empty by then
// (files left in it are kept). Any thread.
std::filesystem::path privateTempDirectory();

// Makes a new directory with mode 0700 and a random name inside `base` (which must exist)
// and checks that it is a real directory of ours. Empty on failure. Any thread.
std::filesystem::path makePrivateDirectory(const std::filesystem::path &base);

// Deletes one file (or symbolic link, never what it points to). False when it does not
// exist, is a directory, or cannot be deleted. Any thread.
bool deleteFile(const std::filesystem::path &file);

} // namespace platform
