// The choices the compression dialog hands to the render: output file and compressors.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ffmpeg/output_container.h"

// Longest values the dialogs let through, in bytes without the terminator: longer input is
// refused by the dialog that reads it.
inline constexpr std::size_t kRenderFileMaxBytes = 254;
inline constexpr std::size_t kCompressorNameMaxBytes = 79;

struct RenderRequest {
    std::string file; // full path of the file to write, UTF-8
    platform::OutputContainer container = platform::OutputContainer::Avi;
    std::string videoCompressor; // friendly name chosen in the video list
    std::string audioCompressor; // friendly name chosen in the audio list
};
