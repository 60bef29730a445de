// Readable sentences for the media services' result codes.
#include "platform/ffmpeg/media_result.h"

namespace platform {

// Maps a result code to a fixed English sentence by its exact value rather than by success or
// failure, so S_OK and MS_S_ENDOFSTREAM, both successes, read differently. The sentences are
// string literals: the caller never frees them and may keep the pointer.
const char *describeMediaResult(HRESULT hr)
{
    switch (hr) {
    case S_OK:
        return "Success";
    case MS_S_ENDOFSTREAM:
        return "End of stream: no frame after the last one";
    case MS_E_NOSTREAM:
        return "The file has no video stream";
    case VFW_E_UNKNOWN_FILE_TYPE:
        return "The file is not a media file of a known type";
    case VFW_E_UNSUPPORTED_STREAM:
        return "No decoder for the file's video format";
    case VFW_E_INVALID_FILE_FORMAT:
        return "The media file is damaged or holds no picture";
    case DDERR_TOOBIGSIZE:
        return "The video's frame size is too large";
    case kHrFileNotFound:
        return "The file does not exist";
    case kHrAccessDenied:
        return "The file cannot be read: permission denied";
    case E_OUTOFMEMORY:
        return "Out of memory";
    case E_INVALIDARG:
        return "Invalid argument";
    case E_POINTER:
        return "Null pointer";
    // SoundReader::read gives this code when nothing has been opened, hence a sentence about a
    // file rather than a generic one.
    case E_UNEXPECTED:
        return "No file is open";
    case E_FAIL:
        return "Reading the media file failed";
    default:
        return "Unknown result";
    }
}

} // namespace platform
