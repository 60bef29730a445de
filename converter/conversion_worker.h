// The conversion itself: one ConversionJob through the capture graph builder, the source
// filter, the chosen compressor and the AVI multiplexer, with progress, stop and messages.
#pragma once

#include <optional>
#include <string>

#include "converter/conversion_job.h"

// How a conversion ended, for callers that report it (the command line's exit code).
enum class ConversionOutcome {
    Completed, // the graph reported completion: the whole file was written
    Stopped,   // a stop request ended it; the part written so far stays on disk
    Cancelled, // no output file was chosen
    Failed,    // a step failed; its message has been shown
};

// What the worker needs from whoever started it: the window or the command line. Every call
// comes from the worker's thread.
class ConversionHost {
public:
    virtual ~ConversionHost() = default;
    // The output file chosen by the user with its container, or none when cancelled. The
    // extension rule (".avi", ".mp4", ".mkv") is the worker's, applied afterwards.
    virtual std::optional<OutputChoice> askOutputFile() = 0;
    // A notice with an OK button (platform::MB_ICONERROR or MB_ICONWARNING in `icon`); returns
    // once it has been answered.
    virtual void showMessage(const char *text, const char *caption, unsigned icon) = 0;
    // The position of one progress slice, in percent of the duration (0 when it is unknown).
    virtual void progress(int percent) = 0;
    // Whether the user asked to stop; tested once per slice, without waiting.
    virtual bool stopRequested() = 0;
    // The common end, reached whatever the outcome, before the graph is released.
    virtual void finished() = 0;
};

// Runs the conversion's steps in order on the calling thread (the component library is
// initialised for it and uninitialised again). Blocks until the graph completes, fails or is
// stopped through the host; releasing the graph at the end stops it and finishes the file.
ConversionOutcome runConversion(const ConversionJob &job, ConversionHost &host);
