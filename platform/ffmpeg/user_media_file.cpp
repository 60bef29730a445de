// openUserMediaFile: the regular-file check, the INFO lists of RIFF files, the "file:" URL and
// the two whitelists.
#include "platform/ffmpeg/user_media_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "platform/ffmpeg/av_handles.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace platform {
namespace {

// Demuxers that read other files (or URLs) named in the file they are given.
bool readsOtherFiles(std::string_view name)
{
    for (const std::string_view refused : {"hls", "applehttp", "dash", "concat", "imf"})
        if (name == refused)
            return true;
    return false;
}

// Every demuxer of this FFmpeg but those, as the comma-separated list the option takes. A
// demuxer's name may itself list several ("mov,mp4,m4a,3gp,3g2,mj2"); its first is checked.
const std::string &formatWhitelist()
{
    static const std::string list = [] {
        std::string names;
        void *state = nullptr;
        while (const AVInputFormat *format = av_demuxer_iterate(&state)) {
            const std::string_view name = format->name;
            if (readsOtherFiles(name.substr(0, name.find(','))))
                continue;
            if (!names.empty())
                names += ',';
            names += name;
        }
        return names;
    }();
    return list;
}

// How much of a RIFF file's start is searched for INFO lists byte by byte, wherever they are
// nested (an AVI keeps its list inside the header, a WAV beside the fmt chunk); past it the
// chunks are walked, where a WAV's or AVI's closing list lies.
constexpr std::size_t kInfoSearchBytes = 1 << 20;

std::uint32_t sizeField(const char *at, bool bigEndian)
{
    const auto *b = reinterpret_cast<const unsigned char *>(at);
    return bigEndian
               ? std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3]
               : std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0];
}

// Whether the 12 bytes at `at` open an INFO list declaring more bytes than the whole file.
bool isOversizedInfoList(const char *at, bool bigEndian, std::uint64_t fileBytes)
{
    return (std::memcmp(at, "LIST", 4) == 0 || std::memcmp(at, "list", 4) == 0) &&
           std::memcmp(at + 8, "INFO", 4) == 0 && sizeField(at + 4, bigEndian) > fileBytes;
}

// FFmpeg's RIFF demuxers (wav, avi) allocate each INFO tag's text, zeroed, at the size the tag
// declares, bounded only by the size its list declares: a damaged header of a few kilobytes can
// hold gigabytes for as long as the file is open. A list may be cut short by a recording that
// stopped, but no honest list is larger than the file it is in; such a file is refused.
bool hasOversizedInfoList(const std::string &utf8Path, std::uint64_t fileBytes)
{
    std::ifstream in(utf8Path, std::ios::binary);
    char magicBytes[4];
    if (fileBytes < 12 || !in.read(magicBytes, sizeof magicBytes))
        return false;
    const std::string_view magic(magicBytes, sizeof magicBytes);
    if (magic != "RIFF" && magic != "RIFX" && magic != "RF64" && magic != "BW64")
        return false;
    const bool bigEndian = magic == "RIFX";
    std::vector<char> head(static_cast<std::size_t>(std::min<std::uint64_t>(fileBytes, kInfoSearchBytes)));
    std::memcpy(head.data(), magicBytes, sizeof magicBytes);
    if (!in.read(head.data() + sizeof magicBytes,
                 static_cast<std::streamsize>(head.size() - sizeof magicBytes)))
        return false;
    for (std::size_t at = 12; at + 12 <= head.size(); ++at)
        if (isOversizedInfoList(head.data() + at, bigEndian, fileBytes))
            return true;
    // Past the searched start, chunk after chunk, padded to even sizes, until a size leads out of
    // the file. Lists are entered, as the AVI demuxer reads its header, but for the stream data.
    char header[12];
    for (std::uint64_t at = 12; at + 12 <= fileBytes;) {
        if (at + 12 > head.size()) {
            in.clear();
            if (!in.seekg(static_cast<std::streamoff>(at)) || !in.read(header, sizeof header))
                return false;
            if (isOversizedInfoList(header, bigEndian, fileBytes))
                return true;
        } else {
            std::memcpy(header, head.data() + at, sizeof header);
        }
        const std::string_view id(header, 4), type(header + 8, 4);
        const bool entered =
            (id == "LIST" || id == "list" || id == "RIFF") && type != "movi" && type != "INFO";
        const std::uint64_t size = sizeField(header + 4, bigEndian);
        at += entered ? 12 : 8 + size + (size & 1);
    }
    return false;
}

} // namespace

std::string userFileUrl(const std::string &utf8Path)
{
    if (utf8Path.empty())
        return {};
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(utf8Path), error);
    if (error)
        absolute = utf8Path;
    return "file:" + absolute.string();
}

int openUserMediaFile(AVFormatContext **out, const std::string &utf8Path)
{
    *out = nullptr;
    struct stat info {};
    if (utf8Path.empty() || ::stat(utf8Path.c_str(), &info) != 0)
        return AVERROR(utf8Path.empty() || errno == 0 ? ENOENT : errno);
    if (!S_ISREG(info.st_mode))
        return AVERROR(EINVAL);
    if (hasOversizedInfoList(utf8Path, static_cast<std::uint64_t>(info.st_size)))
        return AVERROR_INVALIDDATA;

    // What the open does not take is left in the dictionary, which is freed here either way.
    OptionDictionary options;
    av_dict_set(options.address(), "protocol_whitelist", "file", 0);
    av_dict_set(options.address(), "format_whitelist", formatWhitelist().c_str(), 0);
    return avformat_open_input(out, userFileUrl(utf8Path).c_str(), nullptr, options.address());
}

} // namespace platform
