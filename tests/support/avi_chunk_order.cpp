// The data chunks of an AVI file in file order, dated by ffprobe.
#include "avi_chunk_order.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace avi_check {
namespace {

// Puts the number together byte by byte, so the result depends neither on the host's byte order
// nor on alignment. The bytes 10 01 00 00 give 0x110, or 272. Each byte is widened first, since a
// shift by 24 could overflow a plain int.
std::uint32_t le32(const unsigned char *p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Takes any char, including negative ones, which std::isdigit must not be given.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the chunks of [offset, end) of `file`, descending into RIFF and LIST chunks that can hold
// movi data. Streams past 4 GB are read by offset, not loaded.
void walk(std::ifstream &file, std::uint64_t offset, std::uint64_t end, bool inMovi, std::vector<Chunk> &out)
{
    // Fewer than eight bytes left cannot hold a chunk header; such a tail is ignored without an
    // error.
    while (offset + 8 <= end) {
        unsigned char header[12] = {};
        // An absolute seek in every round, because the recursive call below leaves the file
        // position elsewhere.
        file.seekg(static_cast<std::streamoff>(offset));
        if (!file.read(reinterpret_cast<char *>(header), 8))
            throw std::runtime_error("a chunk header lies past the end of the file");
        const std::uint32_t size = le32(header + 4);
        // Chunks are padded to an even length and the pad byte is not part of the size: a chunk of
        // 5 bytes takes 8 + 5 + 1 = 14. The sum is 64-bit because the offset is.
        const std::uint64_t next = offset + 8 + size + (size & 1);
        if (offset + 8 + size > end)
            throw std::runtime_error("a chunk runs past its list");
        const std::string id(reinterpret_cast<char *>(header), 4);
        if (id == "RIFF" || id == "LIST") {
            if (!file.read(reinterpret_cast<char *>(header + 8), 4))
                throw std::runtime_error("a list without its type");
            // The four type bytes count in the list's size, so its contents run from offset + 12
            // to offset + 8 + size. Lists of other types, such as the headers, are stepped over
            // whole.
            const std::string type(reinterpret_cast<char *>(header + 8), 4);
            if (type == "AVI " || type == "AVIX" || type == "movi" || type == "rec ")
                walk(file, offset + 12, offset + 8 + size, inMovi || type == "movi" || type == "rec ", out);
        } else if (inMovi && isDigit(id[0]) && isDigit(id[1]) && size > 0 &&
                   (id.compare(2, 2, "dc") == 0 || id.compare(2, 2, "db") == 0 ||
                    id.compare(2, 2, "wb") == 0)) {
            // The first two characters are the stream number in decimal: "01wb" belongs to stream
            // 1. Empty chunks were left out above, just as datedChunks drops packets of size 0;
            // the two rules must agree or the counts no longer match.
            out.push_back({(id[0] - '0') * 10 + (id[1] - '0'), size, 0});
        }
        offset = next;
    }
}

// Runs the command through the shell and returns its standard output; the error output is not
// captured. A status other than 0 throws, and what was read until then is lost.
std::string output(const std::string &command)
{
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), got);
    if (pclose(pipe) != 0)
        throw std::runtime_error(command + " failed");
    return text;
}

} // namespace

std::vector<Chunk> dataChunks(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    file.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(file.tellg());
    std::vector<Chunk> chunks;
    walk(file, 0, size, false, chunks);
    return chunks;
}

std::vector<Chunk> datedChunks(const std::string &path, const std::string &ffprobe)
{
    std::vector<Chunk> chunks = dataChunks(path);
    // ffprobe lists each stream's packets in the stream's own order, whatever the file's.
    const std::string listed =
        output("'" + ffprobe + "' -v error -show_entries packet=stream_index,dts_time,pts_time,size " +
               "-of csv=p=0 '" + path + "'");
    // Start times per stream, in the order in which ffprobe lists that stream's packets.
    std::map<int, std::vector<double>> starts;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, pts, dts, bytes;
        // ffprobe prints the fields in its own order, not in the order asked for, so pts comes
        // before dts here.
        std::getline(fields, index, ',');
        std::getline(fields, pts, ',');
        std::getline(fields, dts, ',');
        std::getline(fields, bytes, ',');
        if (index.empty() || bytes == "0")
            continue;
        // The decoding time is preferred because packets are stored in decoding order; display
        // times can jump back and forth. Without either time the packet is dated 0.
        const std::string &time = dts != "N/A" && !dts.empty() ? dts : pts;
        starts[std::stoi(index)].push_back(time == "N/A" || time.empty() ? 0.0 : std::stod(time));
    }
    std::map<int, std::size_t> next;
    // Pairs the k-th chunk of a stream with the k-th packet of that stream. With chunks of streams
    // 0, 1, 0, the third takes the second time of stream 0.
    for (Chunk &chunk : chunks) {
        std::vector<double> &times = starts[chunk.stream];
        std::size_t &k = next[chunk.stream];
        if (k >= times.size())
            throw std::runtime_error("ffprobe lists fewer packets than the file holds chunks");
        chunk.startSeconds = times[k++];
    }
    // Catches packets left over, also for a stream without a single chunk, whose counter is
    // created here as 0.
    for (const auto &[stream, times] : starts)
        if (next[stream] != times.size())
            throw std::runtime_error("ffprobe lists more packets than the file holds chunks");
    return chunks;
}

Interleave interleave(const std::vector<Chunk> &chunks, int atChunk)
{
    Interleave result;
    // A first pass finds where each stream ends. Once the other stream has no chunks to come, a
    // lead over it means nothing and must not be counted.
    std::array<std::size_t, 2> lastIndex{};
    std::array<bool, 2> any{};
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].stream < 2) {
            lastIndex[static_cast<std::size_t>(chunks[i].stream)] = i;
            any[static_cast<std::size_t>(chunks[i].stream)] = true;
        }
    // Until a stream's first chunk is met, leads over it are measured from 0 seconds.
    std::array<double, 2> latest{0, 0};
    int seen0 = 0, seen1 = 0;
    bool counted = false;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk &c = chunks[i];
        if (c.stream > 1)
            continue;
        const auto s = static_cast<std::size_t>(c.stream);
        // With stream 0 at 0 and 0.5 s, then stream 1 at 0 s, then stream 0 at 1 s, the second
        // chunk leads by 0.5. The last one is not counted, as stream 1 has ended, so the result is
        // 0.5.
        const std::size_t other = 1 - s;
        if (any[other] && i < lastIndex[other])
            result.largestLeadSeconds = std::max(result.largestLeadSeconds, c.startSeconds - latest[other]);
        latest[s] = std::max(latest[s], c.startSeconds);
        // Counts from 1, and the increment must come first in the condition so that it happens for
        // every chunk of stream 0. If there are fewer than `atChunk` of them, the result stays 0.
        if (c.stream == 0 && ++seen0 == atChunk && !counted) {
            result.otherChunksBefore = seen1;
            counted = true;
        }
        if (c.stream == 1)
            ++seen1;
    }
    return result;
}

} // namespace avi_check
