// Crash recovery: the session kept as a project in a recovery folder while the editor runs, and
// the offer of what an editor that ended without exiting left there.
#pragma once

#include <filesystem>

// $XDG_STATE_HOME/tesselvideorecorder/recovery (by default ~/.local/state/...), made with mode
// 0700 when missing. Each running editor that has takes keeps one folder in it, named and locked
// as platform::makePrivateDirectory and claimPrivateDirectory do, so that its owner's end,
// however it ends, is seen by the next editor to start. Empty when it cannot be made.
std::filesystem::path recoveryBase();

// The list changed (a take ended, sequences were deleted, moved, retitled or given another
// font, a project was opened): the session is handed to the recovery writer, which writes it as
// a project into this editor's recovery folder on a thread of its own (made at the first take),
// copying each take's sound track there once; with no listed sequences it removes the folder.
// Only the latest session waiting is written. User-interface thread; returns at once.
void noteSessionChanged();

// At start: for each recovery folder whose editor has ended, takes it over and asks "Recover N
// sequences recorded on DATE from VIDEO?". Yes opens it as a project and keeps it as this
// editor's recovery folder (no other folder is offered then); No removes it. A folder another
// editor takes over first is left to it. User-interface thread.
void offerRecovery();

// Normal exit: waits for the writer, then removes this editor's recovery folder.
void endSessionRecovery();

// The recovery folder of this editor, empty while it has none. For tests; UI thread, after the
// writer is idle (waitForRecoveryWriter).
std::filesystem::path recoveryFolder();
// Waits until the writer has written what it was given. UI thread.
void waitForRecoveryWriter();

// The writer seen from outside without waiting, for the recovery benchmark: whether it still has
// a session to write, and how long its last write took on its thread. Any thread.
struct RecoveryWriterState {
    bool busy = false;
    double lastWriteSeconds = 0.0;
};
RecoveryWriterState recoveryWriterState();
