// The RIFF walk of an AVI file and the readers' views of it.
#include "avi_readers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <utility>

#include "media_fixtures.h"

namespace avi_readers {

using media_test::runCommand;
using media_test::shellQuote;

namespace {

// Assembles the value from the highest byte down, so the host's byte order does not matter: bytes
// 10 27 00 00 (hex) give 0x2710, or 10000. The cast to unsigned char keeps a byte of 0x80 or more
// from being sign-extended over the others. There is no bounds check, so callers must first know
// that four bytes exist at that offset.
std::uint32_t le32(const std::string &bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

std::uint16_t le16(const std::string &bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Walks the chunks in [from, to) and the lists inside them.
void walk(const std::string &bytes, std::size_t from, std::size_t to, bool inMovi, AviLayout &layout)
{
    std::size_t at = from;
    // A chunk needs its four-character id and its 32-bit size, so fewer than 8 bytes left at the
    // end of a list stop the walk without an error.
    while (at + 8 <= to) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = le32(bytes, at + 4);
        const std::size_t body = at + 8;
        // Checked before anything in the body is read, which lets the branches below rely on their
        // size tests alone. After an error in an inner list, the outer walk still goes on to the
        // next chunk.
        if (body + size > to) {
            layout.error = "chunk '" + id + "' at " + std::to_string(at) + " runs past its list";
            return;
        }
        // The four-character form type comes first in a list's body, so its chunks start 4 bytes
        // further on. Once inside movi the flag stays true for deeper lists, and data chunks
        // grouped in sub-lists are counted too.
        if ((id == "RIFF" || id == "LIST") && size >= 4) {
            const std::string form = bytes.substr(body, 4);
            walk(bytes, body + 4, body + size, inMovi || form == "movi", layout);
        } else if (id == "strh" && size >= 48) {
            // The offsets are those of the strh structure; the last field read ends at byte 48,
            // hence the size test. The fields between them, such as the flags and the buffer size,
            // are skipped.
            StreamHeader header;
            header.type = bytes.substr(body, 4);
            header.handler = bytes.substr(body + 4, 4);
            header.scale = le32(bytes, body + 20);
            header.rate = le32(bytes, body + 24);
            header.start = le32(bytes, body + 28);
            header.length = le32(bytes, body + 32);
            header.sampleSize = le32(bytes, body + 44);
            layout.streams.push_back(header);
        } else if (id == "strf" && size >= 16 && !layout.streams.empty() &&
                   layout.streams.back().type == "auds") {
            // A strf has no stream number of its own: it belongs to the strh before it, which is
            // the last entry in the list. Only sound is read, as a video strf holds a bitmap
            // header with other fields at these offsets.
            layout.streams.back().formatTag = le16(bytes, body);
            layout.streams.back().blockAlign = le16(bytes, body + 12);
        } else if (id == "idx1") {
            layout.indexed = true;
        } else if (inMovi && std::isdigit(static_cast<unsigned char>(id[0])) &&
                   std::isdigit(static_cast<unsigned char>(id[1]))) {
            // The two leading digits of a data chunk's id are its stream number: "01wb" gives 0 *
            // 10 + 1 = 1. The number is not checked against the headers here; largestLeadSeconds
            // skips those out of range.
            layout.chunks.push_back({(id[0] - '0') * 10 + (id[1] - '0'), size});
        }
        // RIFF pads chunks to an even length and leaves the pad byte out of the size. A chunk at
        // 100 with 5 bytes of data is followed by one at 100 + 8 + 5 + 1 = 114.
        at = body + size + (size & 1);
    }
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

double number(const std::string &text, double otherwise = -1)
{
    // std::stod throws for text such as ffprobe's "N/A" and for values out of range, and both
    // become the fallback. It accepts a number followed by other text.
    try {
        return std::stod(text);
    } catch (const std::exception &) {
        return otherwise;
    }
}

// "H:MM:SS.nnnnnnnnn" as seconds; < 0 for GStreamer's "none" (99:99:99.999999999).
double gstSeconds(const std::string &clock)
{
    int h = 0, m = 0;
    double s = 0;
    // All three parts must parse, so "0:01:02.5" gives 62.5, while a malformed clock gives -1 just
    // as "none" does.
    if (std::sscanf(clock.c_str(), "%d:%d:%lf", &h, &m, &s) != 3 || h == 99)
        return -1;
    return h * 3600.0 + m * 60.0 + s;
}

// GStreamer's pad name of each stream (avidemux numbers each kind on its own).
std::vector<std::string> gstPadNames(const AviLayout &layout)
{
    std::vector<std::string> names;
    int videos = 0, sounds = 0;
    // The index in the result stays the stream number, whatever the pad's own number: vids, auds,
    // auds become video_0, audio_0, audio_1. Any type but "vids" is named as sound.
    for (const StreamHeader &header : layout.streams)
        names.push_back(header.type == "vids" ? "video_" + std::to_string(videos++)
                                              : "audio_" + std::to_string(sounds++));
    return names;
}

} // namespace

std::string headerDifferences(const StreamHeader &ours, const StreamHeader &theirs)
{
    std::ostringstream out;
    // Generic lambda, as the fields are strings and integers of two widths. Each difference is
    // appended, so one call reports them all.
    const auto compare = [&](const char *field, const auto &a, const auto &b) {
        if (a != b)
            out << field << " " << a << " != " << b << "; ";
    };
    compare("type", ours.type, theirs.type);
    compare("handler", ours.handler, theirs.handler);
    compare("scale", ours.scale, theirs.scale);
    compare("rate", ours.rate, theirs.rate);
    compare("sampleSize", ours.sampleSize, theirs.sampleSize);
    compare("formatTag", ours.formatTag, theirs.formatTag);
    compare("blockAlign", ours.blockAlign, theirs.blockAlign);
    return out.str();
}

AviLayout readAviLayout(const std::string &path)
{
    AviLayout layout;
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty and is reported below as having 0 bytes.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length test must come first: compare throws when its start position lies past the end of
    // the string.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "AVI ") != 0) {
        layout.error = "not a RIFF AVI file (" + std::to_string(bytes.size()) + " bytes)";
        return layout;
    }
    // The walk starts at the RIFF header itself, which it treats as an ordinary list, so further
    // RIFF chunks after the first are walked as well.
    walk(bytes, 0, bytes.size(), false, layout);
    if (layout.error.empty() && layout.streams.empty())
        layout.error = "no stream header";
    return layout;
}

double largestLeadSeconds(const AviLayout &layout)
{
    const std::size_t streams = layout.streams.size();
    // Index of each stream's final chunk, found in a pass of its own because the main loop must
    // know whether a stream still has chunks to come. A stream without chunks stays at 0 and so
    // never counts as lagging.
    std::vector<std::size_t> last(streams, 0);
    for (std::size_t i = 0; i < layout.chunks.size(); ++i)
        if (layout.chunks[i].stream >= 0 && static_cast<std::size_t>(layout.chunks[i].stream) < streams)
            last[static_cast<std::size_t>(layout.chunks[i].stream)] = i;
    std::vector<double> reached(streams, 0);
    std::vector<double> units(streams, 0); // chunks, or bytes / sample size
    double lead = 0;
    for (std::size_t i = 0; i < layout.chunks.size(); ++i) {
        const DataChunk &chunk = layout.chunks[i];
        if (chunk.stream < 0 || static_cast<std::size_t>(chunk.stream) >= streams)
            continue;
        const auto s = static_cast<std::size_t>(chunk.stream);
        const StreamHeader &header = layout.streams[s];
        // With sample size 0 each chunk is one unit, so 50 chunks at scale 1 and rate 25 reach 2
        // s. With a fixed size the bytes count: 176400 bytes at sample size 4 are 44100 units, 1 s
        // at rate 44100.
        units[s] += header.sampleSize == 0 ? 1.0 : double(chunk.bytes) / header.sampleSize;
        reached[s] = header.rate == 0 ? 0 : units[s] * header.scale / header.rate;
        // Only the stream that just advanced can raise the lead, so it alone is compared with the
        // others. A stream past its last chunk is left out, or the rest of a longer stream would
        // look like a lead. Three 0.04 s pictures before the first sound chunk give 0.12 s.
        for (std::size_t other = 0; other < streams; ++other)
            if (other != s && last[other] > i)
                lead = std::max(lead, reached[s] - reached[other]);
    }
    return lead;
}

ReaderView ffprobeView(const std::string &path, int streams)
{
    ReaderView view;
    // Sized before the command runs, so that a view returned early with a failure still has an
    // entry for each stream; readersAgreement indexes them without checking.
    view.endSeconds.assign(static_cast<std::size_t>(streams), -1);
    view.packets.assign(static_cast<std::size_t>(streams), 0);
    const media_test::CommandResult result =
        runCommand(shellQuote(TVR_FFPROBE) +
                   " -v error -show_entries packet=stream_index,pts_time,dts_time,duration_time" +
                   " -of csv=p=0 " + shellQuote(path) + " 2>&1");
    if (result.status != 0) {
        view.failure = "ffprobe: " + result.output;
        return view;
    }
    std::vector<double> lastStart(static_cast<std::size_t>(streams), -1);
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');)
            fields.push_back(field);
        // The command's error output is merged into its packet list, so a line with fewer than the
        // four requested fields is taken as a message and ends the reading.
        if (fields.size() < 4) {
            view.failure = "ffprobe: '" + line + "'";
            return view;
        }
        const int stream = static_cast<int>(number(fields[0]));
        if (stream < 0 || stream >= streams)
            continue;
        const auto s = static_cast<std::size_t>(stream);
        // The decoding time stands in where a packet has no presentation time.
        const double start = fields[1] != "N/A" ? number(fields[1]) : number(fields[2]);
        // Without a duration (WMA in AVI) a packet lasts as long as the one before it.
        double duration = number(fields[3]);
        // Starts of 1.00 and then 1.09 give the second packet 0.09 s. The first packet has none
        // before it and gets 0. This must run before lastStart is overwritten below.
        if (duration < 0)
            duration = lastStart[s] >= 0 ? start - lastStart[s] : 0;
        lastStart[s] = start;
        // The maximum, not the last value, because packets come in file order and their
        // presentation times need not rise.
        view.endSeconds[s] = std::max(view.endSeconds[s], start + duration);
        ++view.packets[s];
    }
    return view;
}

ReaderView gstreamerView(const std::string &path, const AviLayout &layout)
{
    ReaderView view;
    const std::vector<std::string> pads = gstPadNames(layout);
    view.endSeconds.assign(pads.size(), -1);
    view.packets.assign(pads.size(), 0);
    // Each stream gets its own queue, and so its own thread: a sink waiting for the others to
    // start cannot block the demuxer that feeds them. With sync=false the buffers are taken as
    // fast as they come, not in real time.
    std::string pipeline = "filesrc location=" + shellQuote(path) + " ! avidemux name=d";
    for (std::size_t i = 0; i < pads.size(); ++i)
        pipeline += " d." + pads[i] + " ! queue ! fakesink sync=false name=s" + std::to_string(i);
    // The base sink's debug line for every buffer it takes is the one record of each buffer.
    const media_test::CommandResult result = runCommand(
        "GST_DEBUG_NO_COLOR=1 GST_DEBUG=basesink:5 timeout 60 gst-launch-1.0 -q " + pipeline + " 2>&1");
    // The sink's name carries the stream index given to it above, which is how a debug line finds
    // its way back to its stream.
    const std::regex buffer(R"(chain_unlocked:<s(\d+)> got times start: ([0-9:.]+), end: ([0-9:.]+))");
    std::istringstream lines(result.output);
    std::string errors;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, buffer)) {
            const auto s = static_cast<std::size_t>(std::stoi(match[1]));
            if (s >= pads.size())
                continue;
            ++view.packets[s];
            const double end = gstSeconds(match[3]);
            const double start = gstSeconds(match[2]);
            // A buffer without a duration has "none" as its end, which gstSeconds turns into -1;
            // its start is then the best known time.
            view.endSeconds[s] = std::max(view.endSeconds[s], end >= 0 ? end : start);
        } else if (line.find("ERROR") != std::string::npos || line.find("CRITICAL") != std::string::npos ||
                   line.find("WARNING") != std::string::npos) {
            errors += line + "\n";
        }
    }
    // The counts and ends gathered so far are kept beside the failure.
    if (result.status != 0 || !errors.empty())
        view.failure = "gst-launch-1.0 (exit " + std::to_string(result.status) + "): " + errors;
    return view;
}

