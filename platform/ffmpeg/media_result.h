// Result codes of the media services (video reader, sound reader, file writer) beyond the
// component model's basic ones, with their published values, and a readable sentence for each.
#pragma once

#include "platform/com/hresult.h"

namespace platform {

// Success, but no sample: the stream has no frame after the last one delivered.
inline constexpr HRESULT MS_S_ENDOFSTREAM = static_cast<HRESULT>(0x00040003u);
// The file holds no stream of the kind asked for (a sound file opened as a video).
inline constexpr HRESULT MS_E_NOSTREAM = static_cast<HRESULT>(0x80040403u);
// The file is not a media file FFmpeg recognises (text, empty, unknown container).
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);
// The container was recognised but no decoder exists for its video codec.
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);
// The decoded frame would not fit a 32-bit surface we are willing to allocate.
inline constexpr HRESULT DDERR_TOOBIGSIZE = static_cast<HRESULT>(0x887601E0u);
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) and HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED).
inline constexpr HRESULT kHrFileNotFound = static_cast<HRESULT>(0x80070002u);
inline constexpr HRESULT kHrAccessDenied = static_cast<HRESULT>(0x80070005u);
// HRESULT_FROM_WIN32(ERROR_DISK_FULL): a file could not grow (no space, quota or size limit).
inline constexpr HRESULT kHrDiskFull = static_cast<HRESULT>(0x80070070u);
// HRESULT_FROM_WIN32 of ERROR_BAD_PATHNAME, ERROR_FILENAME_EXCED_RANGE and ERROR_DIRECTORY: a
// path that names something other than a regular file (a FIFO, a device), a file name longer
// than its folder allows, and a path that names a folder where a file is wanted.
inline constexpr HRESULT kHrNotRegularFile = static_cast<HRESULT>(0x800700A1u);
inline constexpr HRESULT kHrNameTooLong = static_cast<HRESULT>(0x800700CEu);
inline constexpr HRESULT kHrIsFolder = static_cast<HRESULT>(0x8007010Bu);

// An English sentence for a result the media services return, for tools and diagnostics;
// "Unknown result" for codes they never return.
const char *describeMediaResult(HRESULT hr);

} // namespace platform
