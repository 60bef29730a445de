// SoundReader: a media file's sound read block by block, converted to interleaved 16-bit PCM at
// a chosen rate and channel count (the multimedia streaming service's audio side).
#pragma once

#include "platform/com/hresult.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Decodes the file's best sound stream with libavcodec and converts it with libswresample;
// the blocks follow each other without a gap or an overlap, from the stream's first sample.
// A decoded frame is converted a piece (about 65536 output sample frames) at a time, so the
// reader holds little more than the block asked for, even where a low rate makes each frame
// hours of sound at the rate asked for.
// Not thread-safe: one thread at a time (the owner serialises its calls and its deletion).
class SoundReader {
public:
    SoundReader();
    ~SoundReader();
    SoundReader(const SoundReader &) = delete;
    SoundReader &operator=(const SoundReader &) = delete;

    // Opens the file for reading as interleaved signed 16-bit PCM of `channels` channels at
    // `sampleRate` samples per second (the file's own layout is mixed to it). S_OK;
    // E_INVALIDARG for a rate or channel count outside 1..384000 and 1..8; kHrFileNotFound,
    // kHrAccessDenied, VFW_E_UNKNOWN_FILE_TYPE (not a media file, empty), VFW_E_INVALID_FILE_FORMAT
    // (a header that cannot be analysed), MS_E_NOSTREAM (no sound stream), VFW_E_UNSUPPORTED_STREAM
    // (no decoder, or a rate above 384000), E_OUTOFMEMORY. A failure leaves the reader closed.
    HRESULT open(const std::string &utf8Path, int sampleRate, int channels);
    void close();
    bool isOpen() const;

    // Fills `buffer` with the next `bytes` bytes of sound and stores in `*delivered` how many it
    // wrote: all of them (S_OK), or fewer at the end of the stream (MS_S_ENDOFSTREAM; 0 once the
    // end has been reached). Damaged or cut-off data ends the stream where it stops being
    // readable, as for FFmpeg's own tools. E_POINTER for a null argument, E_UNEXPECTED when the
    // reader is not open.
    HRESULT read(std::uint8_t *buffer, std::size_t bytes, std::size_t *delivered);

private:
    struct Decoding;
    std::unique_ptr<Decoding> decoding_;
};

} // namespace platform
