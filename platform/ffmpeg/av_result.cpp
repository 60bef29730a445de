// The one mapping of FFmpeg error codes onto the media services' result codes.
#include "platform/ffmpeg/av_result.h"

#include "platform/ffmpeg/media_result.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

namespace platform {

HRESULT hresultFromAvError(int avError, HRESULT otherwise)
{
    switch (avError) {
    case AVERROR(ENOENT):
    case AVERROR(ENOTDIR):
        return kHrFileNotFound;
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return kHrAccessDenied;
    case AVERROR(ENOMEM):
        return E_OUTOFMEMORY;
    default:
        return FAILED(otherwise) ? otherwise : E_FAIL;
    }
}

} // namespace platform
