// The output containers' names and rules.
#include "platform/ffmpeg/output_container.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform {
namespace {

// Keeps a container's four names together in one table row. Going from container to name indexes
// the table; going back from a name, path or file type walks kOutputContainers and compares with
// those same names, so both directions agree. The muxer name also serves to ask libavformat for
// the format's flags.
struct ContainerNames {
    const char *muxer;
    const char *format;
    const char *extension;
    const char *fileType;
};

// Indexed by the enumeration's value, so the rows must stand in its order: Mp4 is 1 and finds the
// second row.
constexpr ContainerNames kNames[] = {
    {"avi", "avi", ".avi", "AVI (*.avi)"},
    {"mp4", "mp4", ".mp4", "MP4 (*.mp4)"},
    {"matroska", "mkv", ".mkv", "Matroska (*.mkv)"},
};

const ContainerNames &namesOf(OutputContainer container) { return kNames[static_cast<int>(container)]; }

bool endsWith(std::string_view text, std::string_view tail)
{
    // The size test comes first: for a shorter text the unsigned subtraction would wrap and substr
    // would throw.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

const char *containerMuxerName(OutputContainer container) { return namesOf(container).muxer; }
const char *containerFormatName(OutputContainer container) { return namesOf(container).format; }
const char *containerExtension(OutputContainer container) { return namesOf(container).extension; }
const char *containerFileType(OutputContainer container) { return namesOf(container).fileType; }

std::optional<OutputContainer> containerFromFormatName(std::string_view name)
{
    for (const OutputContainer container : kOutputContainers) {
        if (name == containerFormatName(container))
            return container;
    }
    return std::nullopt;
}

std::optional<OutputContainer> containerFromPath(std::string_view path)
{
    for (const OutputContainer container : kOutputContainers) {
        if (endsWith(path, containerExtension(container)))
            return container;
    }
    return std::nullopt;
}

OutputContainer containerFromFileType(std::string_view fileType)
{
    for (const OutputContainer container : kOutputContainers) {
        if (fileType == containerFileType(container))
            return container;
    }
    return OutputContainer::Avi;
}

std::string withContainerExtension(std::string name, OutputContainer container)
{
    const std::string_view extension = containerExtension(container);
    // For AVI, "film.mp4" has the tail ".mp4" and becomes "film.mp4.avi"; a bare ".avi" is
    // compared whole and stays as it is.
    const std::string_view tail = name.size() > extension.size()
                                      ? std::string_view(name).substr(name.size() - extension.size())
                                      : std::string_view(name);
    if (tail != extension)
        name += extension;
    return name;
}

bool containerWantsGlobalHeader(OutputContainer container)
{
    const AVOutputFormat *format = av_guess_format(containerMuxerName(container), nullptr, nullptr);
    // A libavformat built without this muxer gives null, which is answered as no global header.
    return format != nullptr && (format->flags & AVFMT_GLOBALHEADER) != 0;
}

} // namespace platform
