// How a take's sound track lines up with the pictures recorded beside it (layer-private): the
// audio capture filter's lead-in and its length at the stop.
#pragma once

#include "platform/com/unknown.h"
#include "platform/graph/graph_types.h"

// {5C1E7A93-2D48-4B6F-9E05-7A3C1D8B2F64}: a layer-private identifier.
inline constexpr IID IID_IAudioCaptureTiming = {
    0x5C1E7A93, 0x2D48, 0x4B6F, {0x9E, 0x05, 0x7A, 0x3C, 0x1D, 0x8B, 0x2F, 0x64}};

// Offered by the audio capture filter. Any thread; each value is read by the state change it
// names, so it must be set before that change.
struct IAudioCaptureTiming : IUnknown {
    // Silence of `durationHns` (0 or more) opens the recording that the next Pause from
    // Stopped begins; 0 unless set.
    virtual HRESULT SetLeadIn(REFERENCE_TIME durationHns) = 0;
    // The length, lead-in included, at which the next Stop from Running ends the recording:
    // the stop waits for the device's sound up to there (at most the finish bound), pads with
    // silence what did not come, and leaves out what lies beyond. Below 0 (the default, and
    // again after each Stop): the running time reached at the stop.
    virtual HRESULT SetEndLength(REFERENCE_TIME lengthHns) = 0;

protected:
    ~IAudioCaptureTiming() = default;
};