ReaderView mediainfoView(const std::string &path, int streams)
{
    ReaderView view;
    view.endSeconds.assign(static_cast<std::size_t>(streams), -1);
    // Stays at -1 for sound, since a frame count is read below for video tracks only.
    view.packets.assign(static_cast<std::size_t>(streams), -1);
    const media_test::CommandResult result =
        runCommand("mediainfo --Output=JSON " + shellQuote(path) + " 2>&1");
    // A zero exit status is not enough: MediaInfo must also have recognised the container as AVI.
    if (result.status != 0 || result.output.find("\"Format\": \"AVI\"") == std::string::npos) {
        view.failure = "mediainfo: " + result.output.substr(0, 2000);
        return view;
    }
    // The tracks after "General", in stream order; each a flat object of "Key": "Value".
    const std::regex track(R"RE("@type": "(Video|Audio)"([^}]*)\})RE");
    const std::regex order(R"RE("StreamOrder": "(\d+)")RE");
    const std::regex duration(R"RE("Duration": "([0-9.]+)")RE");
    const std::regex frames(R"RE("FrameCount": "(\d+)")RE");
    int next = 0;
    for (auto it = std::sregex_iterator(result.output.begin(), result.output.end(), track);
         it != std::sregex_iterator(); ++it) {
        // A named copy, because the match results point into the searched string and it must
        // outlive them.
        const std::string fields = (*it)[2];
        std::smatch match;
        // The track's position is the fallback when it states no StreamOrder. The counter advances
        // for every track, even one skipped below, so that the total can be checked at the end.
        int stream = next++;
        if (std::regex_search(fields, match, order))
            stream = std::stoi(match[1]);
        if (stream < 0 || stream >= streams)
            continue;
        const auto s = static_cast<std::size_t>(stream);
        if (std::regex_search(fields, match, duration))
            view.endSeconds[s] = number(match[1]);
        if ((*it)[1] == "Video" && std::regex_search(fields, match, frames))
            view.packets[s] = std::stoll(match[1]);
    }
    if (next != streams)
        view.failure = "mediainfo lists " + std::to_string(next) + " streams";
    return view;
}

