// The one mapping of FFmpeg error codes onto the media services' result codes.
#pragma once

#include "platform/com/hresult.h"

namespace platform {

// Maps the errors that mean the same everywhere (missing file, no permission, no memory);
// every other FFmpeg error becomes `otherwise`, which the caller picks from its context
// (an unreadable container at open, a broken stream while decoding). Never returns a success.
HRESULT hresultFromAvError(int avError, HRESULT otherwise);

} // namespace platform
