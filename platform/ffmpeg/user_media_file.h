// Opening a media file the user named: a regular file, read through FFmpeg's file protocol only,
// never a playlist that would pull other files into what is read.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>

namespace platform {

// avformat_open_input for a user's file, as every reader of user files in the layer opens it:
// - only a regular file is opened (checked with stat first: a FIFO would block the open until
//   someone writes to it); anything else gives AVERROR(EINVAL), a missing file AVERROR(ENOENT);
// - the path is made absolute and given as "file:PATH", so no part of a name such as
//   "take:1.avi" is read as a protocol, and the protocol whitelist is "file" alone;
// - demuxers that open further files named inside the file (HLS and DASH playlists, concat
//   lists, IMF compositions) are not on the format whitelist: such a file is refused, whatever
//   its name, with the error avformat_open_input gives for a format off the list;
// - a RIFF file (WAV, AVI) with an INFO list that declares more bytes than the whole file gives
//   AVERROR_INVALIDDATA: FFmpeg would allocate its tags at the declared sizes, gigabytes for a
//   damaged header of a few kilobytes. Lists are looked for anywhere in the file's first MiB and
//   among the chunks after it (inside lists, but not inside an AVI's stream data).
// `*out` receives the context on success (0) and is null otherwise. Any thread.
int openUserMediaFile(AVFormatContext **out, const std::string &utf8Path);

// The "file:" URL openUserMediaFile opens for `utf8Path` (absolute). Empty for an empty path.
std::string userFileUrl(const std::string &utf8Path);

} // namespace platform
