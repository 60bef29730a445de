// How an AVI file's streams are interleaved, read from the file itself: its data chunks in file
// order (walking the RIFF lists, as a reader streaming the file meets them), each dated by the
// packet ffprobe lists for that stream at the same position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace avi_check {

struct Chunk {
    int stream = 0;
    std::uint32_t bytes = 0;
    double startSeconds = 0; // from ffprobe; 0 when not dated
};

// The non-empty data chunks of every movi list (the RIFF AVI and its AVIX extensions) in file
// order. Throws std::runtime_error when the file cannot be read or its lists are damaged.
std::vector<Chunk> dataChunks(const std::string &path);

// The chunks dated with `ffprobe` (the program to run). Throws when ffprobe fails or lists
// another number of packets than the file holds chunks.
std::vector<Chunk> datedChunks(const std::string &path, const std::string &ffprobe);

// What the file order shows of two streams (0 and 1).
struct Interleave {
    // The most a chunk starts after the latest start of the other stream met before it in
    // file order, while the other stream still has chunks to come.
    double largestLeadSeconds = 0;
    // How many chunks of stream 1 come before the n-th chunk of stream 0 (n from `atChunk`).
    int otherChunksBefore = 0;
};
Interleave interleave(const std::vector<Chunk> &chunks, int atChunk);

} // namespace avi_check
