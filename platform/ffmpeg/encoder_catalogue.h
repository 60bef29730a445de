// The video and audio encoders of this machine that can be stored in an AVI, MP4 or Matroska
// file, with the names the compressor lists show.
#pragma once

#include <string>
#include <vector>

#include "platform/ffmpeg/output_container.h"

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

// Every encoder of `kind` present in the FFmpeg libraries linked in that the container's muxer
// accepts at normal compliance (avformat_query_codec), in the catalogue's fixed order (the
// everyday choices first). Encoders unfit for the editor are left out: audio ones that cannot
// take 16-bit stereo at 44100 Hz, and video ones far too slow for a render. AAC and Opus are
// offered for MP4 and Matroska only (Opus encodes at 48000 Hz, resampled by its encoder).
// Without a container: AVI's. Computed once per run; any thread.
const std::vector<EncoderEntry> &availableEncoders(EncoderKind kind);
const std::vector<EncoderEntry> &availableEncoders(EncoderKind kind, OutputContainer container);

// What the compressor categories list when the container is not known yet: AVI's entries in
// their order, then those only the other containers take.
const std::vector<EncoderEntry> &allEncoders(EncoderKind kind);

// Whether the container's list holds the entry of this friendly name. Any thread.
bool containerTakes(OutputContainer container, EncoderKind kind, const std::string &friendlyName);

// The friendly name a film in the container gets when its compressor does not fit: for AVI the
// first video entry and "MPEG Layer-3"; for MP4 "H.264" and "AAC"; for Matroska "H.264" and
// "Opus" ("AAC" without libopus). The first entry of the list when the preferred one is
// missing; "" for an empty list.
std::string defaultEncoderFor(OutputContainer container, EncoderKind kind);

// `friendlyName` when the container takes it or the catalogue does not know it (the caller's
// own rules apply to it then), else defaultEncoderFor(container, kind). Any thread.
std::string fitEncoderToContainer(OutputContainer container, EncoderKind kind,
                                  const std::string &friendlyName);

// The entry with this friendly name (exact, case-sensitive) among allEncoders, or nullptr. Any
// thread.
const EncoderEntry *findEncoderByFriendlyName(EncoderKind kind, const std::string &friendlyName);

// The entry for this FFmpeg encoder name among allEncoders, or nullptr. Any thread.
const EncoderEntry *findEncoderByName(const std::string &encoderName);

} // namespace platform
