// The frame source as both of the editor's graphs set it up: one output frame per sample at
// the output frame rate, painted by the frame pump.
#pragma once

#include <cstdint>

#include "platform/graph/filter_interfaces.h"

class EditorEngine;

// The FrameCallback of every frame source the editor makes: forwards its four arguments to
// pumpFrame of the global engine and returns 0. Runs on the frame source's streaming thread.
std::int32_t framePumpAdapter(std::int32_t width, std::int32_t height, std::int32_t stride,
                              std::uint8_t *buffer);

// Through the filter's IFrameSourceControl, in this order: the frame duration of
// engine.outputFps, the size frameWidth x frameHeight and framePumpAdapter; the interface is
// released again. False, with nothing set, when the filter has no such interface. User-interface
// thread, while the filter's graph is stopped.
bool configureFrameSource(IBaseFilter *source, const EditorEngine &engine);
