// An AVI file as independent readers see it: its RIFF chunks walked here (stream headers, the
// order of the data chunks, the idx1 index), and what ffprobe, ffmpeg, GStreamer's avidemux and
// discoverer, and MediaInfo make of its streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace avi_readers {

// One stream's strh and strf fields.
struct StreamHeader {
    std::string type;    // "vids", "auds"
    std::string handler; // fccHandler as four characters ("FMP4"; "\0\0\0\0" for most sound)
    std::uint32_t scale = 0, rate = 0, start = 0, length = 0, sampleSize = 0;
    std::uint16_t formatTag = 0;  // strf wFormatTag (sound)
    std::uint16_t blockAlign = 0; // strf nBlockAlign (sound)
    // The stream's length the header declares, in seconds.
    double seconds() const { return rate == 0 ? 0 : double(length) * scale / rate; }
};

// The fields of `ours` that differ from `theirs`, as "field ours != theirs; ": the type, the
// handler, scale, rate and sample size, and for sound the format tag and block alignment (the
// length and start are left to the caller). Empty when all are the same.
std::string headerDifferences(const StreamHeader &ours, const StreamHeader &theirs);

// One data chunk of the movi list, in file order.
struct DataChunk {
    int stream = -1;
    std::uint32_t bytes = 0;
};

struct AviLayout {
    std::string error; // empty when the file is a RIFF AVI with an hdrl and a movi list
    std::vector<StreamHeader> streams;
    std::vector<DataChunk> chunks;
    bool indexed = false; // an idx1 chunk after the movi list
};

AviLayout readAviLayout(const std::string &path);

// Walking the data chunks in file order, the most any stream is ahead of another (by the times
// the headers give each chunk), in seconds, counted only while both still have chunks to come.
double largestLeadSeconds(const AviLayout &layout);

// What one reader reports of each stream, indexed by stream number.
struct ReaderView {
    std::string failure;            // empty when the reader opened and read the file
    std::vector<double> endSeconds; // where the stream ends; < 0 when the reader says nothing
    std::vector<long long> packets; // packets (buffers) it read; < 0 when it says nothing
};

// ffprobe's packets: their count and the end of the last (pts or dts + duration).
ReaderView ffprobeView(const std::string &path, int streams);
// GStreamer's avidemux into a fakesink per stream: the buffers each sink received and the end
// time of the last.
ReaderView gstreamerView(const std::string &path, const AviLayout &layout);
// MediaInfo's duration of each stream and, for video, its frame count.
ReaderView mediainfoView(const std::string &path, int streams);

// An empty string when `ffmpeg -v error -i FILE -f null -` decodes every stream without a word,
// and when gst-discoverer-1.0 finds every stream and needs no plug-in; else what they said.
std::string ffmpegDecodeProblems(const std::string &path);
std::string discovererProblems(const std::string &path, const AviLayout &layout, bool mayMissDecoder = false);

// What a reader is forgiven, for a stream kind it is known to get wrong in every file.
struct Leniency {
    // The discoverer may lack the decoder for a stream (it has none for IMA ADPCM).
    bool discovererMayMissDecoder = false;
    // Added to the tolerance of GStreamer's ends (it counts 2 samples too few in each block of
    // Microsoft ADPCM).
    double gstreamerSeconds = 0;
};

// Every reader on one file: its layout, each reader's view, and what they disagree on.
struct Agreement {
    AviLayout layout;
    ReaderView ffprobe, gstreamer, mediainfo;
    // Empty when the file is a RIFF AVI with an idx1 index, ffmpeg decodes it without a word,
    // the discoverer finds every stream, the other readers read it, and every stream ends, by
    // its header and by each reader, within `toleranceSeconds` of where ffprobe ends it; else
    // one line for each thing that fails.
    std::string problems;
};
Agreement readersAgreement(const std::string &path, double toleranceSeconds, const Leniency &leniency = {});

// `ffmpeg -i FILE -map 0:a:0 -c copy -f framemd5 -`: each sound packet's size and MD5, in order.
std::vector<std::string> soundPacketDigests(const std::string &path);

} // namespace avi_readers
