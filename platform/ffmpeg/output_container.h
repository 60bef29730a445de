// The containers an output film can be written in (AVI, MP4, Matroska): their libavformat
// muxers, file types, extensions, and which encoders each one takes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// AVI is the first and the default everywhere; the integer values are not stored anywhere.
enum class OutputContainer { Avi, Mp4, Matroska };

inline constexpr OutputContainer kOutputContainers[] = {OutputContainer::Avi, OutputContainer::Mp4,
                                                        OutputContainer::Matroska};

// libavformat's muxer: "avi", "mp4", "matroska".
const char *containerMuxerName(OutputContainer container);
// The name --format takes: "avi", "mp4", "mkv".
const char *containerFormatName(OutputContainer container);
// The file name's ending: ".avi", ".mp4", ".mkv".
const char *containerExtension(OutputContainer container);
// The save dialogs' file type: "AVI (*.avi)", "MP4 (*.mp4)", "Matroska (*.mkv)".
const char *containerFileType(OutputContainer container);

// The container --format names ("avi", "mp4", "mkv", exactly); none for anything else.
std::optional<OutputContainer> containerFromFormatName(std::string_view name);
// The container whose extension ends `path`, case-sensitively as the extension rule compares
// (so "film.MP4" names none, and gets ".avi" as it always did); none when it ends in none.
std::optional<OutputContainer> containerFromPath(std::string_view path);
// The container of a save dialog's file type (containerFileType's text); AVI for any other.
OutputContainer containerFromFileType(std::string_view fileType);

// `name` with the container's extension appended unless its last four characters (the whole
// name when it is not longer) are exactly that extension, case-sensitively: "x.Mp4" becomes
// "x.Mp4.mp4". For AVI this is the editor's and the converter's ".avi" rule.
std::string withContainerExtension(std::string name, OutputContainer container);

// Whether the muxer wants the codecs' global headers (extradata) rather than headers in the
// stream: MP4 and Matroska do, AVI does not. Any thread.
bool containerWantsGlobalHeader(OutputContainer container);

} // namespace platform
