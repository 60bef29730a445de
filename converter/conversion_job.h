// ConversionJob, the record the converter's windows fill and its worker thread reads; the
// converter's fixed texts; the rule that gives an output name its ".avi".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ffmpeg/output_container.h"
#include "platform/window/message.h"

// One conversion's choices. The user-interface thread writes it before the worker starts; the
// worker gets its own copy, so a new conversion may be prepared while an older worker ends.
struct ConversionJob {
    char inputPath[255] = {};     // the file to convert, UTF-8, zero-terminated
    char compressorName[80] = {}; // friendly name chosen in the compressor dialog
    HWND progressBar = nullptr;   // the main window's bar 1001; none from the command line
};

// The output file as chosen: its path (before the extension rule) and its container.
struct OutputChoice {
    std::string path;
    platform::OutputContainer container = platform::OutputContainer::Avi;
};

// The longest texts the fields take (their size less the terminator).
inline constexpr std::size_t kMaxInputPathBytes = sizeof(ConversionJob::inputPath) - 1;
inline constexpr std::size_t kMaxCompressorNameBytes = sizeof(ConversionJob::compressorName) - 1;

// Copies `text` into a zero-terminated field. False, with the field cleared, when it does not
// fit: a path or name cut short would name another file or compressor.
template <std::size_t N>
bool setJobText(char (&field)[N], std::string_view text)
{
    field[0] = '\0';
    if (text.size() >= N)
        return false;
    text.copy(field, text.size());
    field[text.size()] = '\0';
    return true;
}

// `name` with ".avi" appended unless it already ends in exactly ".avi" (case-sensitive): a
// name of at most 4 characters is compared whole, so "x.AVI" becomes "x.AVI.avi".
std::string withAviExtension(std::string name);

// The converter's own texts, exactly as the user sees them.
namespace converter_text {
inline constexpr char kMainTitle[] = "AVI Converter";
inline constexpr char kConvertFile[] = "Convert File";
inline constexpr char kStopCompression[] = "Stop Compression";
inline constexpr char kClose[] = "Close";
inline constexpr char kConverting[] = "Converting :";

inline constexpr char kOpenTitle[] = "Open Media File...";
inline constexpr char kVideoFilesFilter[] = "Video Files (*.avi; *.qt; *.mov; *.mpg; *.mpeg; *.m1v)";
inline constexpr char kWmtFilesFilter[] = "WMT Files (*.asf; *.wma; *.wmv)";

inline constexpr char kChoiceTitle[] = "Dialog";
inline constexpr char kVideoCompression[] = "Video Compression :";

inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kWarningCaption[] = "Warning";
inline constexpr char kNoBuilder[] = "Could not create the graph builder.";
inline constexpr char kCannotOpen[] = "Could not open the file.";
inline constexpr char kNoCompressor[] = "Could not get the comressor.";
inline constexpr char kCannotUseCompressor[] = "Could not use this compressor filter.";
inline constexpr char kNoProgress[] = "The compression progression is not available.";
// A run that the graph itself ends with a failure (the file cannot be written, the source is
// damaged further on): reported rather than passed off as a finished file.
inline constexpr char kNotCompleted[] = "Could not complete the conversion.";
// Refusals of our own: a source that is not a regular file (a FIFO, whose opening would wait
// for ever, a device, a folder), and an output that names the source itself.
inline constexpr char kInputNotRegular[] = "Could not open the file: it is not a regular file.";
inline constexpr char kOutputIsInput[] =
    "The output file is the file being converted: choose another name for the output.";
inline constexpr char kRecompressing[] = "Recompressing... \n";
} // namespace converter_text
