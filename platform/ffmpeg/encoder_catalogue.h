// The video and audio encoders of this machine that can be stored in an AVI file, with the names
// the compressor lists show.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class EncoderKind { Video, Audio };

// One encoder the AVI writer can store. The input format names are FFmpeg's own
// (av_get_pix_fmt_name / av_get_sample_fmt_name), so this header stays free of FFmpeg.
struct EncoderEntry {
    std::string friendlyName; // what the user sees, unique within its kind
    std::string encoderName;  // avcodec_find_encoder_by_name
    EncoderKind kind = EncoderKind::Video;
    // Video: the pixel format the frames are converted to before encoding ("yuv420p", "bgra", ...).
    // Audio: the sample format the PCM is resampled to ("s16", "s16p", "fltp", ...).
    std::string inputFormat;
    // Video only: the four-character tag its AVI streams carry (MPEG-4 from libxvid is "XVID",
    // which players pick their decoder by); empty when the muxer's own tag for the codec is right.
    std::string fourcc;
    // Audio only: samples per channel in every frame but the last; 0 when any size is taken.
    int frameSamples = 0;
};

// Every encoder of `kind` present in the FFmpeg libraries linked in that the "avi" muxer
// accepts at normal compliance, in the catalogue's fixed order (the everyday choices first).
// Encoders unfit for the editor are left out: audio ones that cannot take 16-bit stereo at
// 44100 Hz, and video ones far too slow for a render. Computed once per run; any thread.
const std::vector<EncoderEntry> &availableEncoders(EncoderKind kind);

// The entry with this friendly name (exact, case-sensitive), or nullptr. Any thread.
const EncoderEntry *findEncoderByFriendlyName(EncoderKind kind, const std::string &friendlyName);

// The entry for this FFmpeg encoder name, or nullptr when it is not in the catalogue. Any thread.
const EncoderEntry *findEncoderByName(const std::string &encoderName);

} // namespace platform