std::string ffmpegDecodeProblems(const std::string &path)
{
    const media_test::CommandResult result = runCommand(shellQuote(TVR_FFMPEG) + " -nostdin -v error -i " +
                                                        shellQuote(path) + " -map 0 -f null - 2>&1");
    // At this log level ffmpeg prints errors only, so any text counts as a problem even when it
    // exits with 0.
    if (result.status != 0 || !trimmed(result.output).empty())
        return "ffmpeg (exit " + std::to_string(result.status) + "): " + result.output.substr(0, 2000);
    return "";
}

std::string discovererProblems(const std::string &path, const AviLayout &layout, bool mayMissDecoder)
{
    const media_test::CommandResult result =
        runCommand("timeout 60 gst-discoverer-1.0 " + shellQuote(path) + " 2>&1");
    std::string problems;
    if (result.status != 0)
        problems += "exit " + std::to_string(result.status) + "; ";
    // "rror" matches both "Error" and "error". "Missing plugins" is the one entry that starts with
    // M, so the first letter is enough to pick out what mayMissDecoder forgives; a new entry
    // starting with M would be forgiven too.
    for (const char *bad : {"Missing plugins", "CRITICAL", "WARNING", "rror"})
        if (result.output.find(bad) != std::string::npos && !(mayMissDecoder && bad[0] == 'M'))
            problems += std::string("says '") + bad + "'; ";
    const auto count = [&](const std::string &what) {
        long n = 0;
        for (std::size_t at = result.output.find(what); at != std::string::npos;
             at = result.output.find(what, at + 1))
            ++n;
        return n;
    };
    const long videos = std::count_if(layout.streams.begin(), layout.streams.end(),
                                      [](const StreamHeader &h) { return h.type == "vids"; });
    // Whatever is not video counts as sound, the same split as in gstPadNames.
    const long sounds = static_cast<long>(layout.streams.size()) - videos;
    if (count("    video #") != videos || count("    audio #") != sounds)
        problems += "finds " + std::to_string(count("    video #")) + " video and " +
                    std::to_string(count("    audio #")) + " sound streams; ";
    return problems.empty() ? "" : "gst-discoverer-1.0: " + problems + "\n" + result.output.substr(0, 3000);
}

