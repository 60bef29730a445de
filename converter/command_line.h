// The converter without a window: `aviconvert --input IN --output OUT [--format avi|mp4|mkv]
// [--compressor NAME] [--list-compressors]`, for batch use.
#pragma once

#include <string>
#include <vector>

// Exit codes besides 0 (the file was written completely).
inline constexpr int kExitFailed = 1;        // a step failed; its message went to standard error
inline constexpr int kExitUsage = 2;         // the arguments were not understood
inline constexpr int kExitInterrupted = 130; // stopped by SIGINT; the part written stays

// Runs the conversion's steps with `arguments` (the program name left out) on the calling
// thread: the output path is taken as given, with the same extension rule as the save dialog.
// The container is --format's (avi, mp4 or mkv; anything else is a usage error, and so is one
// that contradicts an output name ending in exactly ".avi", ".mp4" or ".mkv"), else the one
// that ending names, else AVI. The compressors listed and accepted are those the container
// takes; without --compressor an AVI gets the first listed, an MP4 or Matroska file H.264, and
// a name that is not listed is refused. Messages go to standard error as "Caption: text", progress as a
// percentage line per one-second slice. SIGINT (Ctrl+C) stops the conversion as "Stop Compression" does; a
// second one ends the process at once. For that the calling thread blocks SIGINT while the conversion runs
// and a thread of its own takes it (platform::InterruptWatch); threads the caller started earlier should
// block it too. --list-compressors prints the compressors' names, one a line, on standard output. Returns the
// exit code.
int runCommandLine(const std::vector<std::string> &arguments);
