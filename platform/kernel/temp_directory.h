// The run's private temporary directory and file deletion.
#pragma once

#include <filesystem>
#include <vector>

namespace platform {

// A directory of the user's own inside the temporary directory ($TMPDIR when set and not
// empty, else /tmp): made on first use with mode 0700 under an unpredictable name, so that
// no other user can plant a file or link in it, and reused for the rest of the run. Absolute,
// without a trailing separator. Empty when it cannot be made (a later call tries again).
// Claimed for this process (claimPrivateDirectory). Removed at normal exit and at
// platform::endProcess (quick_exit) if it holds nothing but the owner's lock by then (files left
// in it are kept, and the folder becomes stale once the process has ended). Any thread.
std::filesystem::path privateTempDirectory();

// Makes a new directory with mode 0700 and a random name inside `base` (which must exist)
// and checks that it is a real directory of ours. Empty on failure. Any thread.
std::filesystem::path makePrivateDirectory(const std::filesystem::path &base);

// The owner's lock of a private directory: a file of this name in it, holding the owner's
// process id and start time ("pid start\n", the start in clock ticks since boot) and locked
// (flock, exclusive) for as long as the owner lives. The kernel drops the lock when the
// process ends however it ends, so a reused process id never passes for the owner.
inline constexpr const char *kOwnerLockName = "owner.lock";

// Puts the owner's lock of this process into `directory` (made by makePrivateDirectory) and
// holds it until the process ends. The lock file appears under its name only once locked, so
// no one sees a directory whose owner is alive as stale. False when it cannot be made.
bool claimPrivateDirectory(const std::filesystem::path &directory);

// The private directories left behind by processes that have ended, in `base` (by default the
// temporary directory of privateTempDirectory): directories named as makePrivateDirectory
// names them, not links, owned by this user with mode 0700, holding an owner's lock (a regular
// file of this user, not a link) that no living process holds. A directory without an owner's
// lock is never counted (its maker may be between making and claiming it). Nothing is changed.
// Any thread.
std::vector<std::filesystem::path> stalePrivateDirectories();
std::vector<std::filesystem::path> stalePrivateDirectories(const std::filesystem::path &base);

// Removes one stale private directory and the files and links in it (never what a link points
// to), checking again, with the owner's lock taken and held meanwhile, that it is one. False
// (and nothing removed) when it is not stale, or when it holds a directory, which is left
// with the rest of the folder. Any thread.
bool removeStalePrivateDirectory(const std::filesystem::path &directory);

// Takes over one stale private directory for this process, files and all: its owner's lock is
// taken (as removeStalePrivateDirectory takes it) and replaced by this process's own, held until
// the process ends. False when it is not stale (its owner lives, or another process took it
// first), and then nothing changes. Any thread.
bool adoptStalePrivateDirectory(const std::filesystem::path &directory);

// Deletes one file (or symbolic link, never what it points to). False when it does not
// exist, is a directory, or cannot be deleted. Any thread.
bool deleteFile(const std::filesystem::path &file);

} // namespace platform