Agreement readersAgreement(const std::string &path, double toleranceSeconds, const Leniency &leniency)
{
    Agreement agreement;
    agreement.layout = readAviLayout(path);
    const AviLayout &layout = agreement.layout;
    std::ostringstream problems;
    // The readers are not run on a file with a broken layout, and their views stay empty, so
    // callers must check layout.error before indexing them.
    if (!layout.error.empty()) {
        agreement.problems = layout.error;
        return agreement;
    }
    if (!layout.indexed)
        problems << "no idx1 index\n";
    const int streams = static_cast<int>(layout.streams.size());
    agreement.ffprobe = ffprobeView(path, streams);
    agreement.gstreamer = gstreamerView(path, layout);
    agreement.mediainfo = mediainfoView(path, streams);
    // Problems are collected rather than returned at the first one, so a single run shows which
    // readers fail and which do not.
    for (const std::string &failure :
         {ffmpegDecodeProblems(path), discovererProblems(path, layout, leniency.discovererMayMissDecoder),
          agreement.ffprobe.failure, agreement.gstreamer.failure, agreement.mediainfo.failure})
        if (!failure.empty())
            problems << failure << "\n";
    for (int s = 0; s < streams; ++s) {
        const auto i = static_cast<std::size_t>(s);
        const double probed = agreement.ffprobe.endSeconds[i];
        const std::pair<const char *, double> ends[] = {{"its header", layout.streams[i].seconds()},
                                                        {"GStreamer", agreement.gstreamer.endSeconds[i]},
                                                        {"MediaInfo", agreement.mediainfo.endSeconds[i]}};
        if (probed <= 0)
            problems << "ffprobe finds no end of stream " << s << "\n";
        // The test is written as "not within" so that a NaN is reported too. With a tolerance of
        // 0.041 s and ffprobe at 4.00 s, an end at 4.03 s passes and one at 4.05 s is listed. A
        // reader that found no end has -1 and is listed as well. The label is compared by pointer,
        // which works because both sides come from the same array.
        for (const auto &[reader, seconds] : ends)
            if (!(std::abs(seconds - probed) <=
                  toleranceSeconds + (reader == ends[1].first ? leniency.gstreamerSeconds : 0)))
                problems << reader << " ends stream " << s << " at " << seconds << " s, ffprobe at " << probed
                         << " s\n";
    }
    agreement.problems = problems.str();
    return agreement;
}

std::vector<std::string> soundPacketDigests(const std::string &path)
{
    // Error output is dropped and the exit status is not looked at: a file ffmpeg cannot read
    // gives an empty list.
    std::istringstream lines(runCommand(shellQuote(TVR_FFMPEG) + " -nostdin -v error -i " + shellQuote(path) +
                                        " -map 0:a:0 -c copy -f framemd5 - 2>/dev/null")
                                 .output);
    std::vector<std::string> digests;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // stream, dts, pts, duration, size, md5[, side data]: the size and the digest are the
        // packet. Side data (an MP4's samples to skip) is the container's, which AVI has not.
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');)
            fields.push_back(field);
        // The times are left out, so the same packets compare equal between containers that time
        // them differently.
        if (fields.size() >= 6)
            digests.push_back(fields[4] + "," + fields[5]);
    }
    return digests;
}

} // namespace avi_readers
