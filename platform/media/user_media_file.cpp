// openUserMediaFile: the regular-file check, the "file:" URL and the two whitelists.
#include "platform/media/user_media_file.h"

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>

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

    // What the open does not take is left in the dictionary, which is freed here either way.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", formatWhitelist().c_str(), 0);
    const int err = avformat_open_input(out, userFileUrl(utf8Path).c_str(), nullptr, &options);
    av_dict_free(&options);
    return err;
}

} // namespace platform
