// Media fixtures made by the ffmpeg command at test time, and ffmpeg's and ffprobe's own view
// of them, for checking our readers against independent tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media_test {

// The output of a shell command and its exit status. Throws std::runtime_error when the
// command cannot be started.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult runCommand(const std::string &command);

// Quotes `text` for the shell.
std::string shellQuote(const std::string &text);

// The folder in the build tree that holds the fixtures (created on first use).
std::string fixtureDir();

// A file made by `ffmpeg -y <ffmpegArgs> <file>`, named after `name` and a hash of the
// arguments, so a changed recipe makes a new file. Made once and shared by the test processes
// that ctest runs in parallel: each writes a private temporary file and renames it into place.
// Throws std::runtime_error (with ffmpeg's messages) when ffmpeg fails or is missing.
std::string makeFixture(const std::string &name, const std::string &ffmpegArgs, const std::string &extension);

// A file with exactly `bytes`, in the fixture folder.
std::string writeFile(const std::string &fileName, const std::string &bytes);

// A FIFO named `fileName` (after the process id) in the fixture folder, made anew and removed
// when the process ends; its path.
std::string makeFifo(const std::string &fileName);
// A one-second MPEG-4 AVI of 10 frames with a sine tone, for the lists below to name.
std::string listedFilm();
// The text of an HLS playlist and of an FFmpeg concat list naming `path`.
std::string hlsPlaylistOf(const std::string &path);
std::string concatListOf(const std::string &path);

// The MD5 of every frame of the file's first video stream as
// `ffmpeg -i FILE -map 0:v:0 -vf format=bgra -f framemd5 -` prints them, in order.
std::vector<std::string> ffmpegFrameMd5s(const std::string &path);

// The raw BGRA bytes of frame `index` as `ffmpeg -vf format=bgra -f rawvideo` gives them.
std::string ffmpegBgraFrame(const std::string &path, int64_t index, int width, int height);

// nb_read_frames of `ffprobe -count_frames` for the first video stream.
int64_t ffprobeFrameCount(const std::string &path);

// The first sound stream of `path` decoded by ffmpeg: interleaved 16-bit samples of `channels`.
std::vector<int16_t> ffmpegPcm(const std::string &path, int channels);

// Byte positions of the first video stream's packets in file order, as ffprobe reports them.
std::vector<int64_t> ffprobeVideoPacketPositions(const std::string &path);

// Whether `ffmpeg -encoders` lists the encoder.
bool ffmpegHasEncoder(const std::string &encoder);

} // namespace media_test
