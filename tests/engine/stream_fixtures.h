// Video files made by the ffmpeg command at test time, and ffmpeg's own decoding of them, for
// the engine's video stream tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stream_test {

// A file made by `ffmpeg -y <args> FILE` in the build tree's fixture folder, once per recipe
// (the name carries a hash of the arguments). Parallel test processes each write a private
// file and rename it into place. Throws std::runtime_error when ffmpeg fails or is missing.
std::string makeVideo(const std::string &name, const std::string &ffmpegArgs, const std::string &extension);

// The standard fixture: 30 frames of a moving test picture, 64 × 48, 15 frames per second,
// MPEG-4 video (the mpeg4 encoder) in AVI without B-frames.
std::string smallVideo();

// A file holding exactly these bytes, in the fixture folder.
std::string writeFile(const std::string &fileName, const std::string &bytes);

// The first `bytes` of a file, as another file.
std::string truncatedCopy(const std::string &source, const std::string &fileName, std::size_t bytes);

// Frame `index` as `ffmpeg -i FILE -vf "select=eq(n\,index),<filter>,format=bgra"` gives it:
// top-down rows of 32-bit pixels (bytes B, G, R, A, A = 0xFF), width × height.
std::vector<std::uint32_t> ffmpegFrame(const std::string &path, std::int64_t index, const std::string &filter,
                                       int width, int height);

// A path in the fixture folder that does not exist.
std::string missingFile();

} // namespace stream_test
