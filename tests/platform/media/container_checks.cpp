// Independent readings of written films through ffprobe, gst-discoverer-1.0 and the boxes.
#include "container_checks.h"

#include "media_fixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace media_test {
namespace {

// "key=value" lines of ffprobe's default writer for one stream section each.
std::vector<std::vector<std::pair<std::string, std::string>>> streamSections(const std::string &text)
{
    // Lines before the first [STREAM] are dropped, and so is the closing [/STREAM], which has no
    // '='. Sections keep the order in which ffprobe printed them.
    std::vector<std::vector<std::pair<std::string, std::string>>> sections;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line == "[STREAM]") {
            sections.emplace_back();
        } else if (!sections.empty() && line.find('=') != std::string::npos) {
            // The split is at the first '=', so a value that itself contains '=' stays whole.
            const std::size_t eq = line.find('=');
            sections.back().emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return sections;
}

// The end of the last packet of `selector`'s stream, in seconds: its presentation time, or its
// decoding time where the file has none (an AVI), plus its duration.
double streamEndSeconds(const std::string &path, const std::string &selector)
{
    // With p=0 the csv writer leaves out the section name, so each line starts directly with the
    // presentation time, followed by decoding time and duration.
    const CommandResult packets =
        runCommand(shellQuote(TVR_FFPROBE) + " -v error -select_streams " + selector +
                   " -show_entries packet=pts_time,dts_time,duration_time -of csv=p=0 " + shellQuote(path));
    // Stays -1 when no packet has a usable time, which tells an empty stream from one that ends at
    // 0.
    double end = -1;
    std::istringstream lines(packets.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell);
        if (fields.size() < 3)
            continue;
        const std::string &time = fields[0] != "N/A" ? fields[0] : fields[1];
        if (time == "N/A")
            continue;
        // The maximum is kept because packets come in decoding order, where the last one need not
        // be shown last. Packets at 1.96 and 1.92, each lasting 0.04, give 2.0 and not 1.96. A
        // duration of "N/A" counts as 0, since atof finds no number in it.
        end = std::max(end, std::atof(time.c_str()) + std::atof(fields[2].c_str()));
    }
    return end;
}

} // namespace

ProbedFilm probeFilm(const std::string &path)
{
    // -count_frames makes ffprobe read each stream through, so nb_read_frames is a real count and
    // not a figure taken from the header.
    const CommandResult streams =
        runCommand(shellQuote(TVR_FFPROBE) + " -v error -count_frames -show_entries " +
                   "stream=codec_type,codec_name,profile,pix_fmt,nb_read_frames " + shellQuote(path));
    if (streams.status != 0)
        throw std::runtime_error("ffprobe cannot read " + path + ": " + streams.output);
    ProbedFilm film;
    for (const auto &section : streamSections(streams.output)) {
        std::string type, codec, profile, format, frames;
        for (const auto &[key, value] : section) {
            if (key == "codec_type")
                type = value;
            else if (key == "codec_name")
                codec = value;
            else if (key == "profile")
                profile = value;
            else if (key == "pix_fmt")
                format = value;
            else if (key == "nb_read_frames")
                frames = value;
        }
        // The counter goes up for every video stream, but only the first one fills in the codec,
        // profile, pixel format and frame count. The audio branch works the same way.
        if (type == "video" && film.videoStreams++ == 0) {
            film.videoCodec = codec;
            film.videoProfile = profile;
            film.pixelFormat = format;
            film.frames = std::atoll(frames.c_str());
        } else if (type == "audio" && film.audioStreams++ == 0) {
            film.audioCodec = codec;
            film.audioProfile = profile;
        }
    }
    // "v:0" and "a:0" select the same first streams that were described above; a kind with no
    // stream keeps its default length.
    if (film.videoStreams > 0)
        film.videoSeconds = streamEndSeconds(path, "v:0");
    if (film.audioStreams > 0)
        film.audioSeconds = streamEndSeconds(path, "a:0");
    return film;
}

DiscoveredFilm discoverFilm(const std::string &path)
{
    const CommandResult found = runCommand("gst-discoverer-1.0 " + shellQuote(path) + " 2>&1");
    // Exit status 0 is not enough: the closing message must be there too. Standard error is merged
    // into the output, so the exception carries the tool's own complaint.
    if (found.status != 0 || found.output.find("Done discovering") == std::string::npos)
        throw std::runtime_error("gst-discoverer-1.0 cannot read " + path + ": " + found.output);
    DiscoveredFilm film;
    std::istringstream lines(found.output);
    for (std::string line; std::getline(lines, line);) {
        // Indentation shows the nesting of the stream tree; stripping it lets the prefixes below
        // match at any depth.
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        const std::string text = line.substr(start);
        if (text.starts_with("container") && film.container.empty()) {
            film.container = text.substr(text.find(": ") + 2);
        } else if (text.starts_with("video #")) {
            ++film.videoStreams;
        } else if (text.starts_with("audio #")) {
            ++film.audioStreams;
        } else if (text.starts_with("Duration: ")) {
            int hours = 0, minutes = 0;
            double seconds = 0;
            // "Duration: 0:01:02.500000000" gives 0, 1 and 62.5 seconds in total; unless all three
            // parts parse, the length is left alone.
            if (std::sscanf(text.c_str(), "Duration: %d:%d:%lf", &hours, &minutes, &seconds) == 3)
                film.seconds = hours * 3600.0 + minutes * 60.0 + seconds;
        }
    }
    return film;
}

std::vector<std::string> topLevelBoxes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> boxes;
    in.seekg(0, std::ios::end);
    // For a file that cannot be opened tellg gives -1, so the loop never runs and the list comes
    // back empty.
    const std::int64_t size = in.tellg();
    std::int64_t offset = 0;
    while (offset + 8 <= size) {
        unsigned char header[16] = {};
        in.seekg(offset);
        in.read(reinterpret_cast<char *>(header), 8);
        // Sizes are big-endian: bytes 00 00 00 20 (hexadecimal) make 32. The top byte is widened
        // before its shift so that a high bit cannot turn the value negative.
        std::uint64_t length =
            (std::uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
        // A length of 1 means that the real size is in the 64 bits after the type.
        if (length == 1) {
            in.read(reinterpret_cast<char *>(header + 8), 8);
            length = 0;
            for (int i = 8; i < 16; ++i)
                length = (length << 8) | header[i];
        }
        // The type is stored before the length is judged, so a last box that runs to the end of
        // the file is still listed.
        boxes.emplace_back(reinterpret_cast<const char *>(header + 4), 4);
        if (length < 8)
            break; // 0: to the end of the file; anything else is damage
        // The length includes the box's own header, so adding it lands on the next box without
        // reading the contents.
        offset += static_cast<std::int64_t>(length);
    }
    return boxes;
}

} // namespace media_test
